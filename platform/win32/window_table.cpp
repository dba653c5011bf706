// The window system's windows and classes: registration, creation and
// destruction with their messages, showing, foreground, focus, the cursor
// counter, default processing and the stock objects. The installed host only
// mirrors windows natively.
#include "host/calls.h"
#include "win32/window_table.h"

#include <algorithm>
#include <cwctype>
#include <map>

#include "win32/message_queue.h"
#include "win32/window_system.h"

namespace velmar::win32 {
namespace {

using host::Call;
using host::Op;

// Longest class name accepted, in characters. readClassName scans one character further, so a name
// of exactly 256 can be told from a longer one.
constexpr size_t kMaxClassName = 256;

// Only the addresses of these objects matter: they are handed out as opaque module, icon, cursor
// and stock object handles, and the member is there just to give the type a body.
struct StockObject {
    int unused;
};
StockObject moduleObject;
StockObject winLogoIcon;
StockObject applicationIcon;
StockObject arrowCursor;
StockObject stockObjects[20];

struct ClassRecord {
    std::wstring name;
    WNDCLASSEXW wc{};
    ATOM atom = 0;
};

// All state the window calls share. Resetting assigns a fresh Table, so whatever is added here is
// reset with the rest.
struct Table {
    std::vector<ClassRecord> classes;
    std::map<HWND, WindowRecord> windows;
    // The window found last (a frame looks up the same one again and again);
    // forgotten when any window's record goes.
    HWND foundHandle = nullptr;
    // Points into a map node. Inserting into a std::map leaves its nodes where they are, so
    // creating windows keeps this valid; erasing a window does not, so each erase first clears
    // foundHandle.
    WindowRecord* found = nullptr;
    // Grows by 2 for each window (0x10010, 0x10012, ...) and is not reused before a reset, so a
    // stale handle does not come to name a newer window.
    uintptr_t nextHandle = 0x10010;
    // Unregistering a class does not give its atom back. Registration stops once this reaches
    // 0xFFFF, so 0xC000 to 0xFFFE are handed out, 16383 atoms between resets.
    ATOM nextAtom = 0xC000;
    // The cursor counts as visible while this is 0 or more.
    int cursorCount = 0;
    HWND focus = nullptr;
    HWND foreground = nullptr;
};

[[gnu::always_inline]] inline Table& table() {
    static Table instance;
    return instance;
}

using host::address;
using host::makeCall;

bool sameName(const std::wstring& a, const std::wstring& b) {
    // The sizes are compared first because this form of std::equal takes no end for `b` and would
    // read past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

// Reads a caller's class name: an atom or a terminated string of bounded length.
bool readClassName(LPCWSTR name, std::wstring& out, ATOM& atom) {
    atom = 0;
    out.clear();
    // Null has to be turned away before the atom test, since IS_INTRESOURCE holds for it as well.
    if (name == nullptr) {
        return false;
    }
    // A value that fits in 16 bits is an atom, not a pointer, and must not be read as text. On
    // success either `atom` is nonzero and `out` empty, or `atom` is 0 and `out` holds the name.
    if (IS_INTRESOURCE(name)) {
        atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(name));
        return atom != 0;
    }
    // The scan stops after 257 characters, so an unterminated or huge string is not read further:
    // a name of 300 characters yields 257 and is refused.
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
    return instance != nullptr ? instance : reinterpret_cast<HINSTANCE>(&moduleObject);
}

// Finds a class by atom or by name, ignoring case, within one module. The pointer leads into the
// classes vector and holds only until a class is added or removed.
ClassRecord* findClass(LPCWSTR name, HINSTANCE instance) {
    std::wstring wanted;
    ATOM atom = 0;
    if (!readClassName(name, wanted, atom)) {
        return nullptr;
    }
    for (auto& record : table().classes) {
        bool match = atom != 0 ? record.atom == atom : sameName(record.name, wanted);
        if (match && record.wc.hInstance == moduleOrOwn(instance)) {
            return &record;
        }
    }
    return nullptr;
}

}  // namespace

WindowRecord* findWindow(HWND window) {
    Table& t = table();
    // Only hits are remembered. An unknown handle goes through the map each time, so a window
    // created later is found without clearing anything.
    if (window != nullptr && window == t.foundHandle) {
        return t.found;
    }
    auto it = t.windows.find(window);
    if (it == t.windows.end()) {
        return nullptr;
    }
    t.foundHandle = window;
    t.found = &it->second;
    return t.found;
}

HWND windowOfHost(host::WindowId id) {
    // 0 marks a record whose native window is gone. Without this test such a record would match
    // and pass for a mirrored window.
    if (id == 0) {
        return nullptr;
    }
    for (auto& [handle, record] : table().windows) {
        if (record.hostId == id) {
            return handle;
        }
    }
    return nullptr;
}

std::vector<HWND> liveWindows() {
    std::vector<HWND> out;
    // The map is ordered by handle and handles only grow, which gives the order of creation.
    for (const auto& [handle, record] : table().windows) {
        if (!record.destroying && record.hostId != 0) {
            out.push_back(handle);
        }
    }
    return out;
}

LRESULT deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* record = findWindow(window);
    if (record == nullptr || record->proc == nullptr) {
        return 0;
    }
    WNDPROC proc = record->proc;  // the record may go away while the procedure runs
    return proc(window, message, wParam, lParam);
}

bool destroyWindowNow(HWND window) {
    WindowRecord* record = findWindow(window);
    if (record == nullptr || record->destroying) {
        return false;
    }
    // Set before any message goes out, so a procedure that calls DestroyWindow again from
    // WM_DESTROY gets FALSE instead of recursing.
    record->destroying = true;
    Table& t = table();
    // Focus and foreground are given up before the procedure runs, so GetFocus and
    // GetForegroundWindow no longer return this window inside WM_DESTROY. No WM_KILLFOCUS is sent.
    if (t.focus == window) {
        t.focus = nullptr;
    }
    if (t.foreground == window) {
        t.foreground = nullptr;
    }
    deliver(window, WM_DESTROY, 0, 0);
    deliver(window, WM_NCDESTROY, 0, 0);
    // The record is looked up afresh because the procedure has run twice since and may have caused
    // it to go; `record` must not be used past the deliveries.
    if (WindowRecord* gone = findWindow(window)) {
        host::Host* h = host::currentHost();
        if (h != nullptr && gone->hostId != 0) {
            h->destroyWindow(gone->hostId);
        }
        t.foundHandle = nullptr;
        t.windows.erase(window);
    }
    // Comes last so that messages posted to the window by its own WM_DESTROY or WM_NCDESTROY
    // handling are dropped too.
    forgetMessagesOf(window);
    return true;
}

void forgetNativeWindow(HWND window) {
    if (WindowRecord* record = findWindow(window)) {
        // The record itself stays in the table, so the window's procedure can still be reached and
        // DestroyWindow can still run its messages; the zero keeps host calls away.
        record->hostId = 0;
    }
}

void resetWindowSystem() {
    table() = Table{};
    resetMessageQueue();
}

bool hostWindow(HWND window, host::WindowId& id) {
    WindowRecord* record = findWindow(window);
    if (record == nullptr || record->hostId == 0) {
        return false;
    }
    id = record->hostId;
    return true;
}

bool windowRect(HWND window, int& x, int& y, int& width, int& height) {
    WindowRecord* record = findWindow(window);
    if (record == nullptr) {
        return false;
    }
    x = record->x;
    y = record->y;
    width = record->width;
    height = record->height;
    return true;
}

// Counts every record in the table, including windows being destroyed and those without a native
// window, which liveWindows leaves out.
int liveWindowCount() { return static_cast<int>(table().windows.size()); }
int registeredClassCount() { return static_cast<int>(table().classes.size()); }
int cursorCounter() { return table().cursorCount; }

}  // namespace velmar::win32

using namespace velmar::win32;
namespace host = velmar::host;
using velmar::host::Call;
using velmar::host::Op;

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
    // The pattern of the calls below: the call is described and passed to host::intercept first,
    // and a failing result ends it before the window system's state changes.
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
    // The name is read ahead of the interception so that the call's detail can carry it. An atom
    // is not accepted as the name of a new class.
    bool nameRead = wc != nullptr && readClassName(wc->lpszClassName, name, atom) && atom == 0;
    if (wc != nullptr) {
        call.detail = velmar::host::ClassRegistration{*wc, name};
    }
    if (faulted(call) || wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXW) || !nameRead ||
        wc->lpfnWndProc == nullptr || wc->cbClsExtra < 0 || wc->cbWndExtra < 0) {
        return 0;
    }
    Table& t = table();
    // Names clash without regard to case, but only within one module: "Main" and "MAIN" collide
    // there, while another instance may register either.
    for (const auto& record : t.classes) {
        if (record.wc.hInstance == moduleOrOwn(wc->hInstance) && sameName(record.name, name)) {
            return 0;  // already registered for this module
        }
    }
    if (t.nextAtom == 0xFFFF) {
        return 0;
    }
    ClassRecord record;
    record.name = name;
    record.wc = *wc;
    // Stored in resolved form, so a class registered with a null instance is found both with null
    // and with the handle GetModuleHandleW(nullptr) returns.
    record.wc.hInstance = moduleOrOwn(wc->hInstance);
    record.wc.lpszClassName = nullptr;  // caller memory; the name lives in `name`
    record.wc.lpszMenuName = nullptr;
    record.atom = t.nextAtom++;
    t.classes.push_back(record);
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
    // Windows carry the name copied from their class record, so this comparison also works when
    // the caller gave an atom. A window still being destroyed keeps the class in use.
    for (const auto& [handle, window] : table().windows) {
        if (sameName(window.className, record->name)) {
            return FALSE;  // a window of the class still exists
        }
    }
    auto& classes = table().classes;
    // `record` points into this vector, so its distance from the start is the index to erase. It
    // dangles afterwards.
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
    // For a class given by atom the detail's className is left empty, as `name` is then empty.
    if (readClassName(className, name, atom)) {
        creation.className = name;
    }
    if (windowName != nullptr) {
        // Titles are cut at 4096 characters, which also bounds the read of the caller's memory.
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
    velmar::host::Host* h = host::currentHost();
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
    // A negative size becomes 0, CW_USEDEFAULT included, since it is the lowest int. The detail
    // above keeps the caller's own values.
    record.width = std::max(width, 0);
    record.height = std::max(height, 0);

    velmar::host::WindowRequest request;
    request.title = velmar::host::toUtf8(record.title);
    request.className = velmar::host::toUtf8(record.className);
    if (h->capabilities().placesWindows) {
        request.x = record.x;  // else kept in the record only: the host cannot place it
        request.y = record.y;
    }
    request.width = record.width;
    request.height = record.height;
    // The native window comes first: if the host refuses, no handle has been used up, no record
    // added and no message sent.
    if (!h->createWindow(request, record.hostId)) {
        return nullptr;
    }
    Table& t = table();
    HWND window = reinterpret_cast<HWND>(t.nextHandle);
    t.nextHandle += 2;
    // The record must be in the table before WM_NCCREATE, because deliver finds the procedure
    // through it and the procedure may already use the handle.
    t.windows[window] = record;

    // Lives on this stack frame, so the pointer in lParam is good only while WM_NCCREATE and
    // WM_CREATE are being handled.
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
    // A procedure has to answer nonzero here, as DefWindowProcW does; one that returns 0 for
    // everything never gets a window. The refused window is removed directly, without WM_DESTROY
    // or WM_NCDESTROY.
    if (deliver(window, WM_NCCREATE, 0, lParam) == FALSE) {
        if (WindowRecord* created = findWindow(window)) {
            h->destroyWindow(created->hostId);
            t.foundHandle = nullptr;
            t.windows.erase(window);
        }
        return nullptr;
    }
    // The procedure may have destroyed the window and still returned TRUE, hence the lookup. A -1
    // from WM_CREATE goes through DestroyWindow, so this time the procedure does see the destroy
    // messages.
    if (findWindow(window) == nullptr || deliver(window, WM_CREATE, 0, lParam) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    // WM_CREATE may have destroyed the window and returned something other than -1; its handle
    // must not reach the caller.
    if (findWindow(window) == nullptr) {
        return nullptr;
    }
    // The record starts out hidden whatever the style says, so this call is a real change and
    // sends WM_SHOWWINDOW.
    if ((style & WS_VISIBLE) != 0) {
        ShowWindow(window, SW_SHOW);
    }
    return window;
}

BOOL WINAPI DestroyWindow(HWND window) {
    if (faulted(makeCall(Op::DestroyWindow, address(window)))) {
        return FALSE;
    }
    return destroyWindowNow(window) ? TRUE : FALSE;
}

BOOL WINAPI IsWindow(HWND window) { return findWindow(window) != nullptr ? TRUE : FALSE; }

BOOL WINAPI ShowWindow(HWND window, int command) {
    if (faulted(makeCall(Op::ShowWindow, address(window), static_cast<uintptr_t>(command)))) {
        return FALSE;
    }
    WindowRecord* record = findWindow(window);
    if (record == nullptr) {
        return FALSE;
    }
    // Kept in a local because the result is the earlier visibility, not success, and the record
    // may go during WM_SHOWWINDOW. Showing a hidden window thus returns FALSE.
    bool wasVisible = record->visible;
    // Every command but SW_HIDE counts as showing; repeating the current state reaches neither the
    // host nor the procedure.
    bool visible = command != SW_HIDE;
    if (visible != wasVisible) {
        record->visible = visible;
        host::Host* h = host::currentHost();
        if (h != nullptr && record->hostId != 0) {
            h->showWindow(record->hostId, visible);
        }
        deliver(window, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI SetForegroundWindow(HWND window) {
    if (faulted(makeCall(Op::SetForegroundWindow, address(window)))) {
        return FALSE;
    }
    WindowRecord* record = findWindow(window);
    host::Host* h = host::currentHost();
    if (record == nullptr || h == nullptr || !h->capabilities().raisesAndFocuses) {
        return FALSE;  // refused, as the platform refuses a foreground it will not grant
    }
    table().foreground = window;
    if (record->hostId != 0) {
        h->raiseAndFocus(record->hostId);
    }
    return TRUE;
}

HWND WINAPI GetForegroundWindow() { return table().foreground; }

HWND WINAPI SetFocus(HWND window) {
    if (faulted(makeCall(Op::SetFocus, address(window)))) {
        return nullptr;
    }
    Table& t = table();
    // Null is allowed and takes the focus away from whichever window has it.
    if (window != nullptr && findWindow(window) == nullptr) {
        return nullptr;
    }
    HWND previous = t.focus;
    if (previous == window) {
        return previous;
    }
    // Changed before either message is sent, so GetFocus already returns the new window while the
    // old one handles WM_KILLFOCUS.
    t.focus = window;
    if (previous != nullptr) {
        deliver(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    }
    if (window != nullptr) {
        // Looked up again because the WM_KILLFOCUS handler may have destroyed the window. One that
        // is already the foreground is not raised again.
        if (WindowRecord* record = findWindow(window); record != nullptr && t.foreground != window) {
            host::Host* h = host::currentHost();
            if (h != nullptr && record->hostId != 0 && h->capabilities().raisesAndFocuses) {
                h->raiseAndFocus(record->hostId);
            }
        }
        deliver(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    return previous;
}

HWND WINAPI GetFocus() { return table().focus; }

int WINAPI ShowCursor(BOOL show) {
    Table& t = table();
    if (faulted(makeCall(Op::ShowCursor, static_cast<uintptr_t>(show)))) {
        return t.cursorCount;
    }
    bool wasVisible = t.cursorCount >= 0;
    t.cursorCount += show ? 1 : -1;
    bool visible = t.cursorCount >= 0;
    // The host hears only of crossings between 0 and -1. From 0, two hides give -1 and -2 and one
    // call to the host; two shows then give -1 and 0, and only the second makes the cursor
    // visible.
    if (visible != wasVisible) {
        if (host::Host* h = host::currentHost()) {
            h->setCursorVisible(visible);
        }
    }
    return t.cursorCount;
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (faulted(makeCall(Op::DefWindowProcW, address(window), message, wParam, static_cast<uintptr_t>(lParam)))) {
        return 0;
    }
    if (findWindow(window) == nullptr) {
        return 0;
    }
    // Bit 29 of a key message's lParam, set while Alt is held.
    constexpr LPARAM kAltBit = 1 << 29;
    // Closing runs in steps, each sent to the window's own procedure: Alt+F4 becomes
    // WM_SYSCOMMAND, that becomes WM_CLOSE, and only its default handling destroys the window. A
    // procedure can stop the chain by handling any of these messages itself.
    switch (message) {
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_SYSKEYDOWN:
            if (wParam == VK_F4 && (lParam & kAltBit) != 0) {
                deliver(window, WM_SYSCOMMAND, SC_CLOSE, 0);  // Alt+F4
            }
            return 0;
        case WM_SYSCOMMAND:
            // The platform uses the low four bits of this wParam internally, so they are masked
            // off: 0xF063 still compares equal to SC_CLOSE, 0xF060.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                deliver(window, WM_CLOSE, 0, 0);
            }
            return 0;
        default: return 0;
    }
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) {
    if (faulted(makeCall(Op::LoadIconW, address(instance), address(name))) || instance != nullptr) {
        return nullptr;  // only the system's stock icons exist
    }
    // The name is compared by its pointer value and not read, so an ordinary string or null simply
    // matches nothing.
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
    // The arrow is the only cursor known; any other name gives null.
    return isStockResource(name, IDC_ARROW) ? reinterpret_cast<HCURSOR>(&arrowCursor) : nullptr;
}

HGDIOBJ WINAPI GetStockObject(int object) {
    if (faulted(makeCall(Op::GetStockObject, static_cast<uintptr_t>(object)))) {
        return nullptr;
    }
    // Valid indexes are 0 to 19. The returned handle points at a static object, so it stays the
    // same for every call and outlives resets.
    if (object < 0 || object >= static_cast<int>(std::size(stockObjects))) {
        return nullptr;
    }
    return &stockObjects[object];
}
