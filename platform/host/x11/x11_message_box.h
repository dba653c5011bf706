// The X11 host's message box: a small dialog of our own, over its owner,
// holding the keyboard focus, dismissed by Return, Escape, Space, a click on OK
// or a close request. A termination signal while it is up dismisses it too, and
// so does the box destroyed by another client or its connection lost, so the
// program goes on to its normal shutdown. Its text follows the desktop's
// Xft.dpi.
#pragma once

#include <xcb/xcb.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "host/x11/x11_visual.h"

namespace velmar::host::x11 {

// Shows the box on `screen` (the host's facts of its screen) of `connection`, the host's, and returns once it is
// dismissed. The host sets `lost` when it finds the connection gone; the box
// checks the connection itself too. While it is up the box reads the
// connection's events alone, and those for other windows are dropped: the
// program ends after the box.
void showMessageBox(xcb_connection_t* connection, const ScreenFacts& screen, const bool& lost, uint32_t ownerWindow,
                    const std::string& caption, const std::string& text,
                    const volatile std::sig_atomic_t& terminationPending);

}  // namespace velmar::host::x11
