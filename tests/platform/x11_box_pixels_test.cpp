// The X11 box's reading of the desktop's scale and its pixels for the server:
// the scale from RESOURCE_MANAGER's text, a pixel in each visual's channels and
// byte order, and images cut into requests the server takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/x11/x11_message_box_face.h"

namespace velmar::host::x11 {
namespace {

struct ScaleCase {
    const char* resources;
    double scale;
};

TEST(X11BoxScale, FollowsXftDpiAndIgnoresWhatIsNotANumber) {
    const ScaleCase cases[] = {
        {"", 1.0},
        {"Xft.dpi:\t192", 2.0},
        {"Xft.dpi: 144\n", 1.5},
        {"  Xft.dpi \t:  192  \r\n", 2.0},
        {"Xcursor.size:\t24\nXft.dpi:\t120\nXft.hinting:\t1\n", 1.25},
        {"Xft.dpi:\t168.0", 1.75},
        {"Xft.dpi:\t192\nXft.dpi:\t144\n", 1.5},  // the last, as the database keeps it
        {"Xft.dpi:\t144\nXft.dpi:\tabc\n", 1.5},  // a malformed one changes nothing
        {"Xft.dpi: abc", 1.0},
        {"Xft.dpi: 192abc", 1.0},
        {"Xft.dpi: 1 92", 1.0},
        {"Xft.dpi: 1e3", 1.0},
        {"Xft.dpi: -192", 1.0},
        {"Xft.dpi: 0", 1.0},
        {"Xft.dpi:", 1.0},
        {"Xft.dpi 192", 1.0},
        {"Xft.dpiX: 192", 1.0},
        {"MyXft.dpi: 192", 1.0},
        {"!Xft.dpi: 192", 1.0},  // a comment
        {"Xft.dpi: 48", 1.0},    // never below the box's own size
        {"Xft.dpi: 99999999999999999999999999", 8.0},
        {"Xft.dpi: 1536", 8.0},
    };
    for (const ScaleCase& c : cases) {
        EXPECT_DOUBLE_EQ(scaleOfResources(c.resources), c.scale) << '"' << c.resources << '"';
    }
    const std::string withNul("Xft.dpi: 96\0Xft.dpi: 192", 24);
    EXPECT_DOUBLE_EQ(scaleOfResources(withNul), 1.0) << "a NUL byte ends no line";
}

struct PixelCase {
    const char* what;
    uint32_t red, green, blue;
    uint8_t bits;
    bool msbFirst;
    std::vector<uint8_t> bytes;  // of the band's 0x334D80
};

TEST(X11BoxPixels, TakeEachVisualsChannelsAndTheServersByteOrder) {
    const PixelCase cases[] = {
        {"depth 24 in 32 bits", 0xff0000, 0xff00, 0xff, 32, false, {0x80, 0x4d, 0x33, 0x00}},
        {"depth 24 in 32 bits, most significant byte first",
         0xff0000,
         0xff00,
         0xff,
         32,
         true,
         {0x00, 0x33, 0x4d, 0x80}},
        {"depth 24 in 24 bits", 0xff0000, 0xff00, 0xff, 24, false, {0x80, 0x4d, 0x33}},
        {"depth 24 in 24 bits, most significant byte first", 0xff0000, 0xff00, 0xff, 24, true, {0x33, 0x4d, 0x80}},
        {"blue high", 0xff, 0xff00, 0xff0000, 32, false, {0x33, 0x4d, 0x80, 0x00}},
        {"depth 16, 5-6-5", 0xf800, 0x07e0, 0x001f, 16, false, {0x70, 0x32}},
        {"depth 16, most significant byte first", 0xf800, 0x07e0, 0x001f, 16, true, {0x32, 0x70}},
        {"depth 30, 10 bits a channel", 0x3ff00000, 0xffc00, 0x3ff, 32, false, {0x02, 0xd6, 0xd4, 0x0c}},
    };
    for (const PixelCase& c : cases) {
        BoxVisual visual;
        visual.redMask = c.red;
        visual.greenMask = c.green;
        visual.blueMask = c.blue;
        visual.bitsPerPixel = c.bits;
        visual.msbFirst = c.msbFirst;
        std::vector<uint8_t> out(c.bytes.size() + 1, 0xee);
        storePixel(visual, out.data(), maskedPixel(visual, 0xff334d80));
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.bytes) << c.what;
        EXPECT_EQ(out.back(), 0xee) << c.what << ": wrote past its pixel";
    }
}

TEST(X11BoxPixels, RowsArePaddedAsTheFormatSays) {
    BoxVisual visual;
    visual.bitsPerPixel = 24;
    visual.scanlinePad = 32;
    EXPECT_EQ(rowBytesOf(visual, 5), 16u);  // 15 bytes, padded to 4
    visual.scanlinePad = 8;
    EXPECT_EQ(rowBytesOf(visual, 5), 15u);
    visual.bitsPerPixel = 16;
    visual.scanlinePad = 32;
    EXPECT_EQ(rowBytesOf(visual, 3), 8u);
}

struct StripCase {
    uint32_t maxRequestBytes, rowBytes;
    int height;
};

TEST(X11BoxPixels, AnImageGoesInRequestsTheServerTakes) {
    const StripCase cases[] = {
        {262140, 1600, 200},  // a box at scale 2 in 32 bits: more than one request
        {262140, 6400, 800},  // at scale 8
        {262140, 1600, 20},   // one request does
        {16384, 16360, 3},    // a row to a request
        {16384, 15, 1000},    // rows of an odd length: the request is padded to four
    };
    for (const StripCase& c : cases) {
        const std::vector<ImageStrip> strips = imageStrips(c.maxRequestBytes, c.rowBytes, c.height);
        int next = 0;
        for (const ImageStrip& strip : strips) {
            EXPECT_EQ(strip.firstRow, next);
            EXPECT_GT(strip.rows, 0);
            const uint32_t request = 24 + (c.rowBytes * static_cast<uint32_t>(strip.rows) + 3) / 4 * 4;
            EXPECT_LE(request, c.maxRequestBytes) << "rows " << strip.firstRow << " and on";
            next += strip.rows;
        }
        EXPECT_EQ(next, c.height) << "every row once";
    }
    EXPECT_TRUE(imageStrips(16384, 16361, 3).empty()) << "a row that fits in no request";
    EXPECT_TRUE(imageStrips(0, 4, 3).empty());
    EXPECT_TRUE(imageStrips(262140, 0, 3).empty());
}

}  // namespace
}  // namespace velmar::host::x11
