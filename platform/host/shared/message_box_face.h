// A message box's face drawn in software into 32-bit pixels, for a host whose
// window system draws no text of its own: the caption in a band at the top
// (where nothing else shows a title), the text and an OK button, in the fonts
// fontconfig gives for "sans-serif", rendered by FreeType. Both libraries are
// loaded with the first box, so a program that shows none maps neither. Knows no
// window system: the host hands it the pixels and shows them.
#pragma once

#include <cstdint>
#include <string>

#include "host/shared/message_box_layout.h"

namespace velmar::host::shared {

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
    // Draws the whole box into `pixels`, rows of layout().width 0xFFRRGGBB pixels.
    void draw(uint32_t* pixels) const;
    void close();

private:
    struct FontFace;
    FontFace* load(const char* pattern);
    int widthOf(FontFace* font, const std::string& line) const;
    void drawLine(uint32_t* pixels, FontFace* font, uint32_t ink, int x, int y, const std::string& line) const;

    std::string caption, text;
    bool band = false;
    FontFace* body = nullptr;
    FontFace* heading = nullptr;
    shared::MessageBoxLayout boxLayout;
};

}  // namespace velmar::host::shared
