// fontconfig finds the fonts, FreeType renders them; both are loaded with dlopen
// on the first box and kept for the process. Glyphs are blended into the pixels
// by their coverage.
#include "host/shared/message_box_face.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <new>

#include "host/shared/library_symbols.h"

namespace velmar::host::shared {
namespace {

// Paints a message box in software into an array of 32-bit pixels, with text from fonts found and
// rendered at run time. Opening a box loads a regular and a bold face, measures the strings and
// keeps a layout at scale 1; drawing resizes the faces, derives the layout for the asked scale
// from that one, then fills rectangles and blends glyphs over them. The faces hold one size at a
// time, so they must be set to a scale before text is measured or drawn at it. Without a usable
// font, widths are estimated and the text is left out, but the box and its button are still
// painted.
constexpr uint32_t white = boxWhite;
constexpr uint32_t black = boxBlack;
constexpr uint32_t bandColour = boxBand;

// The pointer types are taken from the library headers with decltype, which evaluates nothing:
// signatures follow the headers, yet no link to either library is needed.
struct FontCalls {
    decltype(&FcInitLoadConfigAndFonts) initLoadConfigAndFonts = nullptr;
    decltype(&FcNameParse) nameParse = nullptr;
    decltype(&FcPatternAddDouble) patternAddDouble = nullptr;
    decltype(&FcConfigSubstitute) configSubstitute = nullptr;
    decltype(&FcDefaultSubstitute) defaultSubstitute = nullptr;
    decltype(&FcFontMatch) fontMatch = nullptr;
    decltype(&FcPatternGetString) patternGetString = nullptr;
    decltype(&FcPatternGetInteger) patternGetInteger = nullptr;
    decltype(&FcPatternGetDouble) patternGetDouble = nullptr;
    decltype(&FcPatternDestroy) patternDestroy = nullptr;
    decltype(&FT_Init_FreeType) initFreeType = nullptr;
    decltype(&FT_New_Face) newFace = nullptr;
    decltype(&FT_Set_Char_Size) setCharSize = nullptr;
    decltype(&FT_Load_Char) loadChar = nullptr;
    decltype(&FT_Done_Face) doneFace = nullptr;
    FcConfig* config = nullptr;
    FT_Library freetype = nullptr;
};

using shared::bindSymbol;

// The two libraries' calls, loaded once and kept for the process; null where either is missing.
const FontCalls* fonts() {
    // Must stand before `loaded`, whose initialiser fills it. That initialiser runs once, so a
    // failure is remembered too and not tried again.
    static FontCalls calls;
    static const bool loaded = [] {
        // RTLD_NOW makes an unresolved symbol fail here, where it can be handled, and not in the
        // middle of drawing.
        void* fc = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
        void* ft = dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
        if (fc == nullptr || ft == nullptr) {
            return false;
        }
        // Stops at the first missing symbol. A partly filled table is never handed out, since
        // `loaded` is then false.
        const bool bound =
            bindSymbol(fc, "FcInitLoadConfigAndFonts", calls.initLoadConfigAndFonts) &&
            bindSymbol(fc, "FcNameParse", calls.nameParse) &&
            bindSymbol(fc, "FcPatternAddDouble", calls.patternAddDouble) &&
            bindSymbol(fc, "FcConfigSubstitute", calls.configSubstitute) &&
            bindSymbol(fc, "FcDefaultSubstitute", calls.defaultSubstitute) &&
            bindSymbol(fc, "FcFontMatch", calls.fontMatch) &&
            bindSymbol(fc, "FcPatternGetString", calls.patternGetString) &&
            bindSymbol(fc, "FcPatternGetInteger", calls.patternGetInteger) &&
            bindSymbol(fc, "FcPatternGetDouble", calls.patternGetDouble) &&
            bindSymbol(fc, "FcPatternDestroy", calls.patternDestroy) &&
            bindSymbol(ft, "FT_Init_FreeType", calls.initFreeType) && bindSymbol(ft, "FT_New_Face", calls.newFace) &&
            bindSymbol(ft, "FT_Set_Char_Size", calls.setCharSize) && bindSymbol(ft, "FT_Load_Char", calls.loadChar) &&
            bindSymbol(ft, "FT_Done_Face", calls.doneFace);
        if (!bound) {
            return false;
        }
        calls.config = calls.initLoadConfigAndFonts();
        return calls.config != nullptr && calls.initFreeType(&calls.freetype) == 0;
    }();
    return loaded ? &calls : nullptr;
}

// The code points of UTF-8 `line`; a byte that starts no valid sequence stands for itself.
std::u32string decode(const std::string& line) {
    std::u32string out;
    for (size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        // The lead byte tells how many continuation bytes should follow; ASCII and stray
        // continuation bytes take none.
        const int extra = lead >= 0xf0 && lead < 0xf8 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
        // Keeps the payload bits of the lead byte: 0xC3 0xA9 has one extra byte, so 0xC3 & 0x1F is
        // 3, and 3 << 6 | 0x29 gives U+00E9.
        char32_t c = extra == 0 ? lead : lead & (0x3f >> extra);
        // The last continuation byte must lie inside the string, or the loop below would read past
        // its end.
        bool valid = i + static_cast<size_t>(extra) < line.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(line[i + static_cast<size_t>(k)]);
            valid = (next & 0xc0) == 0x80;
            c = c << 6 | (next & 0x3f);
        }
        out.push_back(valid ? c : lead);
        // After a bad sequence only the lead is consumed, so the bytes behind it are decoded
        // afresh: 0xC3 0x41 gives U+00C3 and then 'A'.
        i += valid ? static_cast<size_t>(extra) + 1 : 1;
    }
    return out;
}

// Mixes each colour byte by `coverage`, which must be 0 to 255: 0 keeps `under`, 255 gives `ink`
// exactly. Adding 127 rounds to nearest; black on white at 128 gives (255 * 127 + 127) / 255 =
// 127. The result is always opaque.
uint32_t blend(uint32_t under, uint32_t ink, unsigned coverage) {
    uint32_t out = 0xff000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t a = under >> shift & 0xff;
        const uint32_t b = ink >> shift & 0xff;
        out |= ((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
    }
    return out;
}

// A scale a box is drawn at: at least 1, at most 8 (no output is denser).
double bounded(double scale) { return scale >= 1.0 ? std::min(scale, 8.0) : 1.0; }

// To the nearest whole number, halves away from zero, for the bounded sizes
// here (no maths library in the host modules for it).
long nearest(double x) { return x < 0 ? -static_cast<long>(-x + 0.5) : static_cast<long>(x + 0.5); }

}  // namespace

// Has no destructor: whoever deletes one must first give `face` back to FreeType. `pixels` stays
// fixed, so every resize starts from the same size and rounding does not build up.
struct SoftwareBoxFace::FontFace {
    FT_Face face = nullptr;
    double pixels = 13.0;  // its size at scale 1
    int ascent = 11, descent = 2;

    // Sizes are in 64ths of a point, and at 72 dpi a point is a pixel: 13 pixels at scale 1.5 is
    // 13 * 1.5 * 64 = 1248, or 19.5 pixels. On failure the old ascent and descent stay.
    bool setScale(const FontCalls& f, double scale) {
        const auto size = static_cast<FT_F26Dot6>(nearest(pixels * scale * 64.0));
        if (f.setCharSize(face, 0, size, 72, 72) != 0) {
            return false;
        }
        ascent = static_cast<int>((face->size->metrics.ascender + 63) / 64);
        // The descender is negative below the baseline, so it is negated, then rounded up to whole
        // pixels: -200 gives (200 + 63) / 64 = 4.
        descent = static_cast<int>((-face->size->metrics.descender + 63) / 64);
        return true;
    }
};

// Turns a fontconfig pattern into a face sized for scale 1, or null at any failure. The caller
// owns the result, which close() frees.
SoftwareBoxFace::FontFace* SoftwareBoxFace::load(const char* pattern) {
    const FontCalls* f = fonts();
    if (f == nullptr) {
        return nullptr;
    }
    FcPattern* asked = f->nameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (asked == nullptr) {
        return nullptr;
    }
    // Must be set before the defaults are filled in, as the pixel size is worked out from it: 10
    // points at 96 dpi is about 13.3 pixels.
    f->patternAddDouble(asked, FC_DPI, 96.0);  // the X servers' usual, which the X11 box gets
    f->configSubstitute(f->config, asked, FcMatchPattern);
    f->defaultSubstitute(asked);
    FcResult result = FcResultNoMatch;
    FcPattern* match = f->fontMatch(f->config, asked, &result);
    f->patternDestroy(asked);
    if (match == nullptr) {
        return nullptr;
    }
    // Points into `match` and is not a copy, so `match` may be destroyed only after the face has
    // been opened.
    FcChar8* file = nullptr;
    int index = 0;
    double pixels = 13.0;
    FontFace* font = nullptr;
    if (f->patternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        // The results need no check: where a property is absent, index 0 and 13 pixels stand.
        f->patternGetInteger(match, FC_INDEX, 0, &index);
        f->patternGetDouble(match, FC_PIXEL_SIZE, 0, &pixels);
        FT_Face face = nullptr;
        if (f->newFace(f->freetype, reinterpret_cast<const char*>(file), index, &face) == 0) {
            font = new (std::nothrow) FontFace;
            if (font != nullptr) {
                font->face = face;
                font->pixels = std::clamp(pixels, 4.0, 200.0);
            }
            // Sizing also fills in the ascent and descent that open() reads. It can fail, for a
            // bitmap font without that size for instance; the face is then released here, as
            // close() will never see it.
            if (font == nullptr || !font->setScale(*f, 1.0)) {
                delete font;
                font = nullptr;
                f->doneFace(face);
            }
        }
    }
    f->patternDestroy(match);
    return font;
}

void SoftwareBoxFace::open(const std::string& boxCaption, const std::string& boxText, bool captionBand) {
    // Frees the faces of an earlier box, whose pointers the loads below would overwrite.
    close();
    caption = boxCaption;
    text = boxText;
    fontScale = 1.0;
    band = captionBand;
    body = load("sans-serif:size=10");
    heading = load("sans-serif:size=10:weight=bold");
    shared::MessageBoxMetrics m;
    if (body != nullptr) {
        m.bodyAscent = body->ascent;
        m.bodyDescent = body->descent;
    }
    if (heading != nullptr) {
        m.headingAscent = heading->ascent;
        m.headingDescent = heading->descent;
    }
    // Measured while the faces are still at scale 1, since the layout kept in boxLayout is the
    // logical one that scaledLayout() multiplies.
    m.textWidth = widthOf(body, text);
    m.captionWidth = widthOf(heading, caption);
    m.labelWidth = widthOf(body, "OK");
    m.captionBand = band;
    boxLayout = shared::layOutMessageBox(m);
}

// Remembers the last scale, so drawing again at the same one does not resize the faces.
void SoftwareBoxFace::sizeFonts(double scale) {
    if (scale == fontScale) {
        return;
    }
    fontScale = scale;
    for (FontFace* font : {body, heading}) {
        if (font != nullptr) {
            font->setScale(*fonts(), scale);
        }
    }
}

MessageBoxLayout SoftwareBoxFace::scaledLayout(double scale) {
    // Bounded before the fonts are sized, so that the text and the geometry use the same scale.
    scale = bounded(scale);
    sizeFonts(scale);
    const MessageBoxLayout& l = boxLayout;
    if (scale == 1.0) {
        return l;
    }
    auto at = [&](int logical) { return static_cast<int>(nearest(logical * scale)); };
    MessageBoxLayout d;
    d.width = at(l.width);
    d.height = at(l.height);
    d.captionHeight = at(l.captionHeight);
    d.captionX = at(l.captionX);
    d.captionY = at(l.captionY);
    d.textY = at(l.textY);
    d.buttonX = at(l.buttonX);
    d.buttonY = at(l.buttonY);
    // The far edge is rounded and the near one subtracted, so the edge lands where its scaled
    // position does. With x 11 and width 75 at 1.5, the edges are 17 and 129 and the width 112;
    // rounding the width alone would give 113.
    d.buttonWidth = at(l.buttonX + l.buttonWidth) - d.buttonX;
    d.buttonHeight = at(l.buttonY + l.buttonHeight) - d.buttonY;
    d.labelY = at(l.labelY);
    // Centred again from a fresh measurement, because glyph advances do not grow exactly with the
    // scale. This relies on sizeFonts() having run above.
    d.textX = (d.width - widthOf(body, text)) / 2;
    d.labelX = d.buttonX + (d.buttonWidth - widthOf(body, "OK")) / 2;
    return d;
}

// Measures at the face's current size, adding advances in 64ths of a pixel and rounding up once at
// the end. Without a face it takes 8 pixels per byte, so "OK" is 16 wide.
int SoftwareBoxFace::widthOf(FontFace* font, const std::string& line) const {
    if (font == nullptr) {
        return 8 * static_cast<int>(line.size());
    }
    long advance = 0;
    for (char32_t c : decode(line)) {
        if (fonts()->loadChar(font->face, c, FT_LOAD_DEFAULT) == 0) {
            advance += font->face->glyph->advance.x;
        }
    }
    return static_cast<int>((advance + 63) / 64);
}

// `x` is where the pen starts and `y` is the baseline, not the top of the text. `pixels` has rows
// of exactly `in.width` pixels, with no padding.
void SoftwareBoxFace::drawLine(uint32_t* pixels, const MessageBoxLayout& in, FontFace* font, uint32_t ink, int x, int y,
                               const std::string& line) const {
    if (font == nullptr) {
        return;
    }
    const int width = in.width;
    const int height = in.height;
    // The pen is kept in 64ths of a pixel, so fractions of an advance carry over to the next
    // glyph.
    long penX = static_cast<long>(x) * 64;
    for (char32_t c : decode(line)) {
        if (fonts()->loadChar(font->face, c, FT_LOAD_RENDER) != 0) {
            continue;
        }
        // FreeType reuses this slot at the next load, so the glyph must be blended before the loop
        // goes on.
        const FT_GlyphSlot glyph = font->face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        // Only 8-bit coverage bitmaps are painted. Any other kind leaves a gap, as the pen still
        // moves on below.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const int left = static_cast<int>(penX / 64) + glyph->bitmap_left;
            const int top = y - glyph->bitmap_top;
            for (int row = 0; row < static_cast<int>(bitmap.rows); ++row) {
                const int py = top + row;
                // Clipping keeps writes inside the buffer where a glyph overhangs or a line is
                // wider than the box.
                if (py < 0 || py >= height) {
                    continue;
                }
                for (int column = 0; column < static_cast<int>(bitmap.width); ++column) {
                    const int px = left + column;
                    if (px < 0 || px >= width) {
                        continue;
                    }
                    // Rows are stepped by `pitch`, since a bitmap row may hold more bytes than its
                    // width.
                    const unsigned coverage = bitmap.buffer[row * bitmap.pitch + column];
                    uint32_t& out =
                        pixels[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)];
                    out = blend(out, ink, coverage);
                }
            }
        }
        penX += glyph->advance.x;
    }
}

// `pixels` must hold width times height of scaledLayout() for this same scale. Painting goes from
// back to front, as each step covers what lies under it.
void SoftwareBoxFace::draw(uint32_t* pixels, double scale) {
    const shared::MessageBoxLayout l = scaledLayout(scale);
    // Lines a logical pixel wide, as wide at every scale.
    const int thick = std::max(1, static_cast<int>(nearest(bounded(scale))));
    const auto w = static_cast<size_t>(l.width);
    auto fill = [&](int x0, int y0, int x1, int y1, uint32_t colour) {
        for (int y = std::max(0, y0); y < std::min(l.height, y1); ++y) {
            std::fill(pixels + static_cast<size_t>(y) * w + static_cast<size_t>(std::max(0, x0)),
                      pixels + static_cast<size_t>(y) * w + static_cast<size_t>(std::min(l.width, x1)), colour);
        }
    };
    // The four bars lie inside the given rectangle, so the outline of the whole box stays within
    // the buffer.
    auto outline = [&](int x, int y, int width, int height) {
        fill(x, y, x + width, y + thick, black);
        fill(x, y + height - thick, x + width, y + height, black);
        fill(x, y, x + thick, y + height, black);
        fill(x + width - thick, y, x + width, y + height, black);
    };
    fill(0, 0, l.width, l.height, white);
    if (l.captionHeight > 0) {
        fill(0, 0, l.width, l.captionHeight, bandColour);
        drawLine(pixels, l, heading, white, l.captionX, l.captionY, caption);
    }
    drawLine(pixels, l, body, black, l.textX, l.textY, text);
    // The added thickness puts the right and bottom lines just past the button's width and height,
    // leaving its layout size clear of them.
    outline(l.buttonX, l.buttonY, l.buttonWidth + thick, l.buttonHeight + thick);
    drawLine(pixels, l, body, black, l.labelX, l.labelY, "OK");
    outline(0, 0, l.width, l.height);  // the box's own edge, as an X window's border shows
}

// Each pointer is set to null once freed, so a second call does nothing. The face goes back to
// FreeType before the struct holding its handle is deleted; the libraries stay loaded for the next
// box.
void SoftwareBoxFace::close() {
    for (FontFace** font : {&body, &heading}) {
        if (*font != nullptr) {
            fonts()->doneFace((*font)->face);
            delete *font;
            *font = nullptr;
        }
    }
}

}  // namespace velmar::host::shared
