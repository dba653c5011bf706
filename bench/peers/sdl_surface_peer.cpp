// Peer: SDL2's window surface (no GL behind it), filled mid-grey each frame and
// paced by a 60 Hz absolute-deadline timer.
#include <SDL2/SDL.h>

#include "peer_common.h"

// Fills a borderless window's surface on the CPU and copies it to the screen each frame, sleeping
// on a Pacer between frames unless --no-vsync is given, then prints the frame count.
int main(int argc, char** argv) {
    bool vsync = peer::setUp(argc, argv);
    // Has to be set before the first SDL_GetWindowSurface, which chooses how the surface is
    // backed.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Init(SDL_INIT_VIDEO);
    SDL_DisplayMode mode{};
    SDL_GetDesktopDisplayMode(0, &mode);
    SDL_Window* window = SDL_CreateWindow("Peer", (mode.w - 800) / 2, (mode.h - 600) / 2, 800, 600,
                                          SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    SDL_ShowCursor(SDL_DISABLE);
    peer::Pacer pacer;
    long long frames = 0;
    bool running = true;
    while (running && !peer::stopRequested) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            running = !(event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) && event.type != SDL_QUIT;
        }
        // Fetched anew each frame because SDL invalidates the surface when the window is resized.
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 128, 128, 128));
        SDL_UpdateWindowSurface(window);
        ++frames;
        if (vsync) {
            pacer.wait();
        }
    }
    peer::report(frames);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
