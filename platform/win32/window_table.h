// Inside the window system: the table of windows that the message queue and the
// display settings share with the window calls. Seen only by platform/win32.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "host/calls.h"
#include "host/host.h"

namespace velmar::win32 {

struct WindowRecord {
    std::wstring className;
    std::wstring title;
    WNDPROC proc = nullptr;
    host::WindowId hostId = 0;  // 0 once the native window is gone
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool destroying = false;
};

WindowRecord* findWindow(HWND window);
// The window mirrored by host window `id`; null when none is.
HWND windowOfHost(host::WindowId id);
// Windows not being destroyed whose native window is still there, oldest first.
std::vector<HWND> liveWindows();

// Calls the window's procedure at once; 0 for an unknown window.
LRESULT deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Destroys `window` the platform's way (WM_DESTROY, WM_NCDESTROY, its queued
// messages dropped) without a call record; the host is asked to destroy the
// native window only while it is still there. False for an unknown window or one
// already being destroyed.
bool destroyWindowNow(HWND window);

// The native window behind `window` is gone: nothing more is asked of the host
// for it, and the window counts as destroyed for the rest of the stand-in.
void forgetNativeWindow(HWND window);

inline bool faulted(const host::Call& call) { return FAILED(host::intercept(call)); }

}  // namespace velmar::win32
