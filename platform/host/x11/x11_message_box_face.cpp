// The box's pixels for the X server: drawn once by the software face when the
// box opens, turned into the visual's pixel values (its channel masks, or the
// nearest of a few cells allocated in the screen's colour map) and laid out as
// a ZPixmap of the depth's pixmap format in the server's byte order, then put
// in strips that each fit in one request. The core-font box is drawn by the
// server with rectangles and ImageText8.
#include "host/x11/x11_message_box_face.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>

#include "host/shared/limits.h"
#include "host/shared/monotonic_clock.h"

namespace velmar::host::x11 {
namespace {

using shared::boxBand;
using shared::boxBlack;
using shared::boxWhite;

constexpr uint32_t putImageHeader = 24;  // bytes of a PutImage request before its data
// The bound is 16,777,216 pixels. open() turns to the core font above it, which keeps the 32-bit
// buffer the face draws into at 64 MiB or less.
constexpr uint32_t mostBoxPixels = 4096 * 4096;

// The carriage return counts as a blank because scaleOfResources cuts lines at '\n' alone, so a
// line ended by "\r\n" still reads.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The dpi of one line "Xft.dpi: VALUE" (blanks allowed around the colon and
// after the value), a plain decimal number above 0; false for any other line.
bool dpiOfLine(std::string_view line, double& dpi) {
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < line.size() && blank(line[i])) {
            ++i;
        }
    };
    skipBlanks();
    constexpr std::string_view name = "Xft.dpi";
    if (line.substr(i, name.size()) != name) {
        return false;
    }
    i += name.size();
    skipBlanks();
    // The colon has to follow the name, blanks aside, so a longer name that merely starts with
    // "Xft.dpi" is turned away here.
    if (i >= line.size() || line[i] != ':') {
        return false;
    }
    ++i;
    skipBlanks();
    double value = 0;
    int digits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
        // Clamping at each digit keeps a very long run of digits from growing to infinity.
        value = std::min(value * 10 + (line[i] - '0'), 1e6);  // past any bound: only clamped
    }
    if (i < line.size() && line[i] == '.') {
        double unit = 0.1;
        // Digits on both sides of the point add to one count, so "96." and ".5" are numbers and a
        // lone "." is not.
        for (++i; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits, unit /= 10) {
            value += (line[i] - '0') * unit;
        }
    }
    skipBlanks();
    // The whole line must be used up: "96 " passes and "96dpi" does not. On any false return `dpi`
    // keeps what it held.
    if (digits == 0 || i != line.size() || value <= 0) {
        return false;
    }
    dpi = value;
    return true;
}

int bitsOf(uint32_t mask) { return __builtin_popcount(mask); }

// An 8-bit channel rounded to the nearest level of the mask's width and placed under it.
uint32_t channel(uint32_t value, uint32_t mask) {
    // __builtin_ctz is undefined for 0, so an absent channel has to leave before the shift.
    if (mask == 0) {
        return 0;
    }
    const uint64_t levels = (uint64_t{1} << bitsOf(mask)) - 1;
    // Adding 127 before dividing by 255 rounds to the nearest level. With the five-bit mask 0xf800
    // there are 31 steps: 128 gives (128 * 31 + 127) / 255 = 16, placed as 16 << 11 = 0x8000.
    const uint64_t scaled = (value * levels + 127) / 255;
    return static_cast<uint32_t>(scaled << __builtin_ctz(mask)) & mask;
}

// Blends each channel by quarters, the 2 rounding to nearest, and sets the top byte to 0xff. From
// a channel of 255 towards 0, part 1 gives (255 * 3 + 0 + 2) / 4 = 191.
uint32_t mix(uint32_t from, uint32_t to, unsigned part) {  // part of 4
    uint32_t out = 0xff000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t a = from >> shift & 0xff, b = to >> shift & 0xff;
        out |= ((a * (4 - part) + b * part + 2) / 4) << shift;
    }
    return out;
}

// The sum of the squared channel differences, with the top byte ignored. It is only compared, so
// no root is taken; its largest value, 3 * 255 * 255 = 195075, fits easily.
uint32_t distance(uint32_t a, uint32_t b) {
    uint32_t sum = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>(a >> shift & 0xff) - static_cast<int>(b >> shift & 0xff);
        sum += static_cast<uint32_t>(d * d);
    }
    return sum;
}

// Takes only events xcb has already read and does not read the socket itself. The count bounds the
// loop, so it returns whatever the queue holds.
void dropQueuedEvents(xcb_connection_t* connection) {
    for (int i = 0; i < 65536; ++i) {
        xcb_generic_event_t* event = xcb_poll_for_queued_event(connection);
        if (event == nullptr) {
            return;
        }
        std::free(event);
    }
}

}  // namespace

double scaleOfResources(std::string_view resources) {
    double dpi = 0;
    for (size_t start = 0; start < resources.size();) {
        size_t end = resources.find('\n', start);
        // A last line without a newline runs to the end of the text; `start` then passes the size
        // and ends the loop.
        end = end == std::string_view::npos ? resources.size() : end;
        double value = 0;
        if (dpiOfLine(resources.substr(start, end - start), value)) {
            dpi = value;  // the last one, as a resource database keeps it
        }
        start = end + 1;
    }
    // 144 dpi gives 1.5, while 72 gives 0.75 and is raised to 1. A malformed line leaves an
    // earlier good one standing, and no good line at all leaves 0, which means a scale of 1.
    return dpi > 0 ? std::clamp(dpi / 96.0, 1.0, 8.0) : 1.0;
}

// Neither this loop nor xcb_poll_for_reply flushes, so the caller must have flushed the request or
// the wait runs out. The reply is looked for before the deadline and `stop`, so one that has
// already arrived is still handed over.
void* awaitReply(xcb_connection_t* connection, unsigned sequence, int64_t deadlineNs,
                 const volatile std::sig_atomic_t& stop) {
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* failure = nullptr;
        // Nonzero means the request is settled, by a reply, an error or a failed connection. In
        // the last two cases `reply` stays null, which is what the caller gets.
        if (xcb_poll_for_reply(connection, sequence, &reply, &failure) != 0) {
            std::free(failure);
            return reply;
        }
        dropQueuedEvents(connection);  // what one read brought: a flood cannot grow the queue
        // Each sleep is capped at one step, so a `stop` set just before poll() is entered is
        // noticed after that step and not only at the deadline.
        const int left =
            std::min(shared::pollTimeoutMs(deadlineNs), static_cast<int>(shared::limits::boxStepNs / shared::nsPerMs));
        if (xcb_connection_has_error(connection) != 0 || left <= 0 || stop != 0) {
            // Tells xcb to free the reply if it still comes, since nobody will ask for this
            // sequence again.
            xcb_discard_reply(connection, sequence);
            return nullptr;
        }
        pollfd waiting{xcb_get_file_descriptor(connection), POLLIN, 0};
        // The result is not needed: input, a timeout and an interrupting signal all lead to
        // another round, which checks everything afresh.
        poll(&waiting, 1, left);
    }
}

BoxVisual boxVisualOf(const ScreenFacts& screen) {
    BoxVisual chosen;
    chosen.id = screen.visual.id;
    chosen.depth = screen.depth;
    chosen.visualClass = screen.visual.visualClass;
    chosen.redMask = screen.visual.redMask;
    chosen.greenMask = screen.visual.greenMask;
    chosen.blueMask = screen.visual.blueMask;
    chosen.ownColormap = !screen.rootVisual;
    chosen.msbFirst = !screen.lsbFirst;
    // Images of whole bytes a pixel only; the rest is drawn by the server's core font.
    const uint8_t bits = screen.bitsPerPixel;
    // For any other size bitsPerPixel stays 0, and open() reads that as a call for the core font.
    if (bits == 8 || bits == 16 || bits == 24 || bits == 32) {
        chosen.bitsPerPixel = bits;
        chosen.scanlinePad = screen.scanlinePad;
    }
    return chosen;
}

uint32_t maskedPixel(const BoxVisual& visual, uint32_t rgb) {
    return channel(rgb >> 16 & 0xff, visual.redMask) | channel(rgb >> 8 & 0xff, visual.greenMask) |
           channel(rgb & 0xff, visual.blueMask);
}

uint32_t rowBytesOf(const BoxVisual& visual, int width) {
    const uint64_t pad = visual.scanlinePad;
    const uint64_t bits = uint64_t{visual.bitsPerPixel} * static_cast<uint64_t>(std::max(width, 0));
    // Rounds the row up to a whole number of pad units: 5 pixels of 24 bits are 120 bits, padded
    // to 128 with a pad of 32, so 16 bytes. A pad of 0 gives 0, for which imageStrips returns no
    // strips.
    return pad == 0 ? 0 : static_cast<uint32_t>((bits + pad - 1) / pad * pad / 8);
}

void storePixel(const BoxVisual& visual, uint8_t* at, uint32_t value) {
    const int bytes = visual.bitsPerPixel / 8;
    for (int i = 0; i < bytes; ++i) {
        // The 16-bit value 0x8410 is stored as 84 10 when the most significant byte goes first,
        // and as 10 84 otherwise.
        const int shift = 8 * (visual.msbFirst ? bytes - 1 - i : i);
        at[i] = static_cast<uint8_t>(value >> shift);
    }
}

std::vector<ImageStrip> imageStrips(uint32_t maxRequestBytes, uint32_t rowBytes, int height) {
    std::vector<ImageStrip> strips;
    if (rowBytes == 0 || maxRequestBytes <= putImageHeader) {
        return strips;
    }
    // The request is padded to four bytes after its data.
    auto fits = [&](uint64_t rows) { return putImageHeader + (rows * rowBytes + 3) / 4 * 4 <= maxRequestBytes; };
    // A request's height field has 16 bits, hence 65535. With a limit of 262140 bytes and rows of
    // 4000, (262140 - 24) / 4000 gives 65 rows, so a height of 200 is cut into strips of 65, 65,
    // 65 and 5.
    uint64_t most = std::min<uint64_t>((maxRequestBytes - putImageHeader) / rowBytes, 65535);
    // Padding can push the data over a limit that is not a multiple of four, so rows are dropped
    // until the request fits.
    while (most > 0 && !fits(most)) {
        --most;
    }
    if (most == 0) {
        return strips;
    }
    for (int row = 0; row < height; row += static_cast<int>(most)) {
        strips.push_back({row, std::min(static_cast<int>(most), height - row)});
    }
    return strips;
}

void BoxFace::open(xcb_connection_t* on, const ScreenFacts& of, const BoxVisual& with, double scale,
                   const std::string& boxCaption, const std::string& boxText, bool captionBand, int64_t deadlineNs,
                   const volatile std::sig_atomic_t& stop) {
    // This clears local state only and frees nothing on the server, so a face that is still open
    // has to be closed before it is opened again.
    forget();
    connection = on;
    // Only the address is kept: the ScreenFacts must outlive the face's use, as pixelOf and
    // close() read it later.
    screen = &of;
    visual = with;
    caption = boxCaption;
    text = boxText;
    band = captionBand;
    face.open(caption, text, captionBand);
    core = !face.fontsLoaded() || visual.bitsPerPixel == 0;
    // The setup gives the length in units of four bytes.
    const uint32_t maxRequestBytes = 4 * uint32_t{xcb_get_setup(connection)->maximum_request_length};
    if (!core) {
        boxLayout = face.scaledLayout(scale);
        rowBytes = rowBytesOf(visual, boxLayout.width);
        // An image that is too large, or one whose single row does not fit in a request, also goes
        // to the core font. putImage later computes the same strips, so it has at least one to
        // send.
        core = static_cast<uint64_t>(boxLayout.width) * static_cast<uint64_t>(boxLayout.height) > mostBoxPixels ||
               imageStrips(maxRequestBytes, rowBytes, boxLayout.height).empty();
    }
    const bool mapped =
        visual.visualClass != XCB_VISUAL_CLASS_TRUE_COLOR && visual.visualClass != XCB_VISUAL_CLASS_DIRECT_COLOR;
    // The palette has to be there before either branch goes on: convert() looks colours up in it
    // at once, and drawCore at each draw.
    if (mapped) {
        allocatePalette(deadlineNs, stop);
    }
    if (core) {
        // Replaces any layout made above with one measured in the core font, to which `scale` is
        // not applied.
        openCoreFont(deadlineNs, stop);
    } else {
        std::vector<uint32_t> pixels(static_cast<size_t>(boxLayout.width) * static_cast<size_t>(boxLayout.height));
        face.draw(pixels.data(), scale);
        convert(pixels);
    }
    face.close();  // drawn once: the fonts are not needed again
}

uint32_t BoxFace::background() const { return pixelOf(boxWhite); }

// Uses the nearest allocated cell if there is one, otherwise the channel masks. A colour-mapped
// visual for which no cell was granted falls back to the screen's own white or black, whichever is
// nearer.
uint32_t BoxFace::pixelOf(uint32_t rgb) const {
    if (palette.empty()) {
        if (visual.visualClass == XCB_VISUAL_CLASS_TRUE_COLOR || visual.visualClass == XCB_VISUAL_CLASS_DIRECT_COLOR) {
            return maskedPixel(visual, rgb);
        }
        return distance(rgb, boxWhite) < distance(rgb, boxBlack) ? screen->whitePixel : screen->blackPixel;
    }
    const Cell* best = &palette.front();
    for (const Cell& cell : palette) {
        // The strict comparison keeps the earlier cell when two are equally near.
        best = distance(cell.rgb, rgb) < distance(best->rgb, rgb) ? &cell : best;
    }
    return best->pixel;
}

void BoxFace::allocatePalette(int64_t deadlineNs, const volatile std::sig_atomic_t& stop) {
    // What the face draws: white, black and the band, and its text's edges between them.
    const uint32_t wanted[] = {boxWhite,
                               boxBlack,
                               boxBand,
                               mix(boxWhite, boxBlack, 1),
                               mix(boxWhite, boxBlack, 2),
                               mix(boxWhite, boxBlack, 3),
                               mix(boxBand, boxWhite, 1),
                               mix(boxBand, boxWhite, 2),
                               mix(boxBand, boxWhite, 3)};
    xcb_alloc_color_cookie_t cookies[std::size(wanted)];
    for (size_t i = 0; i < std::size(wanted); ++i) {
        // X colour levels have 16 bits; multiplying by 257 repeats the byte, so 0xff becomes
        // 0xffff and 0xbf becomes 0xbfbf.
        auto level = [&](int shift) { return static_cast<uint16_t>((wanted[i] >> shift & 0xff) * 257); };
        cookies[i] = xcb_alloc_color(connection, screen->defaultColormap, level(16), level(8), level(0));
    }
    // All requests go out together before the first wait, so the replies cost about one round trip
    // instead of one for each colour.
    xcb_flush(connection);
    for (const xcb_alloc_color_cookie_t& cookie : cookies) {
        auto* reply = static_cast<xcb_alloc_color_reply_t*>(awaitReply(connection, cookie.sequence, deadlineNs, stop));
        // A colour that was refused or not answered in time is left out, and pixelOf then picks
        // the nearest of the rest. The same pixel granted twice is listed twice, so close() gives
        // back each grant.
        if (reply != nullptr) {
            palette.push_back({0xff000000u | uint32_t{reply->red} >> 8 << 16 | uint32_t{reply->green} >> 8 << 8 |
                                   uint32_t{reply->blue} >> 8,
                               reply->pixel});
            std::free(reply);
        }
    }
}

void BoxFace::openCoreFont(int64_t deadlineNs, const volatile std::sig_atomic_t& stop) {
    font = xcb_generate_id(connection);
    constexpr std::string_view name = "fixed";
    // The result is not checked here: if the font does not open, the query below fails too and its
    // reply is null. The default metrics and a width of 6 then serve.
    xcb_open_font(connection, font, static_cast<uint16_t>(name.size()), name.data());
    const xcb_query_font_cookie_t cookie = xcb_query_font(connection, font);
    xcb_flush(connection);
    shared::MessageBoxMetrics metrics;
    if (auto* reply = static_cast<xcb_query_font_reply_t*>(awaitReply(connection, cookie.sequence, deadlineNs, stop))) {
        fontWidth = std::clamp<int>(reply->max_bounds.character_width, 1, 64);
        metrics.bodyAscent = metrics.headingAscent = std::clamp<int>(reply->font_ascent, 1, 64);
        metrics.bodyDescent = metrics.headingDescent = std::clamp<int>(reply->font_descent, 0, 64);
        std::free(reply);
    }
    auto widthOf = [&](const std::string& line) {
        // ImageText8 carries its length in one byte, so drawCore cuts a line at 255 characters;
        // measuring with the same cut keeps the layout in step with what is drawn.
        return fontWidth * static_cast<int>(std::min<size_t>(line.size(), 255));
    };
    metrics.textWidth = widthOf(text);
    metrics.captionWidth = widthOf(caption);
    metrics.labelWidth = widthOf("OK");
    metrics.captionBand = band;
    boxLayout = shared::layOutMessageBox(metrics);
}

void BoxFace::convert(const std::vector<uint32_t>& pixels) {
    const auto width = static_cast<size_t>(boxLayout.width);
    const size_t bytes = visual.bitsPerPixel / 8;
    // Starting from zeros also settles the padding at the end of each row, which the loop does not
    // write.
    image.assign(rowBytes * static_cast<size_t>(boxLayout.height), 0);
    // The complement differs from the first pixel, so the first comparison fails and lastPixel is
    // computed before its first use. `pixels` must not be empty.
    uint32_t lastRgb = ~pixels.front(), lastPixel = 0;  // runs of one colour are most of the box
    for (size_t y = 0; y < static_cast<size_t>(boxLayout.height); ++y) {
        for (size_t x = 0; x < width; ++x) {
            const uint32_t rgb = pixels[y * width + x];
            if (rgb != lastRgb) {
                lastRgb = rgb;
                lastPixel = pixelOf(rgb);
            }
            storePixel(visual, &image[y * rowBytes + x * bytes], lastPixel);
        }
    }
}

// The graphics context is made at the first draw because it needs a drawable of the box's depth,
// and is kept for later draws until close().
void BoxFace::draw(xcb_window_t box) {
    if (gc == 0) {
        gc = xcb_generate_id(connection);
        const uint32_t values[] = {font, 0};
        // values[0] is read only when the mask names the font; on the image path `font` is 0 and
        // the mask is empty.
        xcb_create_gc(connection, gc, box, font != 0 ? XCB_GC_FONT : 0, values);
    }
    if (core) {
        drawCore(box);
    } else {
        putImage(box);
    }
}

void BoxFace::putImage(xcb_window_t box) {
    const uint32_t maxRequestBytes = 4 * uint32_t{xcb_get_setup(connection)->maximum_request_length};
    for (const ImageStrip& strip : imageStrips(maxRequestBytes, rowBytes, boxLayout.height)) {
        // Each strip lands at its own first row, so together they cover the box. The whole image
        // is sent at every draw.
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, box, gc, static_cast<uint16_t>(boxLayout.width),
                      static_cast<uint16_t>(strip.rows), 0, static_cast<int16_t>(strip.firstRow), 0, visual.depth,
                      rowBytes * static_cast<uint32_t>(strip.rows),
                      image.data() + static_cast<size_t>(strip.firstRow) * rowBytes);
    }
}

void BoxFace::drawCore(xcb_window_t box) {
    const shared::MessageBoxLayout& l = boxLayout;
    auto colours = [&](uint32_t ink, uint32_t under) {
        const uint32_t values[] = {pixelOf(ink), pixelOf(under)};
        // The server reads the values in the order of the mask's bits, foreground before
        // background.
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, values);
    };
    auto fill = [&](int x, int y, int width, int height) {
        const xcb_rectangle_t area{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(width),
                                   static_cast<uint16_t>(height)};
        xcb_poly_fill_rectangle(connection, box, gc, 1, &area);
    };
    auto line = [&](int x, int y, const std::string& words) {
        // The core font draws bytes: the program's texts are ASCII.
        xcb_image_text_8(connection, static_cast<uint8_t>(std::min<size_t>(words.size(), 255)), box, gc,
                         static_cast<int16_t>(x), static_cast<int16_t>(y), words.data());
    };
    // Later shapes paint over earlier ones, so the white ground comes first, then the band, then
    // the text. ImageText8 also fills the cells behind its letters, so `under` must match the area
    // a line stands on.
    colours(boxWhite, boxWhite);
    fill(0, 0, l.width, l.height);
    if (l.captionHeight > 0) {
        colours(boxBand, boxBand);
        fill(0, 0, l.width, l.captionHeight);
        colours(boxWhite, boxBand);
        line(l.captionX, l.captionY, caption);
    }
    colours(boxBlack, boxWhite);
    // An outline covers one pixel more than its width and height, so the frame is given one less:
    // in a box 200 wide it is 199, and its right edge falls on the last column, 199.
    const xcb_rectangle_t edges[] = {{0, 0, static_cast<uint16_t>(l.width - 1), static_cast<uint16_t>(l.height - 1)},
                                     {static_cast<int16_t>(l.buttonX), static_cast<int16_t>(l.buttonY),
                                      static_cast<uint16_t>(l.buttonWidth), static_cast<uint16_t>(l.buttonHeight)}};
    xcb_poly_rectangle(connection, box, gc, 2, edges);
    line(l.textX, l.textY, text);
    line(l.labelX, l.labelY, "OK");
}

// For a live connection. It only queues the requests, and a second call does nothing because
// forget() has cleared `connection`. The destructor calls forget() alone, so the server's side is
// freed only through here.
void BoxFace::close() {
    if (connection == nullptr) {
        return;
    }
    if (gc != 0) {
        xcb_free_gc(connection, gc);
    }
    if (font != 0) {
        xcb_close_font(connection, font);
    }
    if (!palette.empty()) {
        std::vector<uint32_t> pixels;
        for (const Cell& cell : palette) {
            pixels.push_back(cell.pixel);
        }
        xcb_free_colors(connection, screen->defaultColormap, 0, static_cast<uint32_t>(pixels.size()), pixels.data());
    }
    forget();
}

// The ids are dropped without a request, which is right for a lost connection. boxLayout is kept,
// and fontWidth returns to the 6 that openCoreFont relies on when its query fails.
void BoxFace::forget() {
    face.close();
    connection = nullptr;
    screen = nullptr;
    palette.clear();
    image.clear();
    rowBytes = 0;
    gc = 0;
    font = 0;
    fontWidth = 6;
    core = false;
}

}  // namespace velmar::host::x11
