// Inside the window system: what the window calls and the display settings need
// from the thread's message queue. Seen only by platform/win32.
#pragma once

#include <windows.h>

namespace velmar::win32 {

// Forgets every queued and pending message, the armed quit, the rate messages
// were taken at and the input bound.
void resetMessageQueue();

// Drops every posted and input message for `window`.
void forgetMessagesOf(HWND window);

// The primary display's mode may have changed: the rate messages are taken at is
// measured afresh, the new refresh standing in for it until then, and input past
// a lower bound is dropped as the queue drops it.
void followDisplayChange();

}  // namespace velmar::win32
