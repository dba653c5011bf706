// Faults from the X side, for the X11 host: protocol errors (reported once, never
// fatal), a lost connection (said once), and why a display cannot be opened at all.
#pragma once

#include <cstdint>
#include <string>

namespace velmar::host::x11 {

// Says the first protocol error of the process on standard error, with its
// request; later ones are dropped, and none ends anything. `error` is the
// 32 bytes of an X error as XCB gives it.
void reportProtocolError(const void* error);

// Says once for the process that the connection to the display `name` was lost.
void reportConnectionLost(const std::string& name);

// Why the X display `name` names could not be opened, from what the connection
// attempt `failure` (an xcb_connection_has_error code) and errno `cause` left,
// and the server's own refusal: refused, not authorised, no such screen... One
// line, naming the display.
std::string openFailure(const char* name, int failure, int cause, const std::string& serverReason);

}  // namespace velmar::host::x11
