// What the X11 host's message box shows: its caption (in a band at the top when no
// window manager runs to put it in a title bar), its text and an OK button, in the
// desktop's fonts through Xft and fontconfig, or the core "fixed" font where none
// of those loads. Used by x11_message_box.cpp only.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xft/Xft.h>

#include <string>

#include "host/shared/message_box_layout.h"

namespace velmar::host::x11 {

class BoxFace {
public:
    BoxFace() = default;
    ~BoxFace() { close(); }
    BoxFace(const BoxFace&) = delete;
    BoxFace& operator=(const BoxFace&) = delete;

    // Loads the fonts and colours for `screen` of `display` and lays the box out.
    void open(::Display* display, int screen, const std::string& caption, const std::string& text);
    // Its captionHeight is 0 when a window manager shows the caption.
    const shared::MessageBoxLayout& layout() const { return boxLayout; }
    // Draws everything into `box`, a window of the screen's default visual.
    void draw(Window box);
    // Frees what open and draw took; the display stays open.
    void close();

private:
    struct Font {
        XftFont* xft = nullptr;
        XFontStruct* core = nullptr;  // only where no Xft font loads
        int ascent = 11, descent = 2;
    };
    struct Colour {
        XftColor xft{};
        bool allocated = false;
    };
    void load(Font& font, const char* pattern);
    void release(Font& font);
    // Falls back to `fallback` (black or white) where the colour map is full.
    void allocate(Colour& colour, unsigned short red, unsigned short green, unsigned short blue,
                  unsigned long fallback);
    int widthOf(const Font& font, const std::string& line) const;
    void drawLine(Window box, const Font& font, const Colour& colour, int x, int y, const std::string& line);

    ::Display* display = nullptr;
    int screen = 0;
    std::string caption, text;
    Font body, heading;
    Colour ink, band, bandInk;
    GC gc = nullptr;
    XftDraw* xftDraw = nullptr;
    shared::MessageBoxLayout boxLayout;
};

}  // namespace velmar::host::x11
