// What the rest of the stand-in needs from the window system: the host window
// behind a handle, its geometry, and a reset for a freshly installed host. The
// window system lives in window_table.cpp (windows and classes), message_queue.cpp
// (the queue and its order) and display_settings.cpp (metrics, modes, the box).
#pragma once

#include <windows.h>

#include <cstdint>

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

// The clock the queue times the taking of messages on, in nanoseconds, for
// tests to hand in a virtual one; null, as at the start, is the steady clock.
// Setting it forgets the rate measured; installHost leaves it as it is.
class QueueClock {
public:
    virtual int64_t nowNs() = 0;

protected:
    ~QueueClock() = default;
};
void setQueueClock(QueueClock* clock);

// Host input waiting in the queue; the bound it is kept to, half a second of
// messages at the rate the loop takes them (the primary display's refresh until
// that rate is measured; 60 Hz where it has none); and the most it holds before
// its next trim: the bound, or past it what the last trim had to keep (every
// key's last input and newest press) and a quarter of the bound more, never
// more than kMaxQueuedInput.
int queuedInputCount();
int inputQueueBound();
int inputQueueLimit();
constexpr int kMaxQueuedInput = 1024;

}  // namespace velmar::win32
