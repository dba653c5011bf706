// The window-surface present path over SDL alone: no X11 or Wayland call, so it
// works on whatever video driver SDL brought up.
#include "host/sdl/sdl_present.h"

#include "host/sdl/sdl_library.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

namespace velmar::host::sdl {

void chooseWindowSurfaceBacking() {
    const char* driver = sdl().GetCurrentVideoDriver();
    const bool noFramebuffer =
        driver != nullptr && (std::strcmp(driver, "wayland") == 0 || std::strcmp(driver, "kmsdrm") == 0);
    if (noFramebuffer) {
        // Refusing the renderer there would leave the window without any surface (SDL 2.26):
        // nothing would ever reach the screen.
        sdl().ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    } else {
        // The driver's own framebuffer (X11's shared-memory image): no GL context, no texture upload.
        sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
}

PresentResult presentOnWindowSurface(SDL_Window* window, const Frame& frame, std::string& error) {
    SDL_Surface* surface = sdl().GetWindowSurface(window);
    if (surface == nullptr) {
        const char* reason = sdl().GetError();
        error = std::string("SDL: no window surface (") + (*reason != '\0' ? reason : "the driver offers none") + ")";
        return PresentResult::Failed;
    }
    if (frame.uniform) {
        const auto* rgba = reinterpret_cast<const uint8_t*>(&frame.uniformRgba);
        sdl().FillRect(surface, nullptr, sdl().MapRGBA(surface->format, rgba[0], rgba[1], rgba[2], rgba[3]));
    } else if (frame.pixels != nullptr) {
        int width = std::min(static_cast<int>(frame.width), surface->w);
        int height = std::min(static_cast<int>(frame.height), surface->h);
        if (width < surface->w || height < surface->h) {
            sdl().FillRect(surface, nullptr, sdl().MapRGB(surface->format, 0, 0, 0));
        }
        if (SDL_MUSTLOCK(surface)) {
            sdl().LockSurface(surface);
        }
        sdl().ConvertPixels(width, height, SDL_PIXELFORMAT_RGBA32, frame.pixels, static_cast<int>(frame.pitch),
                            surface->format->format, surface->pixels, surface->pitch);
        if (SDL_MUSTLOCK(surface)) {
            sdl().UnlockSurface(surface);
        }
    }
    if (sdl().UpdateWindowSurface(window) != 0) {
        error = std::string("SDL: ") + sdl().GetError();
        return PresentResult::Failed;
    }
    return PresentResult::Shown;
}

}  // namespace velmar::host::sdl
