// The X11 fast path: the visual the host's windows get, and one-colour frames
// drawn by the X server's own fill with that visual's pixel values. TrueColor
// takes values computed from its masks; a colour-mapped visual (PseudoColor at
// depth 8) takes a colour allocated in the screen's own colour map, which the
// window shares, so no other colour on the screen changes. Used by the SDL host.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

struct SDL_Window;

namespace velmar::host::sdl {

struct X11Fill;

// The X11 display and window behind an SDL window; false on another video driver.
bool x11Window(SDL_Window* window, ::Display*& display, ::Window& xwindow);

// Asks SDL for the visual of the windows it creates on X11 from now on: TrueColor
// at the screen's depth with at least five bits a channel where the server has one
// (the default visual first), else the screen's default visual. A visual named in
// the environment still wins; SDL keeps its own choice if the display cannot be opened.
// Asks on `connected` where given (a connection to DISPLAY's screen), else on a
// short connection of its own.
void chooseX11Visual(::Display* connected);

// Gives a window of a colour-mapped visual the screen's colour map instead of
// SDL's private one; call it before the window is shown. TrueColor windows keep theirs.
void shareScreenColormap(SDL_Window* window);

// Fills the whole window with `rgba` (bytes R, G, B, A), making `fill` on first
// use. False, with nothing drawn, when the window is not on X11.
bool fillX11Window(SDL_Window* window, X11Fill*& fill, uint32_t rgba);

// Frees what fillX11Window acquired and sets `fill` to null; call it while the
// window still exists.
void releaseX11Fill(SDL_Window* window, X11Fill*& fill);

// Drops `fill` after the X connection was lost: frees only Xlib's own memory of it
// (through `display`, when there is one), no colour, and sets `fill` to null.
void forgetX11Fill(::Display* display, X11Fill*& fill);

}  // namespace velmar::host::sdl
