// The window system: classes, windows, the thread's message queue, focus, the
// cursor counter, display settings, stock objects and the message box, all kept
// here; the installed host only mirrors windows natively and reports input.
#include "win32/window_system.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace velmar::win32 {
namespace {

using host::Call;
using host::Op;

// Keeps classes and windows in one State and runs window procedures directly. A class registered
// here supplies the procedure for CreateWindowExW, which pairs a host window with a record and a
// handle. Input enters when PeekMessageW pumps the host: QueueSink turns events into queued
// messages, and DispatchMessageW hands them to the procedure through send. A state-changing API
// call passes faulted first, so an injected failure leaves State as it was. State has no lock, so
// the calls must come from one thread. Procedures may re-enter any of these calls, so a record
// must be looked up again after send.
constexpr size_t kMaxClassName = 256;
constexpr size_t kMaxPostedMessages = 10000;  // the platform's per-queue limit

// Exists only to have an address: the module, icon, cursor and stock handles are pointers to these
// static objects, and nothing here reads their contents.
struct StockObject {
    int unused;
};
StockObject moduleObject;
StockObject winLogoIcon;
StockObject applicationIcon;
StockObject arrowCursor;
StockObject stockObjects[20];

// The stored wc differs from the caller's: hInstance is never null and its string pointers are
// cleared, so nothing in it depends on the caller's strings.
struct ClassRecord {
    std::wstring name;
    WNDCLASSEXW wc{};
    ATOM atom = 0;
};

// Holds copies of the class name and procedure rather than a link to the ClassRecord, whose place
// in the vector can move. A hostId of 0 means that no native window is attached.
struct WindowRecord {
    std::wstring className;
    std::wstring title;
    WNDPROC proc = nullptr;
    host::WindowId hostId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    // Set once by DestroyWindow and never cleared; it stops a second destruction while the first
    // is still sending messages.
    bool destroying = false;
};

struct State {
    std::vector<ClassRecord> classes;
    // A map keeps a record's address stable while other windows come and go, so a WindowRecord
    // pointer lasts until that window is erased or the state is reset.
    std::map<HWND, WindowRecord> windows;
    // Handles grow by 2 and are not reused before a reset, so a stale handle fails the lookup
    // instead of reaching a newer window.
    uintptr_t nextHandle = 0x10010;
    ATOM nextAtom = 0xC000;
    std::deque<MSG> queue;
    // Quit is a flag beside the queue, not an entry in it, so it takes no room there and can be
    // handed out after the posted messages.
    bool quitPending = false;
    int quitCode = 0;
    // The cursor is visible while this is 0 or more.
    int cursorCount = 0;
    HWND focus = nullptr;
    HWND foreground = nullptr;
    bool altCombined = false;  // a key went down while Alt was held
};

State& state() {
    static State instance;
    return instance;
}

host::Host* hostOrNull() { return host::currentHost(); }

// Shows the call to the intercept and reports whether it answered with a failing HRESULT. Callers
// must return their own failure value at once, before changing anything.
bool faulted(const Call& call) { return FAILED(host::intercept(call)); }

using host::address;
using host::makeCall;

// Returns null for an unknown handle, the null handle included, which is how callers validate a
// window.
WindowRecord* find(HWND window) {
    auto it = state().windows.find(window);
    return it == state().windows.end() ? nullptr : &it->second;
}

// Compares without regard to case, one character at a time; the length test comes first because
// std::equal is given no end for b.
bool sameName(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

// Reads a caller's class name: an atom or a terminated string of bounded length.
bool readClassName(LPCWSTR name, std::wstring& out, ATOM& atom) {
    // Both outputs are cleared first, so a refused name leaves an empty string and atom 0.
    atom = 0;
    out.clear();
    if (name == nullptr) {
        return false;
    }
    // A value that fits in 16 bits is an atom and not a pointer, so it must be caught before
    // anything reads through it.
    if (IS_INTRESOURCE(name)) {
        atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(name));
        return atom != 0;
    }
    // Looking one character past the limit tells a full name from an overlong one: 256 is
    // accepted, while anything longer yields 257 and is refused without being scanned to its end.
    size_t length = wcsnlen(name, kMaxClassName + 1);
    if (length == 0 || length > kMaxClassName) {
        return false;
    }
    out.assign(name, length);
    return true;
}

// Whether a wide resource name is the stock resource `id`, whose name is narrow
// or wide by the caller's UNICODE setting: both forms carry the same number.
bool isStockResource(LPCWSTR name, const void* id) { return static_cast<const void*>(name) == id; }

// A null instance stands for the executable's own module, as it does on the platform.
HINSTANCE moduleOrOwn(HINSTANCE instance) {
    // This is the address GetModuleHandleW(nullptr) returns, so a class registered with a null
    // instance is also found with that handle, and the reverse.
    return instance != nullptr ? instance : reinterpret_cast<HINSTANCE>(&moduleObject);
}

// Looks up by atom or by name, within one module. The result points into the class vector, so
// registering or unregistering a class invalidates it.
ClassRecord* findClass(LPCWSTR name, HINSTANCE instance) {
    std::wstring wanted;
    ATOM atom = 0;
    if (!readClassName(name, wanted, atom)) {
        return nullptr;
    }
    for (auto& record : state().classes) {
        bool match = atom != 0 ? record.atom == atom : sameName(record.name, wanted);
        if (match && record.wc.hInstance == moduleOrOwn(instance)) {
            return &record;
        }
    }
    return nullptr;
}

DWORD messageTime() {
    // Time counts from the first message stamped, and the cast to DWORD wraps after about 49.7
    // days.
    static const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Appends to the queue that program posts and host input share. When it is full the new message is
// refused and the older ones stay.
bool post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = state();
    if (s.queue.size() >= kMaxPostedMessages) {
        return false;
    }
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = messageTime();
    s.queue.push_back(msg);
    return true;
}

// Calls the procedure at once, bypassing the queue. An unknown window gives 0, so callers need not
// check that the window survived an earlier message.
LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* record = find(window);
    if (record == nullptr || record->proc == nullptr) {
        return 0;
    }
    WNDPROC proc = record->proc;  // the record may go away while the procedure runs
    return proc(window, message, wParam, lParam);
}

// Maps a host id back to a handle by searching the records; null tells the sink to ignore the
// event.
HWND windowOfHost(host::WindowId id) {
    for (auto& [handle, record] : state().windows) {
        if (record.hostId == id) {
            return handle;
        }
    }
    return nullptr;
}

// Packs a key event into the bit layout of key messages. Scan code 0x1E gives 0x001E0001 for a
// first press and 0xC01E0001 for its release.
LPARAM keyLParam(const host::KeyEvent& event, bool up) {
    uint32_t value = 1;  // repeat count
    value |= (event.scanCode & 0xFF) << 16;
    if (event.extended) {
        value |= 1u << 24;
    }
    if (event.altDown) {
        value |= 1u << 29;
    }
    // Bit 30 says the key was already down, which holds for an auto-repeat and for any release.
    if (up || event.repeat) {
        value |= 1u << 30;
    }
    if (up) {
        value |= 1u << 31;
    }
    // Going through int32_t sign-extends a release, whose bit 31 is set, when LPARAM is 64 bits
    // wide.
    return static_cast<LPARAM>(static_cast<int32_t>(value));
}

// Turns what the host reports into posted messages, the Windows way: keys
// pressed with Alt held, Alt itself and F10 are system keys.
class QueueSink final : public host::EventSink {
public:
    void keyDown(const host::KeyEvent& event) override {
        HWND window = target(event.window);
        if (window == nullptr) {
            return;
        }
        State& s = state();
        // Only a fresh press of Alt clears the flag. An auto-repeat of Alt must not, or Alt held
        // with another key would look like Alt alone when it is released.
        if (event.virtualKey == VK_MENU) {
            if (!event.repeat) {
                s.altCombined = false;
            }
        } else if (event.altDown) {
            s.altCombined = true;
        }
        bool system = event.altDown || event.virtualKey == VK_MENU || event.virtualKey == VK_F10;
        post(window, system ? WM_SYSKEYDOWN : WM_KEYDOWN, event.virtualKey, keyLParam(event, false));
    }

    void keyUp(const host::KeyEvent& event) override {
        HWND window = target(event.window);
        if (window == nullptr) {
            return;
        }
        // Releasing Alt is a system key only if no other key went down meanwhile: Alt alone ends
        // in WM_SYSKEYUP, Alt+F4 ends in WM_KEYUP for Alt. Other keys follow the Alt state at
        // their own release.
        bool system =
            event.virtualKey == VK_F10 || (event.virtualKey == VK_MENU ? !state().altCombined : event.altDown);
        post(window, system ? WM_SYSKEYUP : WM_KEYUP, event.virtualKey, keyLParam(event, true));
    }

    // Only asks: the window stays until its procedure handles WM_CLOSE and decides.
    void closeRequested(host::WindowId id) override {
        HWND window = windowOfHost(id);
        if (window != nullptr) {
            post(window, WM_CLOSE, 0, 0);
        }
    }

    // Unlike a close request this is not queued: DestroyWindow sends the destruction messages
    // during the pump, because the native window is already gone.
    void windowDestroyed(host::WindowId id) override {
        HWND window = windowOfHost(id);
        if (window != nullptr) {
            find(window)->hostId = 0;  // nothing left to destroy natively
            DestroyWindow(window);
        }
    }

    void terminationRequested() override {
        // Posting touches only the queue, so the map does not change during this loop. Windows
        // already being destroyed need no close request.
        for (auto& [handle, record] : state().windows) {
            if (!record.destroying) {
                post(handle, WM_CLOSE, 0, 0);
            }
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
        HWND focus = state().focus;
        return focus != nullptr && find(focus) != nullptr ? focus : window;
    }
};

// Lets the host report events through a sink that exists only for this call; QueueSink has no
// fields, since what it learns goes into State. Without a host nothing happens.
void pumpHost() {
    if (host::Host* h = hostOrNull()) {
        QueueSink sink;
        h->pumpEvents(sink);
    }
}

// A null window accepts all messages, and -1 accepts only those posted without a window. The range
// is inclusive and 0 with 0 turns it off: WM_KEYDOWN to WM_KEYUP admits just those two.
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

}  // namespace

// Drops the records without sending messages or telling the host to destroy its windows. Handle
// and atom numbering starts over, so old handles can match new windows.
void resetWindowSystem() { state() = State{}; }

// On failure id is left as it was. Success can still yield 0, when the native window was destroyed
// from outside.
bool hostWindow(HWND window, host::WindowId& id) {
    WindowRecord* record = find(window);
    if (record == nullptr) {
        return false;
    }
    id = record->hostId;
    return true;
}

// Reports the rectangle kept in the record, with negative sizes already raised to 0. The outputs
// are untouched if the window is unknown.
bool windowRect(HWND window, int& x, int& y, int& width, int& height) {
    WindowRecord* record = find(window);
    if (record == nullptr) {
        return false;
    }
    x = record->x;
    y = record->y;
    width = record->width;
    height = record->height;
    return true;
}

// A window counts until its record is erased, so one that is handling WM_DESTROY is still
// included.
int liveWindowCount() { return static_cast<int>(state().windows.size()); }
int registeredClassCount() { return static_cast<int>(state().classes.size()); }
int cursorCounter() { return state().cursorCount; }

}  // namespace velmar::win32

using namespace velmar::win32;
namespace host = velmar::host;
using velmar::host::Call;
using velmar::host::Op;

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
    if (faulted(makeCall(Op::GetModuleHandleW, address(moduleName)))) {
        return nullptr;
    }
    // Only the executable's own module is known.
    return moduleName == nullptr ? reinterpret_cast<HMODULE>(&moduleObject) : nullptr;
}

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
    Call call = makeCall(Op::RegisterClassExW, address(wc));
    std::wstring name;
    ATOM atom = 0;
    // Registration needs a real name, so an atom in lpszClassName is refused even though
    // readClassName accepts it.
    bool nameRead = wc != nullptr && readClassName(wc->lpszClassName, name, atom) && atom == 0;
    if (wc != nullptr) {
        // Attached before validation, so the intercept also sees registrations that are about to
        // be refused; the name is empty if it could not be read.
        call.detail = velmar::host::ClassRegistration{*wc, name};
    }
    if (faulted(call) || wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXW) || !nameRead ||
        wc->lpfnWndProc == nullptr || wc->cbClsExtra < 0 || wc->cbWndExtra < 0) {
        return 0;
    }
    State& s = state();
    // A name is unique within a module regardless of case: after "Main", registering "MAIN" there
    // returns 0.
    for (const auto& record : s.classes) {
        if (record.wc.hInstance == moduleOrOwn(wc->hInstance) && sameName(record.name, name)) {
            return 0;  // already registered for this module
        }
    }
    // Atoms run from 0xC000 to 0xFFFE, which allows 16383 registrations between resets, since
    // unregistering does not give an atom back.
    if (s.nextAtom == 0xFFFF) {
        return 0;
    }
    ClassRecord record;
    record.name = name;
    record.wc = *wc;
    record.wc.hInstance = moduleOrOwn(wc->hInstance);
    record.wc.lpszClassName = nullptr;  // caller memory; the name lives in `name`
    record.wc.lpszMenuName = nullptr;
    record.atom = s.nextAtom++;
    s.classes.push_back(record);
    return record.atom;
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    if (faulted(makeCall(Op::UnregisterClassW, address(className), address(instance)))) {
        return FALSE;
    }
    ClassRecord* record = findClass(className, instance);
    if (record == nullptr) {
        return FALSE;
    }
    for (const auto& [handle, window] : state().windows) {
        if (sameName(window.className, record->name)) {
            return FALSE;  // a window of the class still exists
        }
    }
    auto& classes = state().classes;
    // The pointer is turned into an index for erase. Later classes move down, so record must not
    // be used afterwards.
    classes.erase(classes.begin() + (record - classes.data()));
    return TRUE;
}

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    Call call = makeCall(Op::CreateWindowExW);
    velmar::host::WindowCreation creation;
    creation.exStyle = exStyle;
    std::wstring name;
    ATOM atom = 0;
    // An unreadable name does not end the call yet: the intercept should still see the attempt,
    // and findClass refuses the name below.
    if (readClassName(className, name, atom)) {
        creation.className = name;
    }
    if (windowName != nullptr) {
        // At most 4096 characters of the title are read and kept.
        creation.windowName.assign(windowName, wcsnlen(windowName, 4096));
    }
    creation.style = style;
    creation.x = x;
    creation.y = y;
    creation.width = width;
    creation.height = height;
    creation.parent = parent;
    creation.menu = menu;
    creation.instance = instance;
    creation.param = param;
    call.detail = creation;
    if (faulted(call) || parent != nullptr) {
        return nullptr;  // child windows are not modelled
    }
    ClassRecord* cls = findClass(className, instance);
    velmar::host::Host* h = hostOrNull();
    if (cls == nullptr || h == nullptr) {
        return nullptr;
    }
    WindowRecord record;
    record.className = cls->name;
    record.title = creation.windowName;
    record.proc = cls->wc.lpfnWndProc;
    record.style = style;
    record.exStyle = exStyle;
    record.x = x;
    record.y = y;
    // Negative sizes become 0, and that includes CW_USEDEFAULT, which is a negative int. The
    // position is passed on unchanged.
    record.width = std::max(width, 0);
    record.height = std::max(height, 0);

    velmar::host::WindowRequest request;
    request.title = velmar::host::toUtf8(record.title);
    request.className = velmar::host::toUtf8(record.className);
    request.x = record.x;
    request.y = record.y;
    request.width = record.width;
    request.height = record.height;
    // The native window comes first because it fills in hostId; if it fails, no record exists and
    // no handle has been used up.
    if (!h->createWindow(request, record.hostId)) {
        return nullptr;
    }
    State& s = state();
    HWND window = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 2;
    // The record must be stored before the first message, since send and the calls a procedure
    // makes find the window through it.
    s.windows[window] = record;

    // Lives on this stack frame, so a procedure may use it only while it handles the two creation
    // messages. The name pointers are the caller's own.
    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cy = record.height;
    cs.cx = record.width;
    cs.y = y;
    cs.x = x;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    auto lParam = reinterpret_cast<LPARAM>(&cs);
    // FALSE refuses creation; DefWindowProcW answers TRUE. The window is then removed quietly,
    // without WM_DESTROY.
    if (send(window, WM_NCCREATE, 0, lParam) == FALSE) {
        // Looked up again because the procedure may already have destroyed the window, in which
        // case nothing is left to undo.
        if (WindowRecord* created = find(window)) {
            h->destroyWindow(created->hostId);
            s.windows.erase(window);
        }
        return nullptr;
    }
    // A refusal at this stage goes through DestroyWindow, so the procedure gets WM_DESTROY and can
    // release what it set up. If the window is already gone, that call just returns FALSE.
    if (find(window) == nullptr || send(window, WM_CREATE, 0, lParam) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    // The procedure may have destroyed its window during WM_CREATE and still returned success, so
    // the handle is checked before it is handed out.
    if (find(window) == nullptr) {
        return nullptr;
    }
    // Shown only once creation has succeeded, so WM_SHOWWINDOW comes after WM_CREATE.
    if ((style & WS_VISIBLE) != 0) {
        ShowWindow(window, SW_SHOW);
    }
    return window;
}

BOOL WINAPI DestroyWindow(HWND window) {
    if (faulted(makeCall(Op::DestroyWindow, address(window)))) {
        return FALSE;
    }
    WindowRecord* record = find(window);
    // A procedure that calls DestroyWindow again from WM_DESTROY gets FALSE here instead of
    // endless recursion.
    if (record == nullptr || record->destroying) {
        return FALSE;
    }
    record->destroying = true;
    State& s = state();
    // Cleared before the messages go out, so GetFocus no longer names this window during
    // WM_DESTROY. No WM_KILLFOCUS is sent.
    if (s.focus == window) {
        s.focus = nullptr;
    }
    if (s.foreground == window) {
        s.foreground = nullptr;
    }
    // The record stays in the map through both messages, so the procedure can still use its
    // handle.
    send(window, WM_DESTROY, 0, 0);
    send(window, WM_NCDESTROY, 0, 0);
    // Looked up afresh because the procedures may have changed the state. hostId must be read
    // before the erase.
    if (WindowRecord* gone = find(window)) {
        if (host::Host* h = hostOrNull()) {
            h->destroyWindow(gone->hostId);
        }
        s.windows.erase(window);
    }
    // Purged last, so messages the procedure posted to itself while being destroyed go too. A quit
    // armed in WM_DESTROY survives, as it is not in the queue.
    auto& queue = s.queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(), [window](const MSG& m) { return m.hwnd == window; }),
                queue.end());
    return TRUE;
}

BOOL WINAPI IsWindow(HWND window) { return find(window) != nullptr ? TRUE : FALSE; }

BOOL WINAPI ShowWindow(HWND window, int command) {
    if (faulted(makeCall(Op::ShowWindow, address(window), static_cast<uintptr_t>(command)))) {
        return FALSE;
    }
    WindowRecord* record = find(window);
    if (record == nullptr) {
        return FALSE;
    }
    bool wasVisible = record->visible;
    // Every command other than SW_HIDE counts as showing; minimised and maximised are not told
    // apart.
    bool visible = command != SW_HIDE;
    // Repeating the present state reaches neither the host nor the procedure. The record is
    // updated before the message, so a nested call sees the new state.
    if (visible != wasVisible) {
        record->visible = visible;
        if (host::Host* h = hostOrNull()) {
            h->showWindow(record->hostId, visible);
        }
        send(window, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
    }
    // The result is the earlier visibility, not success: showing a hidden window returns FALSE.
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI SetForegroundWindow(HWND window) {
    if (faulted(makeCall(Op::SetForegroundWindow, address(window)))) {
        return FALSE;
    }
    WindowRecord* record = find(window);
    if (record == nullptr) {
        return FALSE;
    }
    // Records the foreground window without touching the focus kept here, and sends no message.
    state().foreground = window;
    if (host::Host* h = hostOrNull()) {
        h->raiseAndFocus(record->hostId);
    }
    return TRUE;
}

HWND WINAPI GetForegroundWindow() { return state().foreground; }

// Moves keyboard focus, or clears it for a null window. Null can mean failure or simply that
// nothing had focus before.
HWND WINAPI SetFocus(HWND window) {
    if (faulted(makeCall(Op::SetFocus, address(window)))) {
        return nullptr;
    }
    State& s = state();
    if (window != nullptr && find(window) == nullptr) {
        return nullptr;
    }
    HWND previous = s.focus;
    if (previous == window) {
        return previous;
    }
    // Stored before any message, so GetFocus already names the new window during WM_KILLFOCUS.
    s.focus = window;
    if (previous != nullptr) {
        send(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    }
    if (window != nullptr) {
        // Handling WM_KILLFOCUS may have destroyed the new window, hence the fresh lookup. A
        // window already in the foreground is not raised again.
        if (WindowRecord* record = find(window); record != nullptr && s.foreground != window) {
            if (host::Host* h = hostOrNull()) {
                h->raiseAndFocus(record->hostId);
            }
        }
        send(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    return previous;
}

HWND WINAPI GetFocus() { return state().focus; }

int WINAPI ShowCursor(BOOL show) {
    State& s = state();
    if (faulted(makeCall(Op::ShowCursor, static_cast<uintptr_t>(show)))) {
        return s.cursorCount;
    }
    // The host hears only of crossings between 0 and -1. Two hides from 0 give -1 and -2 with one
    // host call, and it then takes two shows to bring the cursor back.
    bool wasVisible = s.cursorCount >= 0;
    s.cursorCount += show ? 1 : -1;
    bool visible = s.cursorCount >= 0;
    if (visible != wasVisible) {
        if (host::Host* h = hostOrNull()) {
            h->setCursorVisible(visible);
        }
    }
    return s.cursorCount;
}

int WINAPI GetSystemMetrics(int index) {
    if (faulted(makeCall(Op::GetSystemMetrics, static_cast<uintptr_t>(index)))) {
        return 0;
    }
    host::Host* h = hostOrNull();
    if (h == nullptr || (index != SM_CXSCREEN && index != SM_CYSCREEN)) {
        return 0;
    }
    // Read from the host on each call, so the answer follows a mode change at once.
    auto displays = h->displays();
    if (displays.empty()) {
        return 0;
    }
    const auto& mode = displays.front().current;
    return static_cast<int>(index == SM_CXSCREEN ? mode.width : mode.height);
}

LONG WINAPI ChangeDisplaySettingsW(DEVMODEW* mode, DWORD flags) {
    Call call = makeCall(Op::ChangeDisplaySettingsW, address(mode), flags);
    if (mode != nullptr) {
        call.detail = *mode;
    }
    if (faulted(call)) {
        return DISP_CHANGE_FAILED;
    }
    host::Host* h = hostOrNull();
    if (h == nullptr) {
        return DISP_CHANGE_FAILED;
    }
    // A null mode means going back to the original settings, so it must be handled before dmSize
    // is read through the pointer.
    if (mode == nullptr) {
        h->restoreDisplayMode();
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (mode->dmSize != sizeof(DEVMODEW)) {
        return DISP_CHANGE_BADMODE;
    }
    auto displays = h->displays();
    if (displays.empty()) {
        return DISP_CHANGE_FAILED;
    }
    const host::Display& display = displays.front();
    // Starting from the current mode lets a request name only what it wants changed; the combined
    // result must still be a mode the display offers.
    host::DisplayMode wanted = display.current;
    if ((mode->dmFields & DM_PELSWIDTH) != 0) {
        wanted.width = mode->dmPelsWidth;
    }
    if ((mode->dmFields & DM_PELSHEIGHT) != 0) {
        wanted.height = mode->dmPelsHeight;
    }
    if ((mode->dmFields & DM_BITSPERPEL) != 0) {
        wanted.bitsPerPixel = mode->dmBitsPerPel;
    }
    bool checkRate = (mode->dmFields & DM_DISPLAYFREQUENCY) != 0;
    auto fits = [&](const host::DisplayMode& m) {
        // The rate is compared in whole hertz, rounded down: 60000/1001 counts as 59. Without the
        // frequency flag any rate fits.
        bool rate = !checkRate || (m.refreshDenominator != 0 &&
                                   m.refreshNumerator / m.refreshDenominator == mode->dmDisplayFrequency);
        return m.width == wanted.width && m.height == wanted.height && m.bitsPerPixel == wanted.bitsPerPixel && rate;
    };
    const host::DisplayMode* chosen = fits(display.current) ? &display.current : nullptr;
    for (const auto& m : display.modes) {
        if (chosen == nullptr && fits(m)) {
            chosen = &m;
        }
    }
    if (chosen == nullptr) {
        return DISP_CHANGE_BADMODE;
    }
    constexpr DWORD kTestOnly = 0x00000002;  // CDS_TEST
    // Tested after the search, so a trial call still learns that a mode is unavailable, but
    // changes nothing.
    if ((flags & kTestOnly) != 0) {
        return DISP_CHANGE_SUCCESSFUL;
    }
    return h->setDisplayMode(*chosen) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
}

BOOL WINAPI PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (faulted(makeCall(Op::PeekMessageW, address(msg), address(window), filterMin, filterMax)) || msg == nullptr) {
        return FALSE;
    }
    // Pumping before the search lets input that has just arrived be taken by this same call.
    pumpHost();
    State& s = state();
    bool remove = (removeFlags & PM_REMOVE) != 0;
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (matches(*it, window, filterMin, filterMax)) {
            *msg = *it;
            if (remove) {
                // The erase invalidates the iterator, so the function must return without going
                // round the loop again.
                s.queue.erase(it);
            }
            return TRUE;
        }
    }
    bool quitWanted = window == nullptr || window == reinterpret_cast<HWND>(-1);
    bool quitInRange = (filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax);
    // Reached only when no queued message matched, so a loop without filters empties the queue
    // before it sees WM_QUIT. Asking for one window's messages never yields it.
    if (s.quitPending && quitWanted && quitInRange) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        // Widening through intptr_t keeps the sign, so an exit code of -1 is still -1 when wParam
        // is cast back to int.
        msg->wParam = static_cast<WPARAM>(static_cast<intptr_t>(s.quitCode));
        msg->time = messageTime();
        if (remove) {
            s.quitPending = false;
        }
        return TRUE;
    }
    return FALSE;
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
    Call call = makeCall(Op::DispatchMessageW, address(msg));
    if (msg != nullptr) {
        // The message's contents replace the bare pointer, so the intercept sees what is being
        // dispatched.
        call.args = {address(msg->hwnd), msg->message, msg->wParam, static_cast<uintptr_t>(msg->lParam)};
    }
    if (faulted(call) || msg == nullptr || msg->hwnd == nullptr) {
        return 0;
    }
    return send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (faulted(makeCall(Op::PostMessageW, address(window), message, wParam, static_cast<uintptr_t>(lParam)))) {
        return FALSE;
    }
    // A null window is allowed and makes a message for the thread, which DispatchMessageW later
    // ignores.
    if (window != nullptr && find(window) == nullptr) {
        return FALSE;
    }
    return post(window, message, wParam, lParam) ? TRUE : FALSE;
}

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (faulted(makeCall(Op::SendMessageW, address(window), message, wParam, static_cast<uintptr_t>(lParam)))) {
        return 0;
    }
    return send(window, message, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
    if (faulted(makeCall(Op::PostQuitMessage, static_cast<uintptr_t>(static_cast<intptr_t>(exitCode))))) {
        return;
    }
    // Calling this again before the quit is taken only replaces the exit code; there is still a
    // single WM_QUIT.
    state().quitPending = true;
    state().quitCode = exitCode;
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (faulted(makeCall(Op::DefWindowProcW, address(window), message, wParam, static_cast<uintptr_t>(lParam)))) {
        return 0;
    }
    if (find(window) == nullptr) {
        return 0;
    }
    constexpr LPARAM kAltBit = 1 << 29;
    switch (message) {
        case WM_NCCREATE: return TRUE;
        // Closing destroys the window unless the program's own procedure handles WM_CLOSE and does
        // not pass it on.
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_SYSKEYDOWN:
            // Tests the same bit 29 that keyLParam sets for Alt. Each step to WM_SYSCOMMAND and
            // WM_CLOSE goes through the window's procedure, so a program can stop the close at
            // either one.
            if (wParam == VK_F4 && (lParam & kAltBit) != 0) {
                send(window, WM_SYSCOMMAND, SC_CLOSE, 0);  // Alt+F4
            }
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of the command are masked off before comparing, so 0xF063 still
            // counts as SC_CLOSE, 0xF060.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                send(window, WM_CLOSE, 0, 0);
            }
            return 0;
        default: return 0;
    }
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) {
    if (faulted(makeCall(Op::LoadIconW, address(instance), address(name))) || instance != nullptr) {
        return nullptr;  // only the system's stock icons exist
    }
    if (isStockResource(name, IDI_WINLOGO)) {
        return reinterpret_cast<HICON>(&winLogoIcon);
    }
    if (isStockResource(name, IDI_APPLICATION)) {
        return reinterpret_cast<HICON>(&applicationIcon);
    }
    return nullptr;
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (faulted(makeCall(Op::LoadCursorW, address(instance), address(name))) || instance != nullptr) {
        return nullptr;
    }
    // The same address is returned each time, so repeated loads give equal handles and there is
    // nothing to free.
    return isStockResource(name, IDC_ARROW) ? reinterpret_cast<HCURSOR>(&arrowCursor) : nullptr;
}

HGDIOBJ WINAPI GetStockObject(int object) {
    if (faulted(makeCall(Op::GetStockObject, static_cast<uintptr_t>(object)))) {
        return nullptr;
    }
    // Valid numbers are 0 to 19, one per slot. The check precedes the indexing, and each number
    // has its own fixed handle.
    if (object < 0 || object >= static_cast<int>(std::size(stockObjects))) {
        return nullptr;
    }
    return &stockObjects[object];
}

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    Call call = makeCall(Op::MessageBoxW, address(owner), address(text), address(caption), type);
    velmar::host::MessageBoxCall box;
    box.owner = owner;
    if (text != nullptr) {
        box.text = text;
    }
    box.caption = caption != nullptr ? std::wstring(caption) : std::wstring(L"Error");
    box.type = type;
    call.detail = box;
    if (faulted(call)) {
        return 0;
    }
    // Stays 0 when there is no owner. A non-null owner must be a known window, or the box is not
    // shown and 0 is returned.
    host::WindowId ownerId = 0;
    if (owner != nullptr && !hostWindow(owner, ownerId)) {
        return 0;  // an owner that is not a window
    }
    host::Host* h = hostOrNull();
    if (h == nullptr) {
        return 0;
    }
    h->messageBox(ownerId, velmar::host::toUtf8(box.caption), velmar::host::toUtf8(box.text));
    return IDOK;
}
