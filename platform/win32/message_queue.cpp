// The thread's message queue and the order it hands messages out in. Each
// PeekMessageW lets the host report what the user did, delivers the close
// requests, termination and outside destruction it reported as sent messages
// (not counted as the message taken), then takes one message: a posted one, else
// the quit PostQuitMessage armed, else input from the host. Input is kept apart
// from posted messages and bounded to half a second of the passes that take it.
#include "host/calls.h"
#include "win32/message_queue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "win32/window_system.h"
#include "win32/window_table.h"

namespace velmar::win32 {
namespace {

using host::Call;
using host::Op;

constexpr size_t kMaxPostedMessages = 10000;  // the platform's per-queue limit

// The main loop takes one message a pass, so the rate PeekMessageW is called at
// with PM_REMOVE is the rate input drains at; half a second of it is the longest
// a stream of keys can hold back a key pressed once, with room to spare within
// the second an ending may take. The rate is measured over spans of a quarter of a second; until
// one has been, the primary display's refresh stands in for it. The floor keeps a
// short burst whole while the loop is held up; the ceiling keeps the backlog small
// whatever the rate.
constexpr int64_t kRateSpanNs = 250000000;
constexpr uint64_t kUnknownRefreshHz = 60;
constexpr size_t kMinInputBound = 15;
constexpr size_t kMaxInputBound = 500;

// A key pressed again within this span of its last press is being streamed (by
// a program, or a person drumming on it); a lone press is one that is not.
constexpr int64_t kStreamSpanNs = 1000000000;
constexpr size_t kMaxKeysRemembered = 1024;

constexpr LPARAM kRepeatCountMask = 0xFFFF;
constexpr LPARAM kPreviousStateBit = LPARAM{1} << 30;

// Something the host reported while it pumped, for a window procedure once the
// pump is over: a sent WM_CLOSE, or WM_DESTROY for a window destroyed from
// outside. Held until then so that no procedure runs while the host is inside
// its own event loop.
struct Notice {
    HWND window = nullptr;
    UINT message = 0;
};

// How fast the loop takes messages: PM_REMOVE peeks counted over a span.
struct TakingRate {
    bool spanStarted = false;
    int64_t spanStartNs = 0;
    uint64_t peeks = 0;
    bool measured = false;
    uint64_t perSecond = 0;
};

// Host input as it waits: the message, and for a press whether its key was
// pressed before less than kStreamSpanNs earlier (a stream's, not a lone press).
struct Input {
    MSG msg{};
    bool streamed = false;
};
using KeyId = std::pair<HWND, WPARAM>;

struct Queue {
    std::deque<MSG> posted;
    std::deque<Input> input;
    std::vector<Notice> notices;
    bool quitPending = false;
    int quitCode = 0;
    TakingRate taking;
    size_t inputBound = 0;  // 0 until worked out again
    size_t trimPast = 0;    // past the bound: the size the next trim waits for
    std::map<KeyId, int64_t> lastPressNs;
    bool altCombined = false;  // a key went down while Alt was held
};

// Inlined: every step of a peek asks for it.
[[gnu::always_inline]] inline Queue& queue() {
    static Queue instance;
    return instance;
}

QueueClock* clockInUse = nullptr;  // the steady clock when null; kept across resets

int64_t nowNs() {
    if (clockInUse != nullptr) {
        return clockInUse->nowNs();
    }
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

DWORD messageTime() { return static_cast<DWORD>(nowNs() / 1000000); }

MSG makeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = messageTime();
    return msg;
}

uint64_t declaredRefreshHz() {
    uint64_t hz = kUnknownRefreshHz;
    host::Host* h = host::currentHost();
    auto displays = h != nullptr ? h->displays() : std::vector<host::Display>{};
    if (!displays.empty()) {
        const host::DisplayMode& mode = displays.front().current;
        if (mode.refreshNumerator != 0 && mode.refreshDenominator != 0) {
            hz = (uint64_t{mode.refreshNumerator} + mode.refreshDenominator / 2) / mode.refreshDenominator;
        }
    }
    return hz;
}

// The bound is worked out again when next asked for.
void forgetBound(Queue& q) {
    q.inputBound = 0;
    q.trimPast = 0;
}

void workOutBound(Queue& q) {
    uint64_t perSecond = q.taking.measured ? q.taking.perSecond : declaredRefreshHz();
    q.inputBound = static_cast<size_t>(std::clamp<uint64_t>(perSecond / 2, kMinInputBound, kMaxInputBound));
}

inline size_t inputBound() {
    Queue& q = queue();
    if (q.inputBound == 0) {
        workOutBound(q);
    }
    return q.inputBound;
}

void trimInput(Queue& q);

// Counts a peek that takes what it finds; a span that has run its length gives
// the rate and starts the next. A clock that went back starts the span again.
void noteTaking() {
    TakingRate& rate = queue().taking;
    int64_t now = nowNs();
    if (!rate.spanStarted || now < rate.spanStartNs) {
        rate = TakingRate{true, now, 0, rate.measured, rate.perSecond};
        return;
    }
    ++rate.peeks;
    int64_t elapsed = now - rate.spanStartNs;
    if (elapsed >= kRateSpanNs) {
        rate.perSecond =
            static_cast<uint64_t>(static_cast<double>(rate.peeks) * 1e9 / static_cast<double>(elapsed) + 0.5);
        rate.measured = true;
        rate.spanStartNs = now;
        rate.peeks = 0;
        forgetBound(queue());
        trimInput(queue());  // a lower bound holds from now on, not from the next input
    }
}

bool isKeyDown(UINT message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }
bool isRepeat(const MSG& msg) { return isKeyDown(msg.message) && (msg.lParam & kPreviousStateBit) != 0; }
bool isPress(const MSG& msg) { return isKeyDown(msg.message) && !isRepeat(msg); }
bool sameKey(const MSG& a, const MSG& b) { return a.hwnd == b.hwnd && a.wParam == b.wParam; }

// An auto-repeat merges into the repeat of its key still waiting, when that is
// the key's newest input, of the same kind and with room left in its repeat
// count, also with other keys' input after it (a held key then takes one place,
// however fast it repeats). A first press always stays a message of its own, so
// the key's transition is never lost.
bool mergeRepeat(std::deque<Input>& input, const MSG& repeat) {
    if (!isRepeat(repeat)) {
        return false;
    }
    auto newest = std::find_if(input.rbegin(), input.rend(), [&](const Input& i) { return sameKey(i.msg, repeat); });
    if (newest == input.rend() || !isRepeat(newest->msg) || newest->msg.message != repeat.message ||
        (newest->msg.lParam & ~kRepeatCountMask) != (repeat.lParam & ~kRepeatCountMask)) {
        return false;
    }
    LPARAM count = newest->msg.lParam & kRepeatCountMask;
    LPARAM added = repeat.lParam & kRepeatCountMask;
    if (count + added > kRepeatCountMask) {
        return false;
    }
    newest->msg.lParam = (newest->msg.lParam & ~kRepeatCountMask) | (count + added);
    return true;
}

// Brings input past the bound down to three quarters of it, dropping only what
// leaves every key's final state as it is, oldest first:
// - first what is neither a key's last input nor its newest press (an earlier
//   press with its release, a repeat or a release the key's later input follows);
// - then a streamed key's newest press with its release, when that release is
//   the key's last input (the key ends up as it was).
// A key pressed once keeps its press, and every key its last input, so what is
// left past the bound is at most two messages a key; the next trim then waits
// for a quarter more of what is left.
void trimInput(Queue& q) {
    std::deque<Input>& input = q.input;
    size_t bound = inputBound();
    if (input.size() <= std::max(bound, q.trimPast)) {
        return;
    }
    size_t target = bound - bound / 4;
    constexpr size_t kNone = SIZE_MAX;
    // One walk from the newest input back: a key's first input met is its last,
    // the first press met its newest press, and everything else it had is
    // superseded.
    struct KeySeen {
        size_t last = kNone;
        size_t newestPress = kNone;
    };
    std::map<KeyId, KeySeen> seen;
    std::vector<bool> superseded(input.size(), false), dropped(input.size(), false);
    std::vector<size_t> releaseOf(input.size(), kNone);
    for (size_t i = input.size(); i-- > 0;) {
        const MSG& msg = input[i].msg;
        KeySeen& key = seen[KeyId(msg.hwnd, msg.wParam)];
        if (key.last == kNone) {
            key.last = i;
            if (isPress(msg)) {
                key.newestPress = i;
            }
        } else if (key.newestPress == kNone && isPress(msg)) {
            key.newestPress = i;
            if (!isKeyDown(input[key.last].msg.message)) {
                releaseOf[i] = key.last;
            }
        } else {
            superseded[i] = true;
        }
    }
    size_t left = input.size();
    for (size_t i = 0; i < input.size() && left > target; ++i) {
        if (superseded[i]) {
            dropped[i] = true;
            --left;
        }
    }
    for (size_t i = 0; i < input.size() && left > target; ++i) {
        if (releaseOf[i] != kNone && input[i].streamed) {
            dropped[i] = dropped[releaseOf[i]] = true;
            left -= 2;
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        if (!dropped[i]) {
            input[kept++] = input[i];
        }
    }
    input.resize(kept);
    // What could not go waits for a quarter more of itself (or of the bound) before
    // it is looked at again, so a queue held past the bound costs each input
    // little.
    q.trimPast = kept > bound ? kept + std::max(bound, kept) / 4 : 0;
}

// Whether a press comes within the stream span of its key's last press; the
// presses remembered are forgotten all at once past the most kept.
bool pressStreamed(Queue& q, const MSG& press) {
    int64_t now = nowNs();
    if (q.lastPressNs.size() >= kMaxKeysRemembered) {
        q.lastPressNs.clear();
    }
    auto [last, first] = q.lastPressNs.try_emplace(KeyId(press.hwnd, press.wParam), now);
    bool streamed = !first && now >= last->second && now - last->second < kStreamSpanNs;
    last->second = now;
    return streamed;
}

// Queues host input: a repeat merges into its key's waiting repeat; past the bound
// input is trimmed as trimInput says, and past the most the queue ever holds the
// oldest goes.
void queueInput(const MSG& msg) {
    Queue& q = queue();
    if (mergeRepeat(q.input, msg)) {
        return;
    }
    q.input.push_back({msg, isPress(msg) && pressStreamed(q, msg)});
    trimInput(q);
    while (q.input.size() > static_cast<size_t>(kMaxQueuedInput)) {
        q.input.pop_front();
    }
}

void armQuit(int exitCode) {
    queue().quitPending = true;
    queue().quitCode = exitCode;
}

LPARAM keyLParam(const host::KeyEvent& event, bool up) {
    uint32_t value = 1;  // repeat count
    value |= (event.scanCode & 0xFF) << 16;
    if (event.extended) {
        value |= 1u << 24;
    }
    if (event.altDown) {
        value |= 1u << 29;
    }
    if (up || event.repeat) {
        value |= 1u << 30;
    }
    if (up) {
        value |= 1u << 31;
    }
    return static_cast<LPARAM>(static_cast<int32_t>(value));
}

// Turns what the host reports into messages, the Windows way: keys pressed with
// Alt held, Alt itself and F10 are system keys; a close request and termination
// become WM_CLOSE sent to the window, a native window destroyed from outside
// becomes the window's destruction.
class QueueSink final : public host::EventSink {
public:
    void keyDown(const host::KeyEvent& event) override {
        HWND window = target(event.window);
        if (window == nullptr) {
            return;
        }
        Queue& q = queue();
        if (event.virtualKey == VK_MENU) {
            if (!event.repeat) {
                q.altCombined = false;
            }
        } else if (event.altDown) {
            q.altCombined = true;
        }
        bool system = event.altDown || event.virtualKey == VK_MENU || event.virtualKey == VK_F10;
        queueInput(makeMessage(window, system ? WM_SYSKEYDOWN : WM_KEYDOWN, event.virtualKey, keyLParam(event, false)));
    }

    void keyUp(const host::KeyEvent& event) override {
        HWND window = target(event.window);
        if (window == nullptr) {
            return;
        }
        bool system =
            event.virtualKey == VK_F10 || (event.virtualKey == VK_MENU ? !queue().altCombined : event.altDown);
        queueInput(makeMessage(window, system ? WM_SYSKEYUP : WM_KEYUP, event.virtualKey, keyLParam(event, true)));
    }

    void closeRequested(host::WindowId id) override {
        HWND window = windowOfHost(id);
        if (window != nullptr && !findWindow(window)->destroying) {
            queue().notices.push_back({window, WM_CLOSE});
        }
    }

    void windowDestroyed(host::WindowId id) override {
        HWND window = windowOfHost(id);
        if (window != nullptr) {
            forgetNativeWindow(window);
            queue().notices.push_back({window, WM_DESTROY});
        }
    }

    // With no window left to ask, the quit is armed directly, so the loop still
    // ends through its normal shutdown.
    void terminationRequested() override {
        std::vector<HWND> windows = liveWindows();
        if (windows.empty()) {
            armQuit(0);
        }
        for (HWND window : windows) {
            queue().notices.push_back({window, WM_CLOSE});
        }
    }

private:
    // Keys go to the window whose native window they were reported for, which
    // holds the native focus, whichever window SetFocus named last; null once it
    // is gone.
    static HWND target(host::WindowId id) { return windowOfHost(id); }
};

void pumpHost() {
    if (host::Host* h = host::currentHost()) {
        inputBound();  // read first, so that the sink never calls back into the host
        QueueSink sink;
        h->pumpEvents(sink);
    }
}

// Delivers the notices in the order the host reported them; a procedure that
// peeks meanwhile sees only newer ones.
void deliverNotices() {
    if (queue().notices.empty()) {
        return;
    }
    std::vector<Notice> notices;
    notices.swap(queue().notices);
    for (const Notice& notice : notices) {
        if (notice.message == WM_DESTROY) {
            destroyWindowNow(notice.window);
        } else {
            deliver(notice.window, notice.message, 0, 0);
        }
    }
}

bool matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    if (window == reinterpret_cast<HWND>(-1)) {
        if (msg.hwnd != nullptr) {
            return false;
        }
    } else if (window != nullptr && msg.hwnd != window) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) {
        return true;
    }
    return msg.message >= filterMin && msg.message <= filterMax;
}

const MSG& messageOf(const MSG& msg) { return msg; }
const MSG& messageOf(const Input& input) { return input.msg; }

template <typename Queued>
bool takeFrom(std::deque<Queued>& from, MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    if (from.empty()) {
        return false;
    }
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (matches(messageOf(*it), window, filterMin, filterMax)) {
            *msg = messageOf(*it);
            if (remove) {
                from.erase(it);
            }
            return true;
        }
    }
    return false;
}

bool takeQuit(MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    Queue& q = queue();
    bool quitWanted = window == nullptr || window == reinterpret_cast<HWND>(-1);
    bool quitInRange = (filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax);
    if (!q.quitPending || !quitWanted || !quitInRange) {
        return false;
    }
    *msg = makeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<intptr_t>(q.quitCode)), 0);
    if (remove) {
        q.quitPending = false;
    }
    return true;
}

}  // namespace

void resetMessageQueue() { queue() = Queue{}; }

void forgetMessagesOf(HWND window) {
    auto forget = [window](auto& from) {
        from.erase(std::remove_if(from.begin(), from.end(),
                                  [window](const auto& queued) { return messageOf(queued).hwnd == window; }),
                   from.end());
    };
    forget(queue().posted);
    forget(queue().input);
    std::erase_if(queue().lastPressNs, [window](const auto& press) { return press.first.first == window; });
}

void followDisplayChange() {
    Queue& q = queue();
    q.taking = TakingRate{};
    forgetBound(q);
    trimInput(q);
}

void setQueueClock(QueueClock* clock) {
    clockInUse = clock;
    queue().taking = TakingRate{};
    forgetBound(queue());
}

int queuedInputCount() { return static_cast<int>(queue().input.size()); }
int inputQueueBound() { return static_cast<int>(inputBound()); }

int inputQueueLimit() {
    Queue& q = queue();
    return static_cast<int>(std::min(std::max(inputBound(), q.trimPast), static_cast<size_t>(kMaxQueuedInput)));
}

}  // namespace velmar::win32

using namespace velmar::win32;
using velmar::host::address;
using velmar::host::makeCall;
using velmar::host::Op;

BOOL WINAPI PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (FAILED(velmar::host::interceptBuilt(
            [&] { return makeCall(Op::PeekMessageW, address(msg), address(window), filterMin, filterMax); })) ||
        msg == nullptr) {
        return FALSE;
    }
    bool remove = (removeFlags & PM_REMOVE) != 0;
    if (remove) {
        noteTaking();
    }
    pumpHost();
    deliverNotices();
    bool taken = takeFrom(queue().posted, msg, window, filterMin, filterMax, remove) ||
                 takeQuit(msg, window, filterMin, filterMax, remove) ||
                 takeFrom(queue().input, msg, window, filterMin, filterMax, remove);
    return taken ? TRUE : FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (FAILED(velmar::host::interceptBuilt([&] { return makeCall(Op::TranslateMessage, address(msg)); })) ||
        msg == nullptr) {
        return FALSE;
    }
    // Character messages are not generated; key messages count as translated.
    switch (msg->message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP: return TRUE;
        default: return FALSE;
    }
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
    const HRESULT fault = velmar::host::interceptBuilt([&] {
        velmar::host::Call call = makeCall(Op::DispatchMessageW, address(msg));
        if (msg != nullptr) {
            call.args = {address(msg->hwnd), msg->message, msg->wParam, static_cast<uintptr_t>(msg->lParam)};
        }
        return call;
    });
    if (FAILED(fault) || msg == nullptr || msg->hwnd == nullptr) {
        return 0;
    }
    return deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (faulted(makeCall(Op::PostMessageW, address(window), message, wParam, static_cast<uintptr_t>(lParam)))) {
        return FALSE;
    }
    if (window != nullptr && findWindow(window) == nullptr) {
        return FALSE;
    }
    auto& posted = queue().posted;
    if (posted.size() >= kMaxPostedMessages) {
        return FALSE;
    }
    posted.push_back(makeMessage(window, message, wParam, lParam));
    return TRUE;
}

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (faulted(makeCall(Op::SendMessageW, address(window), message, wParam, static_cast<uintptr_t>(lParam)))) {
        return 0;
    }
    return deliver(window, message, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
    if (faulted(makeCall(Op::PostQuitMessage, static_cast<uintptr_t>(static_cast<intptr_t>(exitCode))))) {
        return;
    }
    armQuit(exitCode);
}
