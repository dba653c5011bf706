// What the rest of the stand-in needs from the window system: the host window
// behind a handle, its geometry, and a reset for a freshly installed host. The
// window system lives in window_table.cpp (windows and classes), message_queue.cpp
// (the queue and its order) and display_settings.cpp (metrics, modes, the box).
#pragma once

#include <windows.h>

#include "host/host.h"

namespace velmar::win32 {

// Forgets every class, window and queued message and puts the cursor counter
// back to 0; hosts are not called.
void resetWindowSystem();

// False for a null, unknown or destroyed window, and for one whose native window
// is gone.
bool hostWindow(HWND window, host::WindowId& id);
bool windowRect(HWND window, int& x, int& y, int& width, int& height);

// Number of live windows and registered classes, for tests and leak checks.
int liveWindowCount();
int registeredClassCount();
int cursorCounter();

// Host input waiting in the queue, and the most it holds: about a second of
// frames, from the primary display's refresh rate (60 Hz where it has none).
int queuedInputCount();
int inputQueueBound();

}  // namespace velmar::win32
