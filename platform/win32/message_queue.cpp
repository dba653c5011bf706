// The thread's message queue and the order it hands messages out in. Each
// PeekMessageW lets the host report what the user did, delivers the close
// requests, termination and outside destruction it reported as sent messages
// (not counted as the message taken), then takes one message: a posted one, else
// the quit PostQuitMessage armed, else input from the host. Input is kept apart
// from posted messages and bounded to about a second of frames.
#include "host/calls.h"
#include "win32/message_queue.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

#include "win32/window_system.h"
#include "win32/window_table.h"

namespace velmar::win32 {
namespace {

using host::Call;
using host::Op;

constexpr size_t kMaxPostedMessages = 10000;  // the platform's per-queue limit

// The main loop takes one message a frame and vertical sync paces frames to the
// display's refresh, so the refresh rate in messages is about a second of
// frames: the longest a flood can hold back the newest key. The floor keeps a
// short burst whole on a display that reports a nonsensical rate; the ceiling
// keeps the backlog small whatever it reports.
constexpr uint32_t kUnknownRefreshHz = 60;
constexpr size_t kMinInputBound = 30;
constexpr size_t kMaxInputBound = 500;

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

struct Queue {
    std::deque<MSG> posted;
    std::deque<MSG> input;
    std::vector<Notice> notices;
    bool quitPending = false;
    int quitCode = 0;
    size_t inputBound = 0;     // 0 until read from the display
    bool altCombined = false;  // a key went down while Alt was held
};

Queue& queue() {
    static Queue instance;
    return instance;
}

DWORD messageTime() {
    static const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

MSG makeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = messageTime();
    return msg;
}

size_t inputBound() {
    Queue& q = queue();
    if (q.inputBound == 0) {
        uint64_t hz = kUnknownRefreshHz;
        host::Host* h = host::currentHost();
        auto displays = h != nullptr ? h->displays() : std::vector<host::Display>{};
        if (!displays.empty()) {
            const host::DisplayMode& mode = displays.front().current;
            if (mode.refreshNumerator != 0 && mode.refreshDenominator != 0) {
                hz = (uint64_t{mode.refreshNumerator} + mode.refreshDenominator / 2) / mode.refreshDenominator;
            }
        }
        q.inputBound = static_cast<size_t>(std::clamp<uint64_t>(hz, kMinInputBound, kMaxInputBound));
    }
    return q.inputBound;
}

bool isKeyDown(UINT message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }

// An auto-repeat merges into the newest input when that is a repeat of the same
// key to the same window with room left in its repeat count; a first press
// always stays a message of its own, so the key's transition is never lost.
bool mergeRepeat(MSG& newest, const MSG& repeat) {
    bool sameKey = newest.message == repeat.message && newest.hwnd == repeat.hwnd && newest.wParam == repeat.wParam &&
                   (newest.lParam & ~kRepeatCountMask) == (repeat.lParam & ~kRepeatCountMask);
    LPARAM count = newest.lParam & kRepeatCountMask;
    LPARAM added = repeat.lParam & kRepeatCountMask;
    if (!sameKey || !isKeyDown(repeat.message) || (repeat.lParam & kPreviousStateBit) == 0 ||
        count + added > kRepeatCountMask) {
        return false;
    }
    newest.lParam = (newest.lParam & ~kRepeatCountMask) | (count + added);
    return true;
}

// Queues host input: a repeat merges into its previous repeat; past the bound the
// oldest input goes first, so the newest is never lost.
void queueInput(const MSG& msg) {
    Queue& q = queue();
    if (!q.input.empty() && mergeRepeat(q.input.back(), msg)) {
        return;
    }
    size_t bound = inputBound();
    while (q.input.size() >= bound) {
        q.input.pop_front();
    }
    q.input.push_back(msg);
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
    // Keyboard input goes to the focus window, as long as it belongs to the host
    // window that reported it; otherwise to that window.
    static HWND target(host::WindowId id) {
        HWND window = windowOfHost(id);
        if (window == nullptr) {
            return nullptr;
        }
        HWND focus = GetFocus();
        return focus != nullptr && findWindow(focus) != nullptr ? focus : window;
    }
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

bool takeFrom(std::deque<MSG>& from, MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (matches(*it, window, filterMin, filterMax)) {
            *msg = *it;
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
    auto forget = [window](std::deque<MSG>& from) {
        from.erase(std::remove_if(from.begin(), from.end(), [window](const MSG& m) { return m.hwnd == window; }),
                   from.end());
    };
    forget(queue().posted);
    forget(queue().input);
}

void followDisplayChange() {
    Queue& q = queue();
    q.inputBound = 0;
    while (q.input.size() > inputBound()) {
        q.input.pop_front();
    }
}

int queuedInputCount() { return static_cast<int>(queue().input.size()); }
int inputQueueBound() { return static_cast<int>(inputBound()); }

}  // namespace velmar::win32

using namespace velmar::win32;
using velmar::host::address;
using velmar::host::makeCall;
using velmar::host::Op;

BOOL WINAPI PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (faulted(makeCall(Op::PeekMessageW, address(msg), address(window), filterMin, filterMax)) || msg == nullptr) {
        return FALSE;
    }
    pumpHost();
    deliverNotices();
    bool remove = (removeFlags & PM_REMOVE) != 0;
    bool taken = takeFrom(queue().posted, msg, window, filterMin, filterMax, remove) ||
                 takeQuit(msg, window, filterMin, filterMax, remove) ||
                 takeFrom(queue().input, msg, window, filterMin, filterMax, remove);
    return taken ? TRUE : FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (faulted(makeCall(Op::TranslateMessage, address(msg))) || msg == nullptr) {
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
    velmar::host::Call call = makeCall(Op::DispatchMessageW, address(msg));
    if (msg != nullptr) {
        call.args = {address(msg->hwnd), msg->message, msg->wParam, static_cast<uintptr_t>(msg->lParam)};
    }
    if (faulted(call) || msg == nullptr || msg->hwnd == nullptr) {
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
