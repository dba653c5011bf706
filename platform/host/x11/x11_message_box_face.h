// What the X11 host's message box shows and how it reaches the server: the
// shared software face (its caption in a band at the top when no window manager
// runs to put it in a title bar, its text and an OK button, in the fonts
// fontconfig gives, rendered by FreeType at the desktop's scale) turned into the
// pixels of the box's visual and put as images; or, where no font loads or the
// screen's pixels have a shape no image of ours takes, the same box drawn by the
// server with its core "fixed" font. Used by x11_message_box.cpp only.
#pragma once

#include <xcb/xcb.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared/message_box_face.h"
#include "host/shared/message_box_layout.h"
#include "host/x11/x11_visual.h"

namespace velmar::host::x11 {

// The scale the desktop asks text to be drawn at, from the text of the root
// window's RESOURCE_MANAGER property: its Xft.dpi over 96, bounded to [1, 8];
// 1 where it names none, or none that reads as a number.
double scaleOfResources(std::string_view resources);

// Waits until `deadlineNs` at most for the reply to `sequence`, reading the
// connection meanwhile and dropping the events that come with it (the box has
// no window yet, or has none any more). The reply, to free, or null: an error,
// the connection failed, the time ran out or `stop` was set (the reply is then
// discarded when it comes).
void* awaitReply(xcb_connection_t* connection, unsigned sequence, int64_t deadlineNs,
                 const volatile std::sig_atomic_t& stop);

// The visual the box's window takes and how its pixels are laid out in an image.
struct BoxVisual {
    xcb_visualid_t id = 0;
    uint8_t depth = 0;
    uint8_t visualClass = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    uint8_t bitsPerPixel = 0;  // of the depth's pixmap format; 0 where images of it are not ours to make
    uint8_t scanlinePad = 0;
    bool msbFirst = false;     // the server's image byte order
    bool ownColormap = false;  // a TrueColor visual other than the root's: the window needs a colour map of its own
};

// The visual the host's windows take on `screen` (see readScreen): the root's
// where it is TrueColor with five bits a channel or more, else such a TrueColor
// visual at the root's depth, else the root's own (colour-mapped: the box's
// colours are allocated in the screen's colour map).
BoxVisual boxVisualOf(const ScreenFacts& screen);

// The value of 0xRRGGBB `rgb` in a visual of channel masks (TrueColor, DirectColor),
// each channel rounded to the nearest level its mask holds.
uint32_t maskedPixel(const BoxVisual& visual, uint32_t rgb);

// Bytes a row of `width` pixels takes in an image of `visual`, padded as its format says.
uint32_t rowBytesOf(const BoxVisual& visual, int width);

// Writes `value` as one pixel of `visual` at `at`, in the server's byte order.
void storePixel(const BoxVisual& visual, uint8_t* at, uint32_t value);

// Rows of an image cut into requests of `maxRequestBytes` at most, each with its
// header: the first row and the number of rows of each. Empty where one row
// alone does not fit.
struct ImageStrip {
    int firstRow = 0, rows = 0;
};
std::vector<ImageStrip> imageStrips(uint32_t maxRequestBytes, uint32_t rowBytes, int height);

class BoxFace {
public:
    BoxFace() = default;
    ~BoxFace() { forget(); }
    BoxFace(const BoxFace&) = delete;
    BoxFace& operator=(const BoxFace&) = delete;

    // Loads the fonts, lays the box out at `scale` and prepares its colours for
    // `visual` on `screen`, waiting until `deadlineNs` at most for the server.
    void open(xcb_connection_t* connection, const ScreenFacts& screen, const BoxVisual& visual, double scale,
              const std::string& caption, const std::string& text, bool captionBand, int64_t deadlineNs,
              const volatile std::sig_atomic_t& stop);
    // In the server's pixels.
    const shared::MessageBoxLayout& layout() const { return boxLayout; }
    // The pixel value of the box's white, for its window's background.
    uint32_t background() const;
    // Queues what draws the whole box into `box`, of the visual given to open; the caller flushes.
    void draw(xcb_window_t box);
    // Frees what open and draw took on the server and here.
    void close();
    // Frees only this side's memory: the connection is lost.
    void forget();

private:
    uint32_t pixelOf(uint32_t rgb) const;
    void allocatePalette(int64_t deadlineNs, const volatile std::sig_atomic_t& stop);
    void openCoreFont(int64_t deadlineNs, const volatile std::sig_atomic_t& stop);
    void convert(const std::vector<uint32_t>& pixels);
    void putImage(xcb_window_t box);
    void drawCore(xcb_window_t box);

    struct Cell {
        uint32_t rgb = 0;  // as the server has it
        uint32_t pixel = 0;
    };

    xcb_connection_t* connection = nullptr;
    const ScreenFacts* screen = nullptr;
    BoxVisual visual;
    std::string caption, text;
    bool band = false;
    shared::SoftwareBoxFace face;
    shared::MessageBoxLayout boxLayout;
    bool core = false;           // drawn by the server with its core font
    std::vector<Cell> palette;   // colour-mapped visuals: the cells allocated
    std::vector<uint8_t> image;  // the box's pixels in the server's image layout
    uint32_t rowBytes = 0;
    xcb_gcontext_t gc = 0;
    xcb_font_t font = 0;
    int fontWidth = 6;  // the core font's advance: "fixed" is one width
};

}  // namespace velmar::host::x11
