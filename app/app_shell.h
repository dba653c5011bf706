// The application object: the main window and its message routing, the key
// table, the renderer and the main loop. Built in two phases: start acquires,
// stop releases whatever exists (also after a failed start).
#pragma once

#include <windows.h>

class KeyStateTable;
class FrameRenderer;

class AppShell {
public:
    AppShell();
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // True when the window, the key table and the renderer are all up.
    bool start();
    // Runs until a quit message arrives or a frame asks to stop; never waits for messages.
    void runLoop();
    void stop();

    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    bool tick();
    // Leaves the window's width and height in the two integers.
    void openWindow(int& screenWidth, int& screenHeight);
    void closeWindow();

    LPCWSTR appName;
    HINSTANCE instance;
    HWND window;
    KeyStateTable* keys;
    FrameRenderer* renderer;
};

// The shell receiving the main window's messages: set from the start of
// openWindow to the end of closeWindow, null otherwise.
extern AppShell* activeShell;

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
