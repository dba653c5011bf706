// Keyboard mapping from SDL scancodes (physical keys, so independent of the
// layout's options) to Windows virtual-key codes.
#pragma once

#include <cstdint>

#include <SDL2/SDL_scancode.h>

#include "host/posix/linux_keys.h"

namespace velmar::host::sdl {

using posix::VirtualKey;

VirtualKey virtualKeyOf(SDL_Scancode scancode);

}  // namespace velmar::host::sdl
