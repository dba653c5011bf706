// Where a display lies, in the coordinates of the window system's whole desktop
// (an X screen's root window, say). The platform's (0, 0) is the primary's top
// left corner: hosts move windows by its place.
#pragma once

namespace velmar::host::shared {

struct DisplayBounds {
    int x = 0, y = 0, width = 0, height = 0;

    bool known() const { return width > 0 && height > 0; }
};

}  // namespace velmar::host::shared
