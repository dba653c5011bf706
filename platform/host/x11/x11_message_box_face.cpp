// Measures and draws the message box, laid out by host/shared/message_box_layout.h:
// text in the fonts fontconfig gives for "sans-serif" (whatever the desktop's
// configuration makes of that), a caption band where no window manager runs, an
// OK button. Draws into the box only.
// libXft is loaded with the first box, so a program that never shows one maps
// neither it nor fontconfig and FreeType.
#include "host/x11/x11_message_box_face.h"

#include <X11/Xatom.h>
#include <dlfcn.h>

#include "host/shared/message_box_layout.h"
#include "host/shared/library_symbols.h"

namespace velmar::host::x11 {
namespace {

struct XftCalls {
    decltype(&XftFontOpenName) fontOpenName = nullptr;
    decltype(&XftFontClose) fontClose = nullptr;
    decltype(&XftTextExtentsUtf8) textExtentsUtf8 = nullptr;
    decltype(&XftDrawCreate) drawCreate = nullptr;
    decltype(&XftDrawDestroy) drawDestroy = nullptr;
    decltype(&XftDrawStringUtf8) drawStringUtf8 = nullptr;
    decltype(&XftColorAllocValue) colorAllocValue = nullptr;
    decltype(&XftColorFree) colorFree = nullptr;
};

using shared::bindSymbol;

// libXft's calls, loaded once and kept for the process; null where it is missing.
const XftCalls* xft() {
    static XftCalls calls;
    static const bool loaded = [] {
        void* library = dlopen("libXft.so.2", RTLD_NOW | RTLD_LOCAL);
        return library != nullptr && bindSymbol(library, "XftFontOpenName", calls.fontOpenName) &&
               bindSymbol(library, "XftFontClose", calls.fontClose) &&
               bindSymbol(library, "XftTextExtentsUtf8", calls.textExtentsUtf8) &&
               bindSymbol(library, "XftDrawCreate", calls.drawCreate) &&
               bindSymbol(library, "XftDrawDestroy", calls.drawDestroy) &&
               bindSymbol(library, "XftDrawStringUtf8", calls.drawStringUtf8) &&
               bindSymbol(library, "XftColorAllocValue", calls.colorAllocValue) &&
               bindSymbol(library, "XftColorFree", calls.colorFree);
    }();
    return loaded ? &calls : nullptr;
}

// The window a window's _NET_SUPPORTING_WM_CHECK names, or 0.
Window checkWindowOf(::Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
        named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));  // format 32 comes as longs
    }
    if (data != nullptr) {
        XFree(data);
    }
    return named;
}

// A window manager runs when the root names a check window that names itself.
bool windowManagerRuns(::Display* display, Window root) {
    Window check = checkWindowOf(display, root);
    return check != 0 && checkWindowOf(display, check) == check;
}

}  // namespace

void BoxFace::open(::Display* on, int screenNumber, const std::string& boxCaption, const std::string& boxText) {
    close();
    display = on;
    screen = screenNumber;
    caption = boxCaption;
    text = boxText;
    load(body, "sans-serif:size=10");
    load(heading, "sans-serif:size=10:weight=bold");
    allocate(ink, 0, 0, 0, BlackPixel(display, screen));
    allocate(band, 0x3300, 0x4d00, 0x8000, BlackPixel(display, screen));
    allocate(bandInk, 0xffff, 0xffff, 0xffff, WhitePixel(display, screen));

    shared::MessageBoxMetrics metrics;
    metrics.bodyAscent = body.ascent;
    metrics.bodyDescent = body.descent;
    metrics.headingAscent = heading.ascent;
    metrics.headingDescent = heading.descent;
    metrics.captionBand = !windowManagerRuns(display, RootWindow(display, screen));
    metrics.textWidth = widthOf(body, text);
    metrics.captionWidth = metrics.captionBand ? widthOf(heading, caption) : 0;
    metrics.labelWidth = widthOf(body, "OK");
    boxLayout = shared::layOutMessageBox(metrics);
}

void BoxFace::load(Font& font, const char* pattern) {
    font.xft = xft() != nullptr ? xft()->fontOpenName(display, screen, pattern) : nullptr;
    if (font.xft != nullptr) {
        font.ascent = font.xft->ascent;
        font.descent = font.xft->descent;
        return;
    }
    font.core = XLoadQueryFont(display, "fixed");
    if (font.core != nullptr) {
        font.ascent = font.core->ascent;
        font.descent = font.core->descent;
    }
}

void BoxFace::release(Font& font) {
    if (font.xft != nullptr) {
        xft()->fontClose(display, font.xft);
    }
    if (font.core != nullptr) {
        XFreeFont(display, font.core);
    }
    font = Font{};
}

void BoxFace::allocate(Colour& colour, unsigned short red, unsigned short green, unsigned short blue,
                       unsigned long fallback) {
    XRenderColor value{red, green, blue, 0xffff};
    if (xft() != nullptr) {
        colour.allocated = xft()->colorAllocValue(display, DefaultVisual(display, screen),
                                                  DefaultColormap(display, screen), &value, &colour.xft) != 0;
    } else {
        XColor wanted{};
        wanted.red = red;
        wanted.green = green;
        wanted.blue = blue;
        colour.allocated = XAllocColor(display, DefaultColormap(display, screen), &wanted) != 0;
        colour.xft.pixel = wanted.pixel;
    }
    if (!colour.allocated) {
        colour.xft.pixel = fallback;
    }
    colour.xft.color = value;
}

int BoxFace::widthOf(const Font& font, const std::string& line) const {
    const int length = static_cast<int>(line.size());
    if (font.xft != nullptr) {
        XGlyphInfo extents{};
        xft()->textExtentsUtf8(display, font.xft, reinterpret_cast<const FcChar8*>(line.data()), length, &extents);
        return extents.xOff;
    }
    return font.core != nullptr ? XTextWidth(font.core, line.data(), length) : 8 * length;
}

void BoxFace::drawLine(Window box, const Font& font, const Colour& colour, int x, int y, const std::string& line) {
    const int length = static_cast<int>(line.size());
    if (font.xft != nullptr && xftDraw != nullptr) {
        xft()->drawStringUtf8(xftDraw, &colour.xft, font.xft, x, y, reinterpret_cast<const FcChar8*>(line.data()),
                              length);
        return;
    }
    // The core font draws bytes: the program's texts are ASCII.
    XSetForeground(display, gc, colour.xft.pixel);
    if (font.core != nullptr) {
        XSetFont(display, gc, font.core->fid);
    }
    XDrawString(display, box, gc, x, y, line.data(), length);
}

void BoxFace::draw(Window box) {
    if (gc == nullptr) {
        gc = XCreateGC(display, box, 0, nullptr);
    }
    if (xftDraw == nullptr && (body.xft != nullptr || heading.xft != nullptr)) {
        xftDraw = xft()->drawCreate(display, box, DefaultVisual(display, screen), DefaultColormap(display, screen));
    }
    const shared::MessageBoxLayout& l = boxLayout;
    XClearWindow(display, box);
    if (l.captionHeight > 0) {
        XSetForeground(display, gc, band.xft.pixel);
        XFillRectangle(display, box, gc, 0, 0, static_cast<unsigned>(l.width), static_cast<unsigned>(l.captionHeight));
        drawLine(box, heading, bandInk, l.captionX, l.captionY, caption);
    }
    drawLine(box, body, ink, l.textX, l.textY, text);
    XSetForeground(display, gc, ink.xft.pixel);
    XDrawRectangle(display, box, gc, l.buttonX, l.buttonY, static_cast<unsigned>(l.buttonWidth),
                   static_cast<unsigned>(l.buttonHeight));
    drawLine(box, body, ink, l.labelX, l.labelY, "OK");
    XFlush(display);
}

void BoxFace::close() {
    if (display == nullptr) {
        return;
    }
    if (xftDraw != nullptr) {
        xft()->drawDestroy(xftDraw);
        xftDraw = nullptr;
    }
    if (gc != nullptr) {
        XFreeGC(display, gc);
        gc = nullptr;
    }
    for (Colour* colour : {&ink, &band, &bandInk}) {
        if (colour->allocated && xft() != nullptr) {
            xft()->colorFree(display, DefaultVisual(display, screen), DefaultColormap(display, screen), &colour->xft);
        } else if (colour->allocated) {
            XFreeColors(display, DefaultColormap(display, screen), &colour->xft.pixel, 1, 0);
        }
        *colour = Colour{};
    }
    release(body);
    release(heading);
    display = nullptr;
}

}  // namespace velmar::host::x11
