// SDL2 loaded when the SDL host starts, not at exec: where X11 is chosen the
// program maps neither SDL nor the audio, Wayland and KMS libraries it needs.
// The functions the SDL host calls, each through a pointer taken from the library.
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace velmar::host::sdl {

#define VELMAR_SDL_FUNCTIONS(X) \
    X(ConvertPixels)            \
    X(CreateWindow)             \
    X(DestroyWindow)            \
    X(FillRect)                 \
    X(GetCurrentVideoDriver)    \
    X(GetDesktopDisplayMode)    \
    X(GetDisplayBounds)         \
    X(GetDisplayMode)           \
    X(GetError)                 \
    X(GetNumDisplayModes)       \
    X(GetNumVideoDisplays)      \
    X(GetVersion)               \
    X(GetWindowFlags)           \
    X(GetWindowID)              \
    X(GetWindowSurface)         \
    X(HideWindow)               \
    X(InitSubSystem)            \
    X(LockSurface)              \
    X(MapRGB)                   \
    X(MapRGBA)                  \
    X(PollEvent)                \
    X(Quit)                     \
    X(QuitSubSystem)            \
    X(RaiseWindow)              \
    X(ResetHint)                \
    X(SetHint)                  \
    X(SetWindowInputFocus)      \
    X(SetWindowPosition)        \
    X(SetWindowSize)            \
    X(ShowCursor)               \
    X(ShowSimpleMessageBox)     \
    X(ShowWindow)               \
    X(UnlockSurface)            \
    X(UpdateWindowSurface)

struct SdlApi {
#define VELMAR_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
    VELMAR_SDL_FUNCTIONS(VELMAR_SDL_POINTER)
#undef VELMAR_SDL_POINTER
};

// Loads libSDL2 once; false, with `error` saying why, where it or one of the
// functions is missing. Later calls give the first one's answer.
bool loadSdl(std::string& error);

// The functions; only after loadSdl succeeded.
const SdlApi& sdl();

}  // namespace velmar::host::sdl
