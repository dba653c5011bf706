// The Wayland host's message box: a toplevel of its own, parented to the
// program's window where there is one and mapped once that window has been
// painted, showing the caption, the text and an OK button (the shared software
// face). Return, Escape, a click on OK and the compositor's close dismiss it.
#pragma once

#include <csignal>
#include <string>

namespace velmar::host::wayland {

class Connection;
class Toplevel;

// Shows the box and returns once it is dismissed, a termination signal comes
// (the flag is left set for the host to report) or the connection is lost.
// False (with `error`) when no box could be shown at all.
bool showMessageBox(Connection& connection, const Toplevel* owner, const std::string& caption, const std::string& text,
                    const volatile std::sig_atomic_t& stop, std::string& error);

}  // namespace velmar::host::wayland
