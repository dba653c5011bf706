// The present path that works on every SDL video driver: the window's surface,
// filled or copied into and handed back to the driver. On X11 that surface is
// SDL's shared-memory image; a driver with no framebuffer of its own (Wayland,
// KMS/DRM) keeps it in a texture of an SDL renderer. Used by the SDL host.
#pragma once

#include <string>

#include "host/host.h"

struct SDL_Window;

namespace velmar::host::sdl {

// Chooses what backs window surfaces on the video driver just brought up; call it
// before the first present.
void chooseWindowSurfaceBacking();

// Shows `frame` through the window's surface. Failed, with `error`, when the driver
// gives the window no surface.
PresentResult presentOnWindowSurface(SDL_Window* window, const Frame& frame, std::string& error);

}  // namespace velmar::host::sdl
