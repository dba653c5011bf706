// Visual choice and one-colour fills over Xlib, on the X11 host's connection.
#include "host/x11/x11_visual.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

namespace velmar::host::x11 {

struct X11Fill {
    GC gc = nullptr;
    bool trueColor = false;  // else the colour comes from the window's colour map
    unsigned long redMask = 0, greenMask = 0, blueMask = 0;
    Colormap colormap = 0;
    int mapEntries = 0;
    bool cellsRead = false;  // `cells` holds the colour map's cells, read when first wanted
    std::vector<XColor> cells;
    bool haveColour = false;
    bool allocated = false;  // `pixel` is a cell of ours in `colormap`
    uint32_t rgba = 0;
    unsigned long pixel = 0;
    bool foregroundSent = false;  // the GC's foreground, set through XCB, is `foreground`
    unsigned long foreground = 0;
};

namespace {

int bitsOf(unsigned long mask) { return __builtin_popcountl(mask); }

bool fineTrueColor(const Visual* visual) {
    return visual->c_class == TrueColor && bitsOf(visual->red_mask) >= 5 && bitsOf(visual->green_mask) >= 5 &&
           bitsOf(visual->blue_mask) >= 5;
}

// An 8-bit channel rounded to the nearest level of the mask's width and placed under it.
unsigned long channel(uint8_t value, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    unsigned long levels = (1ul << bitsOf(mask)) - 1;
    unsigned long scaled = (value * levels + 127) / 255;
    return (scaled << __builtin_ctzl(mask)) & mask;
}

// The cell of `fill`'s colour map nearest to `wanted`, by squared distance over the
// channels. The map's cells are read once (a frame of many colours would read them
// for each), and no more of them than one request can ask for (its header and the
// colour map take two of its units).
unsigned long nearestCell(::Display* display, X11Fill& fill, const XColor& wanted) {
    if (!fill.cellsRead) {
        fill.cellsRead = true;
        const long most = XMaxRequestSize(display) - 2;
        fill.cells.resize(static_cast<size_t>(std::clamp<long>(fill.mapEntries, 0, most > 0 ? most : 0)));
        for (size_t i = 0; i < fill.cells.size(); ++i) {
            fill.cells[i].pixel = i;
        }
        if (!fill.cells.empty()) {
            XQueryColors(display, fill.colormap, fill.cells.data(), static_cast<int>(fill.cells.size()));
        }
    }
    unsigned long best = 0;
    double bestDistance = std::numeric_limits<double>::max();
    for (const XColor& cell : fill.cells) {
        double dr = double(cell.red) - wanted.red, dg = double(cell.green) - wanted.green,
               db = double(cell.blue) - wanted.blue;
        double distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = cell.pixel;
        }
    }
    return best;
}

void freeColour(::Display* display, X11Fill& fill) {
    if (fill.allocated) {
        XFreeColors(display, fill.colormap, &fill.pixel, 1, 0);
        fill.allocated = false;
    }
    fill.haveColour = false;
}

unsigned long pixelOf(::Display* display, X11Fill& fill, uint32_t rgba) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&rgba);
    if (fill.trueColor) {
        return channel(bytes[0], fill.redMask) | channel(bytes[1], fill.greenMask) | channel(bytes[2], fill.blueMask);
    }
    if (fill.haveColour && fill.rgba == rgba) {
        return fill.pixel;
    }
    freeColour(display, fill);
    XColor wanted{};
    wanted.red = static_cast<unsigned short>(bytes[0] * 257);
    wanted.green = static_cast<unsigned short>(bytes[1] * 257);
    wanted.blue = static_cast<unsigned short>(bytes[2] * 257);
    wanted.flags = DoRed | DoGreen | DoBlue;
    XColor cell = wanted;
    if (XAllocColor(display, fill.colormap, &cell) != 0) {
        fill.pixel = cell.pixel;
        fill.allocated = true;
    } else {
        // A full colour map: the nearest colour already in it.
        fill.pixel = nearestCell(display, fill, wanted);
    }
    fill.haveColour = true;
    fill.rgba = rgba;
    return fill.pixel;
}

}  // namespace

std::string unusableScreen(::Display* display, int screen) {
    const Screen* described = ScreenOfDisplay(display, screen);
    if (described->root_visual == nullptr) {
        return "its screen lists no visual for its root window";
    }
    bool listed = false;
    for (int i = 0; i < described->ndepths && !listed; ++i) {
        const Depth& depth = described->depths[i];
        for (int v = 0; depth.depth == described->root_depth && v < depth.nvisuals; ++v) {
            listed |= &depth.visuals[v] == described->root_visual;
        }
    }
    if (!listed) {
        return "its screen lists its root window's visual under no depth " + std::to_string(described->root_depth);
    }
    int count = 0, bits = 0, pad = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
        for (int i = 0; i < count; ++i) {
            if (formats[i].depth == described->root_depth) {
                bits = formats[i].bits_per_pixel;
                pad = formats[i].scanline_pad;
            }
        }
        XFree(formats);
    }
    if (bits == 0) {
        return "it gives no pixmap format for its root window's depth " + std::to_string(described->root_depth);
    }
    // The protocol's own: images of any other shape are beyond what Xlib can draw.
    const bool knownBits = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (!knownBits || bits < described->root_depth || (pad != 8 && pad != 16 && pad != 32)) {
        return "its pixmap format for depth " + std::to_string(described->root_depth) + " has " + std::to_string(bits) +
               " bits a pixel and rows padded to " + std::to_string(pad);
    }
    const Visual* visual = described->root_visual;
    const bool mapped = visual->c_class != TrueColor && visual->c_class != DirectColor;
    if (mapped && (visual->map_entries < 1 || visual->map_entries > 1 << std::min(described->root_depth, 16))) {
        return "its root window's visual has " + std::to_string(visual->map_entries) + " colour cells at depth " +
               std::to_string(described->root_depth);
    }
    if (described->width <= 0 || described->height <= 0) {
        return "its screen measures " + std::to_string(described->width) + " x " + std::to_string(described->height) +
               " pixels";
    }
    return "";
}

Visual* chooseVisual(::Display* display, int screen) {
    Visual* chosen = DefaultVisual(display, screen);
    if (fineTrueColor(chosen)) {
        return chosen;
    }
    XVisualInfo wanted{};
    wanted.screen = screen;
    wanted.depth = DefaultDepth(display, screen);
    wanted.c_class = TrueColor;
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(display, VisualScreenMask | VisualDepthMask | VisualClassMask, &wanted, &count);
    for (int i = 0; i < count; ++i) {
        if (fineTrueColor(found[i].visual)) {
            chosen = found[i].visual;
            break;
        }
    }
    if (found != nullptr) {
        XFree(found);
    }
    return chosen;
}

unsigned long pixelValue(::Display* display, ::Window xwindow, const Visual* visual, Colormap colormap, X11Fill*& fill,
                         uint32_t rgba) {
    if (fill == nullptr) {
        fill = new (std::nothrow) X11Fill;
        if (fill == nullptr) {
            return 0;
        }
        fill->trueColor = visual->c_class == TrueColor;
        fill->redMask = visual->red_mask;
        fill->greenMask = visual->green_mask;
        fill->blueMask = visual->blue_mask;
        fill->colormap = colormap;
        fill->mapEntries = visual->map_entries;
        fill->gc = XCreateGC(display, xwindow, 0, nullptr);
    }
    return pixelOf(display, *fill, rgba);
}

bool fillWindow(::Display* display, ::Window xwindow, const Visual* visual, Colormap colormap, unsigned width,
                unsigned height, X11Fill*& fill, uint32_t rgba) {
    const unsigned long pixel = pixelValue(display, xwindow, visual, colormap, fill, rgba);
    if (fill == nullptr) {
        return false;
    }
    // Through XCB, so that the fill and the frame's round trip leave in one write.
    // The GC is used through XCB alone from here on: Xlib's cache of it stays untouched.
    xcb_connection_t* connection = XGetXCBConnection(display);
    const auto gc = static_cast<xcb_gcontext_t>(XGContextFromGC(fill->gc));
    if (!fill->foregroundSent || fill->foreground != pixel) {
        const uint32_t value = static_cast<uint32_t>(pixel);
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &value);
        fill->foregroundSent = true;
        fill->foreground = pixel;
    }
    const xcb_rectangle_t whole{0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    xcb_poly_fill_rectangle(connection, static_cast<xcb_drawable_t>(xwindow), gc, 1, &whole);
    return true;
}

void releaseFill(::Display* display, X11Fill*& fill) {
    if (fill == nullptr) {
        return;
    }
    freeColour(display, *fill);
    XFreeGC(display, fill->gc);
    delete fill;
    fill = nullptr;
}

void forgetFill(::Display* display, X11Fill*& fill) {
    if (fill == nullptr) {
        return;
    }
    if (display != nullptr) {
        XFreeGC(display, fill->gc);  // one request at most: Xlib's own memory
    }
    delete fill;
    fill = nullptr;
}

}  // namespace velmar::host::x11
