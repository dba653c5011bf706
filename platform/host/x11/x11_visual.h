// The visual the X11 host's windows get, and one-colour frames drawn by the X
// server's own fill with that visual's pixel values. TrueColor takes values
// computed from its masks; a colour-mapped visual (PseudoColor at depth 8) takes
// a colour allocated in the screen's own colour map, which the window shares, so
// no other colour on the screen changes.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>

namespace velmar::host::x11 {

struct X11Fill;

// Why the connection set-up's `screen` cannot hold a window, or empty: no visual
// listed for its root window, the root's depth not among the screen's depths or
// without a pixmap format of a shape the protocol knows, a colour-mapped root
// visual with more colour cells than its depth holds, or a screen of no pixels.
std::string unusableScreen(::Display* display, int screen);

// TrueColor at the screen's depth with at least five bits a channel where the
// server has one (the default visual first), else the screen's default visual.
Visual* chooseVisual(::Display* display, int screen);

// Fills `width` x `height` of `xwindow` (of visual `visual` with colour map
// `colormap`) with `rgba` (bytes R, G, B, A), making `fill` on first use. Queues
// the requests on the connection's XCB side only: the caller flushes. False when
// nothing could be drawn.
bool fillWindow(::Display* display, ::Window xwindow, const Visual* visual, Colormap colormap, unsigned width,
                unsigned height, X11Fill*& fill, uint32_t rgba);

// The pixel value of `rgba` in `xwindow`'s visual, making `fill` on first use
// as fillWindow does.
unsigned long pixelValue(::Display* display, ::Window xwindow, const Visual* visual, Colormap colormap, X11Fill*& fill,
                         uint32_t rgba);

// Frees what fillWindow acquired and sets `fill` to null; call it while the
// window still exists.
void releaseFill(::Display* display, X11Fill*& fill);

// Drops `fill` after the X connection was lost: frees only Xlib's own memory of it
// (through `display`, when there is one), no colour, and sets `fill` to null.
void forgetFill(::Display* display, X11Fill*& fill);

}  // namespace velmar::host::x11
