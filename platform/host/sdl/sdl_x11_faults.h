// Faults from the X side, for the SDL host and its message box: protocol errors
// (reported once, never fatal), a lost connection (a flag to act on instead of
// Xlib ending the process), a window destroyed by another client, and why a
// display cannot be opened at all.
#pragma once

#include <string>

#include <SDL2/SDL_events.h>
#include <X11/Xlib.h>

namespace velmar::host::sdl {

// Process-wide: the first protocol error goes to standard error with its request,
// later ones are dropped, and none ends the process; an I/O error is written
// once per connection and left to that connection's exit handler (below). Safe
// to call more than once.
void installX11ErrorHandlers();

// From now on a lost `display` sets `lost` instead of ending the process. Xlib
// then turns calls on it into no-ops, but only a few: its requests still fill the
// output buffer, and a call that waits for an event never returns, so after the
// loss the owner stops using it (XCloseDisplay stays safe). `lost` must outlive
// the connection.
void watchX11Connection(::Display* display, bool& lost);

// Spans an SDL call that waits for an X event in XIfEvent with no limit. After
// a loss that wait never returns (Xlib reads nothing and loops at full speed) and
// nothing leads back out of SDL to an orderly end: a connection lost while one
// lives ends the process at once, with status 0 (the display is gone, as when the
// program ends on its own after a loss) and one line on standard error. Nests.
class X11UnboundedWait {
public:
    X11UnboundedWait();
    ~X11UnboundedWait();
    X11UnboundedWait(const X11UnboundedWait&) = delete;
    X11UnboundedWait& operator=(const X11UnboundedWait&) = delete;
};

// The X window a DestroyNotify carried by SDL's window-manager event names, or 0
// for any other event.
unsigned long x11WindowDestroyed(const SDL_Event& event);

// Why the X display that DISPLAY names cannot be opened, or "" when it can.
std::string x11OpenFailure();

}  // namespace velmar::host::sdl
