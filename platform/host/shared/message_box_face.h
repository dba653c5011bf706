// A message box's face drawn in software into 32-bit pixels, for a host whose
// window system draws no text of its own: the caption in a band at the top
// (where nothing else shows a title), the text and an OK button, in the fonts
// fontconfig gives for "sans-serif", rendered by FreeType. Both libraries are
// loaded with the first box, so a program that shows none maps neither. Laid
// out in logical pixels; drawn at any scale with its fonts rendered at the
// scaled size, so text stays sharp on a dense output. Knows no window system:
// the host hands it the pixels and shows them.
#pragma once

#include <cstdint>
#include <string>

#include "host/shared/message_box_layout.h"

namespace velmar::host::shared {

// The colours the face draws with, 0xFFRRGGBB; its text is blended between them.
constexpr uint32_t boxWhite = 0xffffffff;
constexpr uint32_t boxBlack = 0xff000000;
constexpr uint32_t boxBand = 0xff334d80;

class SoftwareBoxFace {
public:
    SoftwareBoxFace() = default;
    ~SoftwareBoxFace() { close(); }
    SoftwareBoxFace(const SoftwareBoxFace&) = delete;
    SoftwareBoxFace& operator=(const SoftwareBoxFace&) = delete;

    // Loads the fonts and lays the box out. Where no font loads the box keeps
    // its shape and shows no text; fontsLoaded then says so.
    void open(const std::string& caption, const std::string& text, bool captionBand);
    bool fontsLoaded() const { return body != nullptr; }
    const shared::MessageBoxLayout& layout() const { return boxLayout; }
    // The box's layout at `scale` pixels for each logical one: every part's
    // place and size scaled (sizes rounded, as a compositor rounds a scaled
    // surface's), the texts centred again in their measure at that scale.
    MessageBoxLayout scaledLayout(double scale);
    // Draws the whole box at `scale` into `pixels`, rows of scaledLayout(scale).width
    // 0xFFRRGGBB pixels. `scale` is bounded to [1, 8].
    void draw(uint32_t* pixels, double scale = 1.0);
    void close();

private:
    struct FontFace;
    FontFace* load(const char* pattern);
    // Renders the fonts at `scale` times their size.
    void sizeFonts(double scale);
    int widthOf(FontFace* font, const std::string& line) const;
    void drawLine(uint32_t* pixels, const MessageBoxLayout& in, FontFace* font, uint32_t ink, int x, int y,
                  const std::string& line) const;

    std::string caption, text;
    bool band = false;
    FontFace* body = nullptr;
    FontFace* heading = nullptr;
    double fontScale = 1.0;
    shared::MessageBoxLayout boxLayout;
};

}  // namespace velmar::host::shared
