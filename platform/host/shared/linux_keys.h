// The key table keyed by Linux input event codes (linux/input-event-codes.h):
// the code an X server reports less 8, or the code a Wayland compositor sends.
// It gives the Windows virtual-key code, set-1 scan code and extended flag the
// platform reports in key messages; modifiers come as their generic codes.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace velmar::host::shared {

struct VirtualKey {
    uint32_t code = 0;  // 0 for a key with no virtual-key code
    uint32_t scanCode = 0;
    bool extended = false;
};

// Any code is taken; one outside the table gives a key with code 0.
VirtualKey virtualKeyOfLinuxCode(uint32_t linuxCode);

// Reports the key of `linuxCode` going down or up in `window` to `sink`, as the
// platform's key message would carry it; false (nothing reported) for a key with
// no virtual-key code.
bool reportLinuxKey(EventSink& sink, WindowId window, uint32_t linuxCode, bool down, bool repeat, bool altDown);

// The codes of the left and right Alt keys.
constexpr uint32_t altKeyCodes[2] = {56, 100};

}  // namespace velmar::host::shared
