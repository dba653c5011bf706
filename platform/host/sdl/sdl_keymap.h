// Keyboard mapping from SDL scancodes (physical keys, so independent of the
// layout's options) to Windows virtual-key codes.
#pragma once

#include <cstdint>

#include <SDL2/SDL_scancode.h>

namespace velmar::host::sdl {

struct VirtualKey {
    uint32_t code = 0;  // 0 for a key with no virtual-key code
    uint32_t scanCode = 0;
    bool extended = false;
};

VirtualKey virtualKeyOf(SDL_Scancode scancode);

}  // namespace velmar::host::sdl
