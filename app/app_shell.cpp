// The application shell: start-up, the main loop, the main window and its
// message routing, and shut-down.
#include "app/app_shell.h"

#include <climits>
#include <new>

#include "app/key_state_table.h"
#include "config/build_settings.h"
#include "render/frame_renderer.h"

// Runs one window from opening to closing. start opens the window and then creates the key table
// and the renderer; runLoop alternates between the message queue and tick; stop releases the three
// in reverse order. Windows calls the free function mainWindowProc, which finds the object through
// this pointer, so it has to be set before the window is created and outlive it. Key messages only
// update the table, and tick reads it once a pass, so input affects the program between frames.
AppShell* activeShell = nullptr;

namespace {
constexpr WPARAM kEscape = 27;

// The table's key code: wParam itself, or past the table when it does not fit.
unsigned keyCode(WPARAM wParam) { return wParam <= UINT_MAX ? static_cast<unsigned>(wParam) : UINT_MAX; }
}  // namespace

AppShell::AppShell() : keys(nullptr), renderer(nullptr) {}

AppShell::~AppShell() {}

bool AppShell::start() {
    int screenWidth = 0;
    int screenHeight = 0;
    openWindow(screenWidth, screenHeight);

    keys = new (std::nothrow) KeyStateTable;
    if (keys == nullptr) {
        return false;
    }
    // The table's constructor leaves its entries unset, so this has to come before the first
    // isDown.
    keys->clear();

    renderer = new (std::nothrow) FrameRenderer;
    if (renderer == nullptr) {
        return false;
    }
    return renderer->start(screenWidth, screenHeight, window);
}

void AppShell::runLoop() {
    MSG msg{};
    bool done = false;
    while (!done) {
        // At most one message a pass; the frame's present paces the loop.
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // With an empty queue msg still holds the previous message; it starts zeroed, so passes
        // before the first message do not read as a quit.
        if (msg.message == WM_QUIT) {
            done = true;
        } else if (!tick()) {
            done = true;
        }
    }
}

bool AppShell::tick() {
    if (keys->isDown(kEscape)) {
        return false;
    }
    if (!renderer->tick()) {
        return false;
    }
    return true;
}

void AppShell::stop() {
    // The renderer was started on the window's handle, so it goes before the window. The null
    // checks let a start that failed half-way be undone here too.
    if (renderer != nullptr) {
        renderer->stop();
        delete renderer;
        renderer = nullptr;
    }
    if (keys != nullptr) {
        delete keys;
        keys = nullptr;
    }
    closeWindow();
}

void AppShell::openWindow(int& screenWidth, int& screenHeight) {
    // Window creation already sends messages through mainWindowProc.
    activeShell = this;
    instance = GetModuleHandleW(nullptr);
    appName = L"Velmar";

    WNDCLASSEXW wc;
    wc.cbSize = sizeof(WNDCLASSEXW);
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    wc.lpfnWndProc = mainWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(nullptr, IDI_WINLOGO);
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = appName;
    RegisterClassExW(&wc);

    screenWidth = GetSystemMetrics(SM_CXSCREEN);
    screenHeight = GetSystemMetrics(SM_CYSCREEN);

    int x = 0;
    int y = 0;
    if (kFullScreen) {
        DEVMODEW dmScreenSettings{};
        dmScreenSettings.dmSize = sizeof(dmScreenSettings);
        dmScreenSettings.dmPelsWidth = static_cast<DWORD>(screenWidth);
        dmScreenSettings.dmPelsHeight = static_cast<DWORD>(screenHeight);
        dmScreenSettings.dmBitsPerPel = 32;
        dmScreenSettings.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
        ChangeDisplaySettingsW(&dmScreenSettings, CDS_FULLSCREEN);
    } else {
        // The caller passes these on to the renderer, so they must end up as the window's size,
        // not the screen's.
        screenWidth = kWindowedWidth;
        screenHeight = kWindowedHeight;
        // Centres the window: on a 1920 x 1080 screen x is (1920 - 800) / 2 = 560 and y is (1080 -
        // 600) / 2 = 240.
        x = (GetSystemMetrics(SM_CXSCREEN) - screenWidth) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - screenHeight) / 2;
    }

    window = CreateWindowExW(WS_EX_APPWINDOW, appName, appName, WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_POPUP, x, y,
                             screenWidth, screenHeight, nullptr, nullptr, instance, nullptr);

    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    // ShowCursor moves a display counter up or down, so this call is balanced by exactly one
    // ShowCursor(TRUE) in closeWindow.
    ShowCursor(FALSE);
}

void AppShell::closeWindow() {
    ShowCursor(TRUE);
    if (kFullScreen) {
        ChangeDisplaySettingsW(nullptr, 0);
    }
    // Sends its messages before it returns, and those other than WM_DESTROY pass through
    // activeShell, which is why that pointer is cleared last.
    DestroyWindow(window);
    window = nullptr;
    // A class cannot be unregistered while a window of it exists, hence after DestroyWindow.
    UnregisterClassW(appName, instance);
    instance = nullptr;
    activeShell = nullptr;
}

LRESULT AppShell::handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // Auto-repeat sends this again while a key is held; marking an entry twice changes
        // nothing.
        case WM_KEYDOWN: keys->markDown(keyCode(wParam)); return 0;
        case WM_KEYUP: keys->markUp(keyCode(wParam)); return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
        case WM_CLOSE:
            // Closing does not destroy the window: the loop ends on the quit
            // message and stop destroys it.
            PostQuitMessage(0);
            return 0;
        default: return activeShell->handleMessage(window, message, wParam, lParam);
    }
}
