// The message box while it is drawn over Xlib: shown on an Xlib connection of its
// own to the host's display, so that the host itself needs no Xlib.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

namespace velmar::host::x11 {

// Shows the box on `screen` of `displayName`, opened through Xlib for the first
// box, over `ownerWindow`, and returns once it is dismissed; where the display
// cannot be opened or its connection was lost, the box goes to standard error.
void showBoxOnItsOwnConnection(const std::string& displayName, int screen, uint32_t ownerWindow,
                               const std::string& caption, const std::string& text,
                               const volatile std::sig_atomic_t& terminationPending);

// Closes the box's connection, when there is one (the host's end).
void closeBoxConnection();

}  // namespace velmar::host::x11
