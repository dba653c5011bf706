// What the connection set-up says of the screen the X11 host uses, read with
// bounds; the visual its windows get; and one-colour frames drawn by the X
// server's own fill with that visual's pixel values. TrueColor takes values
// computed from its masks; a colour-mapped visual (PseudoColor at depth 8) takes
// a colour allocated in the screen's own colour map, which the window shares, so
// no other colour on the screen changes.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>

namespace velmar::host::x11 {

struct X11Fill;

struct VisualFacts {
    xcb_visualid_t id = 0;
    uint8_t visualClass = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    uint16_t mapEntries = 0;
    bool trueColor() const { return visualClass == XCB_VISUAL_CLASS_TRUE_COLOR; }
};

// The one screen's facts, and the server's that images need.
struct ScreenFacts {
    xcb_window_t root = 0;
    xcb_colormap_t defaultColormap = 0;
    uint16_t width = 0, height = 0;
    uint8_t depth = 0;                          // the root window's
    uint32_t blackPixel = 0, whitePixel = 0;    // in the default colour map
    VisualFacts visual;                         // chosen for windows
    bool rootVisual = true;                     // `visual` is the root window's
    uint8_t bitsPerPixel = 0, scanlinePad = 0;  // of the depth's pixmap format
    bool lsbFirst = true;                       // the image byte order
    bool lsbBitsFirst = true;                   // the bitmap bit order
    uint8_t minKeycode = 8, maxKeycode = 255;
    std::string vendor;
};

// Reads `screen` of the connection's set-up (`length` bytes at `setup`), walking
// its lists only as far as its length reaches. Empty, or why it cannot hold a
// window: a set-up cut short, no such screen, no visual listed for its root
// window, the root's depth not among the screen's depths or without a pixmap
// format of a shape the protocol knows, a colour-mapped root visual with more
// colour cells than its depth holds, or a screen of no pixels. The visual chosen
// is TrueColor at the screen's depth with at least five bits a channel where the
// server has one (the root's first), else the root's.
std::string readScreen(const void* setup, size_t length, int screen, ScreenFacts& facts);

// Fills `area` of `xwindow` (of visual `visual` with colour map `colormap`) with
// `rgba` (bytes R, G, B, A), making `fill` on first use. Queues the requests
// only: the caller flushes. False when nothing could be drawn.
bool fillWindow(xcb_connection_t* connection, xcb_window_t xwindow, const VisualFacts& visual, xcb_colormap_t colormap,
                const xcb_rectangle_t& area, X11Fill*& fill, uint32_t rgba);

// The request that fills `area` of `xwindow` with `rgba` where `fill`'s GC holds
// that colour already (the frame before was of it); false otherwise, for
// fillWindow to do it.
bool fillRequest(const X11Fill* fill, xcb_window_t xwindow, const xcb_rectangle_t& area, uint32_t rgba,
                 uint32_t (&request)[5]);

// The pixel value of `rgba` in `xwindow`'s visual, making `fill` on first use
// as fillWindow does.
uint32_t pixelValue(xcb_connection_t* connection, xcb_window_t xwindow, const VisualFacts& visual,
                    xcb_colormap_t colormap, X11Fill*& fill, uint32_t rgba);

// Frees what fillWindow acquired and sets `fill` to null; call it while the
// window still exists.
void releaseFill(xcb_connection_t* connection, X11Fill*& fill);

// Drops `fill` after the X connection was lost: nothing asked of the server.
void forgetFill(X11Fill*& fill);

}  // namespace velmar::host::x11
