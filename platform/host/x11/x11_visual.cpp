// The set-up read with bounds, the visual chosen, and one-colour fills over XCB.
#include "host/x11/x11_visual.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "host/shared/limits.h"
#include "host/shared/linux_process.h"
#include "host/x11/x11_connection.h"

namespace velmar::host::x11 {

// Checks a server's set-up block and picks the visual to draw with, then turns RGBA colours into
// that visual's pixels and fills rectangles with them. readScreen comes first: its facts supply
// the visual that the fill functions take. An X11Fill is made at the first colour wanted and holds
// the GC, the last colour and the colour map's cells between calls. True-colour pixels are
// computed locally, while colour-mapped ones may need round trips to the server. The caller owns
// the X11Fill pointer and ends it with releaseFill or forgetFill.
struct X11Fill {
    xcb_gcontext_t gc = 0;
    bool trueColor = false;  // else the colour comes from the window's colour map
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    xcb_colormap_t colormap = 0;
    int mapEntries = 0;
    bool cellsRead = false;  // `cells` holds the colour map's cells, read when first wanted
    std::vector<xcb_rgb_t> cells;
    // While false, rgba and pixel mean nothing; the true-colour path never sets it, as its pixels
    // cost nothing to work out.
    bool haveColour = false;
    bool allocated = false;  // `pixel` is a cell of ours in `colormap`
    uint32_t rgba = 0;
    uint32_t pixel = 0;
    bool foregroundSent = false;  // the GC's foreground is `foreground`, the pixel of `foregroundRgba`
    uint32_t foreground = 0;
    uint32_t foregroundRgba = 0;
};

namespace {

int bitsOf(uint32_t mask) { return __builtin_popcount(mask); }

// Five bits a channel admits 16-bit layouts of 5, 6 and 5 bits and refuses coarse ones such as 3,
// 3 and 2.
bool fineTrueColor(const VisualFacts& visual) {
    return visual.trueColor() && bitsOf(visual.redMask) >= 5 && bitsOf(visual.greenMask) >= 5 &&
           bitsOf(visual.blueMask) >= 5;
}

VisualFacts factsOf(const xcb_visualtype_t& type) {
    VisualFacts facts;
    facts.id = type.visual_id;
    facts.visualClass = type._class;
    facts.redMask = type.red_mask;
    facts.greenMask = type.green_mask;
    facts.blueMask = type.blue_mask;
    facts.mapEntries = type.colormap_entries;
    return facts;
}

// An 8-bit channel rounded to the nearest level of the mask's width and placed under it.
uint32_t channel(uint8_t value, uint32_t mask) {
    // A zero mask has no lowest set bit, and __builtin_ctz is undefined for 0.
    if (mask == 0) {
        return 0;
    }
    const uint32_t levels = (1u << bitsOf(mask)) - 1;
    // Adding 127 before dividing by 255 rounds to nearest. For value 128 under mask 0xF800 there
    // are 31 levels: (128 * 31 + 127) / 255 = 16, which shifted by 11 gives 0x8000.
    const uint32_t scaled = (value * levels + 127) / 255;
    return (scaled << __builtin_ctz(mask)) & mask;
}

// A reader of the set-up that never goes past its length.
struct Cursor {
    const uint8_t* bytes;
    size_t length;
    size_t at = 0;
    template <class T>
    const T* take(size_t count = 1) {
        const size_t size = sizeof(T) * count;
        // Comparing with what is left, rather than adding size to at, keeps the test from
        // overflowing. A refused take leaves at where it was.
        if (at > length || size > length - at) {
            return nullptr;
        }
        // The pointer leads into the caller's buffer, so nothing taken may outlive the set-up.
        const T* taken = reinterpret_cast<const T*>(bytes + at);
        at += size;
        return taken;
    }
    bool skip(size_t size) {
        if (at > length || size > length - at) {
            return false;
        }
        at += size;
        return true;
    }
};

// The cell of `fill`'s colour map nearest to `wanted`, by squared distance over the
// channels. The map's cells are read once (a frame of many colours would read them
// for each), and no more of them than one request can ask for (its header and the
// colour map take two of its units).
uint32_t nearestCell(xcb_connection_t* connection, X11Fill& fill, const xcb_rgb_t& wanted) {
    if (!fill.cellsRead) {
        // Set before the query, so a failed one is not repeated for each later colour; cells then
        // stays empty and the result is pixel 0.
        fill.cellsRead = true;
        const long most = std::clamp(static_cast<long>(xcb_get_maximum_request_length(connection)) - 2, 0L, 65536L);
        const size_t count = static_cast<size_t>(std::clamp<long>(fill.mapEntries, 0, most));
        std::vector<uint32_t> pixels(count);
        for (size_t i = 0; i < count; ++i) {
            // Pixels are asked for as 0, 1, 2 and so on, which makes an index into cells the pixel
            // value itself.
            pixels[i] = static_cast<uint32_t>(i);
        }
        if (count > 0) {
            const auto cookie =
                xcb_query_colors(connection, fill.colormap, static_cast<uint32_t>(count), pixels.data());
            xcb_flush(connection);
            auto* reply = static_cast<xcb_query_colors_reply_t*>(
                awaitReplyWithin(connection, cookie.sequence, shared::limits::frameTripNs, shared::terminationFlag()));
            // No more cells than were asked for, and only as many as the reply holds.
            if (reply != nullptr && reply->colors_len <= count &&
                32 + static_cast<uint64_t>(reply->length) * 4 >= 32 + uint64_t{reply->colors_len} * 8) {
                const xcb_rgb_t* colours = xcb_query_colors_colors(reply);
                fill.cells.assign(colours, colours + reply->colors_len);
            }
            std::free(reply);
        }
    }
    uint32_t best = 0;
    double bestDistance = std::numeric_limits<double>::max();
    for (size_t i = 0; i < fill.cells.size(); ++i) {
        const xcb_rgb_t& cell = fill.cells[i];
        // Channels are 16-bit, so three squared differences can reach about 1.3e10, past 32 bits;
        // doubles hold them exactly.
        const double dr = double(cell.red) - wanted.red, dg = double(cell.green) - wanted.green,
                     db = double(cell.blue) - wanted.blue;
        const double distance = dr * dr + dg * dg + db * db;
        // The strict comparison gives a tie to the lowest pixel.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<uint32_t>(i);
        }
    }
    return best;
}

void freeColour(xcb_connection_t* connection, X11Fill& fill) {
    // Only a cell obtained from xcb_alloc_color is given back; one picked by nearestCell was never
    // allocated here.
    if (fill.allocated) {
        xcb_free_colors(connection, fill.colormap, 0, 1, &fill.pixel);
        fill.allocated = false;
    }
    fill.haveColour = false;
}

uint32_t pixelOf(xcb_connection_t* connection, X11Fill& fill, uint32_t rgba) {
    // The channels are taken in memory order: red is the first byte of rgba, then green, then
    // blue. The fourth byte plays no part.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&rgba);
    if (fill.trueColor) {
        return channel(bytes[0], fill.redMask) | channel(bytes[1], fill.greenMask) | channel(bytes[2], fill.blueMask);
    }
    if (fill.haveColour && fill.rgba == rgba) {
        return fill.pixel;
    }
    // The previous cell goes back before the next is asked for, so a fill holds at most one cell,
    // and its place may serve the new colour in a crowded map.
    freeColour(connection, fill);
    xcb_rgb_t wanted{};
    // Multiplying by 257 repeats the byte in both halves of the 16-bit channel: 255 becomes 65535
    // and 128 becomes 0x8080.
    wanted.red = static_cast<uint16_t>(bytes[0] * 257);
    wanted.green = static_cast<uint16_t>(bytes[1] * 257);
    wanted.blue = static_cast<uint16_t>(bytes[2] * 257);
    const auto cookie = xcb_alloc_color(connection, fill.colormap, wanted.red, wanted.green, wanted.blue);
    xcb_flush(connection);
    auto* cell = static_cast<xcb_alloc_color_reply_t*>(
        awaitReplyWithin(connection, cookie.sequence, shared::limits::frameTripNs, shared::terminationFlag()));
    if (cell != nullptr) {
        fill.pixel = cell->pixel;
        fill.allocated = true;
        std::free(cell);
    } else {
        // A full colour map: the nearest colour already in it.
        fill.pixel = nearestCell(connection, fill, wanted);
    }
    fill.haveColour = true;
    fill.rgba = rgba;
    return fill.pixel;
}

}  // namespace

// Walks the set-up in wire order, since each part's place depends on the counts before it. Returns
// an empty string on success, else the reason the screen can't be used; facts is reset first and
// may be partly filled on failure.
std::string readScreen(const void* setup, size_t length, int screen, ScreenFacts& facts) {
    facts = ScreenFacts{};
    Cursor in{static_cast<const uint8_t*>(setup), length};
    const auto* head = in.take<xcb_setup_t>();
    const std::string cut = "its set-up is cut short";
    if (head == nullptr) {
        return cut;
    }
    const char* vendor = in.take<char>(head->vendor_len);
    // The vendor string is padded to a multiple of 4, so 5 characters are followed by 3 bytes to
    // skip.
    if (vendor == nullptr || !in.skip((4 - head->vendor_len % 4) % 4)) {
        return cut;
    }
    facts.vendor.assign(vendor, head->vendor_len);
    facts.lsbFirst = head->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    facts.lsbBitsFirst = head->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
    facts.minKeycode = head->min_keycode;
    facts.maxKeycode = head->max_keycode;
    const auto* formats = in.take<xcb_format_t>(head->pixmap_formats_len);
    if (formats == nullptr) {
        return cut;
    }
    if (screen < 0 || screen >= head->roots_len) {
        return "the server has no such screen";
    }
    const xcb_screen_t* described = nullptr;
    bool listed = false, foundVisual = false;
    VisualFacts root, chosen;
    // Screens vary in size with their depths and visuals, so those before the wanted one must be
    // read through to find where it starts.
    for (int s = 0; s <= screen; ++s) {
        described = in.take<xcb_screen_t>();
        if (described == nullptr) {
            return cut;
        }
        for (unsigned d = 0; d < described->allowed_depths_len; ++d) {
            const auto* depth = in.take<xcb_depth_t>();
            const auto* visuals = depth != nullptr ? in.take<xcb_visualtype_t>(depth->visuals_len) : nullptr;
            if (visuals == nullptr) {
                return cut;
            }
            // Visuals of earlier screens are passed over by take but never examined.
            for (unsigned v = 0; s == screen && v < depth->visuals_len; ++v) {
                const VisualFacts facts = factsOf(visuals[v]);
                if (facts.id == described->root_visual) {
                    foundVisual = true;
                    // The root visual can turn up under a depth other than the root's; only a
                    // match on both makes the screen usable.
                    listed |= depth->depth == described->root_depth;
                    root = facts;
                } else if (depth->depth == described->root_depth && chosen.id == 0 && fineTrueColor(facts)) {
                    chosen = facts;
                }
            }
        }
    }
    if (!foundVisual) {
        return "its screen lists no visual for its root window";
    }
    if (!listed) {
        return "its screen lists its root window's visual under no depth " + std::to_string(described->root_depth);
    }
    facts.root = described->root;
    facts.defaultColormap = described->default_colormap;
    facts.blackPixel = described->black_pixel;
    facts.whitePixel = described->white_pixel;
    facts.width = described->width_in_pixels;
    facts.height = described->height_in_pixels;
    facts.depth = described->root_depth;
    // The root's visual wins if it is fine or if there is nothing better; otherwise the kept one
    // is used and rootVisual is false.
    facts.rootVisual = fineTrueColor(root) || chosen.id == 0;
    facts.visual = facts.rootVisual ? root : chosen;
    for (unsigned i = 0; i < head->pixmap_formats_len; ++i) {
        if (formats[i].depth == described->root_depth) {
            facts.bitsPerPixel = formats[i].bits_per_pixel;
            facts.scanlinePad = formats[i].scanline_pad;
        }
    }
    const int bits = facts.bitsPerPixel, pad = facts.scanlinePad, depth = facts.depth;
    if (bits == 0) {
        return "it gives no pixmap format for its root window's depth " + std::to_string(depth);
    }
    // The protocol's own shapes: images of any other are beyond what can be drawn.
    const bool knownBits = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // Depth 24 in 32 bits passes, while depth 24 in 16 bits could not hold a pixel and is refused.
    if (!knownBits || bits < depth || (pad != 8 && pad != 16 && pad != 32)) {
        return "its pixmap format for depth " + std::to_string(depth) + " has " + std::to_string(bits) +
               " bits a pixel and rows padded to " + std::to_string(pad);
    }
    const bool mapped =
        root.visualClass != XCB_VISUAL_CLASS_TRUE_COLOR && root.visualClass != XCB_VISUAL_CLASS_DIRECT_COLOR;
    // A colour map can have no more cells than the depth can index: at depth 8, from 1 to 256. The
    // cap of 16 bounds the shift for deeper screens.
    if (mapped && (root.mapEntries < 1 || root.mapEntries > 1 << std::min(depth, 16))) {
        return "its root window's visual has " + std::to_string(root.mapEntries) + " colour cells at depth " +
               std::to_string(depth);
    }
    if (facts.width == 0 || facts.height == 0) {
        return "its screen measures " + std::to_string(facts.width) + " x " + std::to_string(facts.height) + " pixels";
    }
    return "";
}

uint32_t pixelValue(xcb_connection_t* connection, xcb_window_t xwindow, const VisualFacts& visual,
                    xcb_colormap_t colormap, X11Fill*& fill, uint32_t rgba) {
    // The visual and colour map are recorded only when the fill is made; later calls ignore those
    // arguments, so a change of either needs the fill released first.
    if (fill == nullptr) {
        fill = new (std::nothrow) X11Fill;
        if (fill == nullptr) {
            // This 0 is no colour: fill staying null is what tells the caller of the failure, as
            // fillWindow checks.
            return 0;
        }
        fill->trueColor = visual.trueColor();
        fill->redMask = visual.redMask;
        fill->greenMask = visual.greenMask;
        fill->blueMask = visual.blueMask;
        fill->colormap = colormap;
        fill->mapEntries = visual.mapEntries;
        fill->gc = xcb_generate_id(connection);
        xcb_create_gc(connection, fill->gc, xwindow, 0, nullptr);
    }
    return pixelOf(connection, *fill, rgba);
}

bool fillWindow(xcb_connection_t* connection, xcb_window_t xwindow, const VisualFacts& visual, xcb_colormap_t colormap,
                const xcb_rectangle_t& area, X11Fill*& fill, uint32_t rgba) {
    // The colour of the frame before, most often: its pixel is the GC's already (a
    // colour-mapped visual's cell may have been given back since, for an image's).
    const bool same = fill != nullptr && fill->trueColor && fill->foregroundSent && fill->foregroundRgba == rgba;
    const uint32_t pixel = same ? fill->foreground : pixelValue(connection, xwindow, visual, colormap, fill, rgba);
    if (fill == nullptr) {
        return false;
    }
    // The GC keeps its foreground between requests, so it is changed only for a new pixel. When
    // another rgba rounds to the same pixel, foregroundRgba keeps the earlier colour and the pixel
    // is simply worked out again next time.
    if (!fill->foregroundSent || fill->foreground != pixel) {
        xcb_change_gc(connection, fill->gc, XCB_GC_FOREGROUND, &pixel);
        fill->foregroundSent = true;
        fill->foreground = pixel;
        fill->foregroundRgba = rgba;
    }
    xcb_poly_fill_rectangle(connection, xwindow, fill->gc, 1, &area);
    return true;
}

// Writes the same rectangle fill as raw request words instead of sending it. It needs an earlier
// fillWindow to have left this rgba in the GC, and returns false with request untouched otherwise.
bool fillRequest(const X11Fill* fill, xcb_window_t xwindow, const xcb_rectangle_t& area, uint32_t rgba,
                 uint32_t (&request)[5]) {
    if (fill == nullptr || !fill->trueColor || !fill->foregroundSent || fill->foregroundRgba != rgba) {
        return false;
    }
    // Five words in all: the header, the window, the GC and two for the rectangle.
    request[0] = requestHeader(XCB_POLY_FILL_RECTANGLE, 0, 5);
    request[1] = xwindow;
    request[2] = fill->gc;
    static_assert(sizeof area == 2 * sizeof(uint32_t));
    std::memcpy(&request[3], &area, sizeof area);
    return true;
}

void releaseFill(xcb_connection_t* connection, X11Fill*& fill) {
    if (fill == nullptr) {
        return;
    }
    // The cell and the GC are given back while the struct still holds their ids.
    freeColour(connection, *fill);
    xcb_free_gc(connection, fill->gc);
    delete fill;
    fill = nullptr;
}

// Drops only the local state and sends nothing, so it needs no connection, unlike releaseFill.
void forgetFill(X11Fill*& fill) {
    delete fill;
    fill = nullptr;
}

}  // namespace velmar::host::x11
