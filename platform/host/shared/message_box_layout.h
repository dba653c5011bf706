// Where the parts of the message box go, from the sizes of its fonts and texts:
// a caption band at the top (where nothing else shows the caption), the text
// centred under it, an OK button centred below. Pure arithmetic, shared by the
// hosts that draw their own box; knows no window system or font library.
#pragma once

namespace velmar::host::shared {

struct MessageBoxMetrics {
    int bodyAscent = 11, bodyDescent = 2;        // the text's font
    int headingAscent = 11, headingDescent = 2;  // the caption's font
    int textWidth = 0;                           // the text, in the body font
    int captionWidth = 0;                        // the caption, in the heading font
    int labelWidth = 0;                          // "OK", in the body font
    bool captionBand = false;                    // the box shows its caption itself
};

struct MessageBoxLayout {
    int width = 0, height = 0;
    int captionHeight = 0;           // 0 without a band
    int captionX = 0, captionY = 0;  // the caption's baseline start
    int textX = 0, textY = 0;        // the text's baseline start
    int buttonX = 0, buttonY = 0, buttonWidth = 0, buttonHeight = 0;
    int labelX = 0, labelY = 0;  // "OK"'s baseline start
};

MessageBoxLayout layOutMessageBox(const MessageBoxMetrics& metrics);

// True when (x, y) lies on the OK button.
bool onButton(const MessageBoxLayout& layout, double x, double y);

}  // namespace velmar::host::shared
