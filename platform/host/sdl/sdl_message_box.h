// The SDL host's message box: a small X11 dialog of our own, over its owner,
// holding the keyboard focus, dismissed by Return, Escape, Space, a click on OK
// or a close request. A termination signal while it is up dismisses it too, and
// so does the box destroyed by another client or its connection lost, so the
// program goes on to its normal shutdown.
#pragma once

#include <csignal>
#include <string>

namespace velmar::host::sdl {

// False when no box could be shown (no X display); `error` then says why.
bool showX11MessageBox(unsigned long ownerWindow, const std::string& caption, const std::string& text,
                       const volatile std::sig_atomic_t& terminationPending, std::string& error);

}  // namespace velmar::host::sdl
