// The X11 host's message box: a small dialog of our own, over its owner,
// holding the keyboard focus, dismissed by Return, Escape, Space, a click on OK
// or a close request. A termination signal while it is up dismisses it too, and
// so does the box destroyed by another client or its connection lost, so the
// program goes on to its normal shutdown.
#pragma once

#include <csignal>
#include <string>

struct _XDisplay;

namespace velmar::host::x11 {

// Shows the box on `screen` of `display`, the host's connection, whose loss
// sets `lost` (watched by the host), and returns once it is dismissed. Events
// for other windows that arrive meanwhile are dropped: the program ends after
// the box.
void showMessageBox(_XDisplay* display, int screen, const bool& lost, unsigned long ownerWindow,
                    const std::string& caption, const std::string& text,
                    const volatile std::sig_atomic_t& terminationPending);

}  // namespace velmar::host::x11
