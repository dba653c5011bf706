// The SDL2 host, for Wayland until a host of Velmar's own replaces it (X11 has
// one: host/x11): real undecorated windows, the keyboard, presentation through
// the window surface paced at the display's rate, the display mode and SDL's
// message box. With SDL_VIDEODRIVER it takes that driver (dummy, offscreen), and
// says so when it shows nothing. The only code that includes SDL.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/posix/display_bounds.h"
#include "host/posix/posix_pacer.h"

struct SDL_Window;

namespace velmar::host::sdl {

class SdlHost final : public Host {
public:
    SdlHost();
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // Brings up SDL's video; false (with lastError) when there is no display.
    bool start();

    std::vector<Display> displays() override;
    AdapterDescription adapter() override;
    bool createWindow(const WindowRequest& request, WindowId& id) override;
    void destroyWindow(WindowId id) override;
    void showWindow(WindowId id, bool visible) override;
    void raiseAndFocus(WindowId id) override;
    void setCursorVisible(bool visible) override;
    bool setWindowFullscreen(WindowId id, bool fullscreen) override;
    bool setDisplayMode(const DisplayMode& mode) override;
    void restoreDisplayMode() override;
    void pumpEvents(EventSink& sink) override;
    PresentResult present(WindowId id, const Frame& frame, unsigned syncInterval) override;
    void messageBox(WindowId owner, const std::string& caption, const std::string& text) override;
    std::string lastError() const override { return error; }

private:
    struct Native {
        SDL_Window* window = nullptr;
        int x = 0, y = 0, width = 0, height = 0;
        bool fullscreen = false;
    };
    // Takes the displays from SDL and paces to the primary's rate.
    void readDisplays();
    SDL_Window* windowOf(WindowId id) const;

    bool videoUp = false;
    std::string error;
    std::map<WindowId, Native> windows;
    WindowId nextId = 1;
    std::vector<Display> displayCache;
    posix::DisplayBounds primaryBounds;  // the platform's (0, 0) is its top left corner
    posix::MonotonicClock clock;         // its sleeps end early on a termination signal
    posix::Pacer pacer;                  // at display 0's rate
};

}  // namespace velmar::host::sdl
