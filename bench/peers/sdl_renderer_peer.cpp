// Peer: SDL2's renderer with its vsync flag, clearing to mid-grey each frame.
#include <SDL2/SDL.h>

#include "peer_common.h"

// Opens a centred, borderless window, then clears and presents it through an SDL renderer in a
// loop that also watches for the stop signal, and prints the number of presents at the end.
int main(int argc, char** argv) {
    bool vsync = peer::setUp(argc, argv);
    SDL_Init(SDL_INIT_VIDEO);
    SDL_DisplayMode mode{};
    SDL_GetDesktopDisplayMode(0, &mode);
    SDL_Window* window = SDL_CreateWindow("Peer", (mode.w - 800) / 2, (mode.h - 600) / 2, 800, 600,
                                          SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    SDL_ShowCursor(SDL_DISABLE);
    // With the vsync flag SDL_RenderPresent waits for the display, so no Pacer is needed; with
    // --no-vsync the loop runs as fast as it can.
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    long long frames = 0;
    bool running = true;
    while (running && !peer::stopRequested) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            running = !(event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) && event.type != SDL_QUIT;
        }
        SDL_SetRenderDrawColor(renderer, 128, 128, 128, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        ++frames;
    }
    peer::report(frames);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
