// The box's proportions: margins of 20 pixels, an 80 x 26 button, the band's
// text 6 pixels in from its edges.
#include "host/shared/message_box_layout.h"

#include <algorithm>

namespace velmar::host::shared {
namespace {

// Places are worked out from the top down, each from the one before: band, text baseline, button,
// then total height. onButton tests a point against the button rectangle so filled in.
constexpr int margin = 20;
constexpr int captionPadding = 6;
constexpr int buttonWidth = 80;
constexpr int buttonHeight = 26;

}  // namespace

MessageBoxLayout layOutMessageBox(const MessageBoxMetrics& m) {
    MessageBoxLayout l;
    if (m.captionBand) {
        l.captionHeight = m.headingAscent + m.headingDescent + 2 * captionPadding;
        l.captionX = captionPadding;
        l.captionY = captionPadding + m.headingAscent;
    }
    const int captionWidth = m.captionBand ? m.captionWidth + 2 * captionPadding : 0;
    // At least 80 + 40 + 100 = 220 wide however short the text; without a band the caption's width
    // counts for nothing.
    l.width = std::max({m.textWidth + 2 * margin, buttonWidth + 2 * margin + 100, captionWidth});
    l.textX = (l.width - m.textWidth) / 2;
    l.textY = l.captionHeight + margin + m.bodyAscent;
    l.buttonWidth = buttonWidth;
    l.buttonHeight = buttonHeight;
    l.buttonX = (l.width - buttonWidth) / 2;
    l.buttonY = l.textY + m.bodyDescent + margin;
    l.height = l.buttonY + buttonHeight + margin;
    l.labelX = l.buttonX + (buttonWidth - m.labelWidth) / 2;
    // Centres the font's ascent and descent in the button: with 11 and 2 the baseline is (26 + 11
    // - 2) / 2 = 17 below its top.
    l.labelY = l.buttonY + (buttonHeight + m.bodyAscent - m.bodyDescent) / 2;
    return l;
}

bool onButton(const MessageBoxLayout& l, double x, double y) {
    // The right and bottom edges lie outside.
    return x >= l.buttonX && x < l.buttonX + l.buttonWidth && y >= l.buttonY && y < l.buttonY + l.buttonHeight;
}

}  // namespace velmar::host::shared
