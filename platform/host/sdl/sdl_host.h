// The SDL2 host: real undecorated windows on X11 (or Wayland), the keyboard,
// presentation through the window surface paced by an absolute-deadline timer at
// the display's rate, the display mode and the message box. The only code that
// includes SDL. With no display it says so and offers no output and no window.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/posix/posix_pacer.h"
#include "host/sdl/sdl_x11_modes.h"

struct SDL_Window;
union SDL_Event;
struct _XDisplay;

namespace velmar::host::sdl {

struct X11Fill;

class SdlHost final : public Host {
public:
    SdlHost();
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // Brings up SDL's video; false (with lastError) when there is no display.
    bool start();
    // The native X11 window id behind `id`, or 0.
    unsigned long nativeWindow(WindowId id) const;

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
        X11Fill* x11Fill = nullptr;  // one-colour frames drawn by the X server itself
    };
    void waitForRefresh(unsigned intervals);
    // Takes the displays from RandR on X11, else from SDL, and paces to the primary's rate.
    void readDisplays();
    SDL_Window* windowOf(WindowId id) const;
    // Maps the window itself and waits for it a bounded time (see mapLimitNs).
    void showX11Window(_XDisplay* display, unsigned long xwindow);

    // Faults from the X side (sdl_x11_faults.cpp). A lost connection is never
    // used again: its windows are forgotten, not destroyed, and SDL is left as is.
    void watchX11(SDL_Window* window);
    // False once the X connection is lost; asks the server (a round trip) first.
    bool x11Reachable();
    // A window destroyed by another client is forgotten and reported to `sink`.
    void forgetDestroyedWindow(const SDL_Event& event, EventSink& sink);
    // Drops the window without a word to SDL; with a sink, reports it destroyed.
    void forgetWindow(WindowId id);
    void forgetAllWindows(EventSink* sink);

    bool videoUp = false;
    _XDisplay* x11Display = nullptr;  // SDL's own connection, once a window shows it
    bool x11Lost = false;
    std::string error;
    std::map<WindowId, Native> windows;
    WindowId nextId = 1;
    std::vector<Display> displayCache;
    X11Modes x11Modes;
    DisplayBounds primaryBounds;  // the platform's (0, 0) is its top left corner
    bool pendingMode = false;
    DisplayMode requestedMode;
    posix::MonotonicClock clock;  // its sleeps end early on a termination signal
    posix::Pacer pacer;           // at display 0's rate
};

}  // namespace velmar::host::sdl
