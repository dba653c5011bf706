// What the Wayland host's message box shows, drawn into its shared-memory
// pixels: the caption in a band at the top (where the compositor shows no title
// bar), the text and an OK button, in the fonts fontconfig gives for
// "sans-serif" as the X11 box uses, rendered by FreeType. Both libraries are
// loaded with the first box, so a program that shows none maps neither. Used by
// wayland_message_box.cpp only.
#pragma once

#include <cstdint>
#include <string>

#include "host/posix/message_box_layout.h"

namespace velmar::host::wayland {

class BoxFace {
public:
    BoxFace() = default;
    ~BoxFace() { close(); }
    BoxFace(const BoxFace&) = delete;
    BoxFace& operator=(const BoxFace&) = delete;

    // Loads the fonts and lays the box out. Where no font loads the box keeps
    // its shape and shows no text; fontsLoaded then says so.
    void open(const std::string& caption, const std::string& text, bool captionBand);
    bool fontsLoaded() const { return body != nullptr; }
    const posix::MessageBoxLayout& layout() const { return boxLayout; }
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
    posix::MessageBoxLayout boxLayout;
};

}  // namespace velmar::host::wayland
