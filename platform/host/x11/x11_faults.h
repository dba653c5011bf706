// Faults from the X side, for the X11 host and its message box: protocol errors
// (reported once, never fatal), a lost connection (a flag to act on instead of
// Xlib ending the process), and why a display cannot be opened at all.
#pragma once

#include <string>

#include <X11/Xlib.h>

namespace velmar::host::x11 {

// Process-wide: the first protocol error goes to standard error with its request,
// later ones are dropped, and none ends the process; an I/O error is written
// once per connection and left to that connection's exit handler (below). Safe
// to call more than once.
void installErrorHandlers();

// From now on a lost `display` sets `lost` instead of ending the process. Xlib
// then turns calls on it into no-ops, but only a few: its requests still fill the
// output buffer, and a call that waits for an event never returns, so after the
// loss the owner stops using it (XCloseDisplay stays safe). `lost` must outlive
// the connection.
void watchConnection(::Display* display, bool& lost);

// Whether Xlib or XCB has met the loss of `display`'s connection. Xlib (1.8.4) makes
// no more requests then, and a call that makes one writes through a null pointer.
bool connectionFailed(::Display* display);

// Why the X display `name` names (DISPLAY where null) could not be opened,
// from what the connection attempt `failure` (an xcb_connection_has_error code)
// and errno `cause` left: refused, not authorised, no such screen... One line,
// naming the display.
std::string openFailure(const char* name, int failure, int cause, const std::string& serverReason);

}  // namespace velmar::host::x11
