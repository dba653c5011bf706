// SDL2 host: windows, input, window-surface presentation paced at display 0's
// rate (posix_pacer), display modes, and the message box (standard error without a display).
// Checked with SDL 2.26.5 (Debian 12); each hint below names the version it is for.
#include "host/sdl/sdl_host.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host/posix/posix_pacer.h"
#include "host/posix/posix_process.h"
#include "host/posix/software_adapter.h"
#include "host/posix/stderr_box.h"
#include "host/sdl/sdl_keymap.h"
#include "host/sdl/sdl_library.h"
#include "host/sdl/sdl_present.h"

namespace velmar::host::sdl {
namespace {

using posix::terminationFlag;

// Puts the Host interface on top of SDL's video subsystem. start() must succeed first: it loads
// SDL, sets the hints, brings video up and reads the displays, and until then windows cannot be
// created and the display list is empty. Windows are kept in a map from WindowId to the SDL window
// and its windowed geometry, and pumpEvents goes back through that map to turn SDL's window
// numbers into ids for the sink. The display list, primary bounds and pacer rate read at start-up
// steer window placement, full screen, mode requests and the wait in present. SDL failures leave
// their text in the shared error string.
DisplayMode modeOf(const SDL_DisplayMode& m) {
    DisplayMode mode;
    mode.width = static_cast<uint32_t>(m.w);
    mode.height = static_cast<uint32_t>(m.h);
    // Formats with a padding byte count only their colour bits in SDL, so a 4-byte XRGB pixel
    // would report 24; it is given as 32 here. A 2-byte RGB565 pixel keeps its 16.
    mode.bitsPerPixel = SDL_BYTESPERPIXEL(m.format) == 4 ? 32u : static_cast<uint32_t>(SDL_BITSPERPIXEL(m.format));
    // SDL gives 0 for an unknown rate, which passes through as 0/1.
    mode.refreshNumerator = m.refresh_rate > 0 ? static_cast<uint32_t>(m.refresh_rate) : 0u;
    mode.refreshDenominator = 1;
    return mode;
}

// The displays as SDL lists them, with whole-number rates: where RandR cannot say.
std::vector<Display> sdlDisplays() {
    std::vector<Display> displays;
    // A negative count (SDL's error result) skips the loop and gives an empty list.
    int count = sdl().GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        Display display;
        SDL_DisplayMode current{};
        if (sdl().GetDesktopDisplayMode(i, &current) != 0) {
            continue;
        }
        display.current = modeOf(current);
        int modes = sdl().GetNumDisplayModes(i);
        for (int j = 0; j < modes; ++j) {
            SDL_DisplayMode m{};
            if (sdl().GetDisplayMode(i, j, &m) == 0) {
                display.modes.push_back(modeOf(m));
            }
        }
        // A listed display has at least one mode, its current one, even when SDL enumerates none.
        if (display.modes.empty()) {
            display.modes.push_back(display.current);
        }
        displays.push_back(display);
    }
    return displays;
}

}  // namespace

// Members are built in the order the class declares them, so clock has to stay declared before
// pacer, which is built from it.
SdlHost::SdlHost() : clock(&terminationFlag()), pacer(clock) {}

// Windows go before the video subsystem that owns their resources. When videoUp is false the map
// is empty too, so SDL is not called at all; it may never have been loaded.
SdlHost::~SdlHost() {
    for (auto& [id, native] : windows) {
        sdl().DestroyWindow(native.window);
    }
    windows.clear();
    if (videoUp) {
        sdl().QuitSubSystem(SDL_INIT_VIDEO);
        sdl().Quit();
    }
}

bool SdlHost::start() {
    posix::keepSessionBusFromAutolaunching();
    // A variable that is set but empty counts as not set.
    auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value != nullptr && *value != '\0';
    };
    // An explicitly chosen driver skips the display check, so dummy or offscreen can start with no
    // Wayland session.
    if (!named("SDL_VIDEODRIVER")) {
        if (!named("WAYLAND_DISPLAY")) {
            // Without this check SDL quietly falls back to its offscreen driver (SDL 2.26).
            error = "SDL: no display found (WAYLAND_DISPLAY is not set)";
            return false;
        }
    }
    if (!loadSdl(error)) {
        return false;
    }
    // The driver and signal hints are read while SDL initialises, so they must be set before
    // InitSubSystem.
    if (!named("SDL_VIDEODRIVER")) {
        // X11 has a host of its own: here SDL is for Wayland.
        sdl().SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    }
    // SDL 2.26 would turn SIGINT and SIGTERM into a quit event of its own.
    sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window is borderless: no client-side decorations (nor their plugins) on Wayland (SDL 2.26 loads libdecor).
    sdl().SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    sdl().SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");  // SDL 2.26 minimises a full-screen window otherwise
    if (sdl().InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = "SDL: no display found (" + std::string(sdl().GetError()) + ")";
        return false;
    }
    // This flag guards the rest of the class: while it is false, methods either test it or find no
    // window in the map, and so stay away from SDL.
    videoUp = true;
    chooseWindowSurfaceBacking();
    const char* driver = sdl().GetCurrentVideoDriver();
    if (driver != nullptr && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0 ||
                              std::strcmp(driver, "evdev") == 0)) {
        std::fprintf(stderr, "SDL: video driver \"%s\" (from SDL_VIDEODRIVER) shows nothing on screen\n", driver);
    }
    // The only call to readDisplays: the cached modes, bounds and pacing rate stay as they were at
    // start-up.
    readDisplays();
    return true;
}

// Gives null for an id that was destroyed or never issued, including 0, since ids start at 1.
SDL_Window* SdlHost::windowOf(WindowId id) const {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.window;
}

void SdlHost::readDisplays() {
    // Reset first, so that a failed bounds query leaves the default value, which
    // setWindowFullscreen checks with known() before using it.
    primaryBounds = posix::DisplayBounds{};
    displayCache = sdlDisplays();
    SDL_Rect bounds{};
    if (sdl().GetDisplayBounds(0, &bounds) == 0) {
        primaryBounds = posix::DisplayBounds{bounds.x, bounds.y, bounds.w, bounds.h};
    }
    const DisplayMode primary = displayCache.empty() ? DisplayMode{} : displayCache.front().current;
    pacer.setRate(primary.refreshNumerator, primary.refreshDenominator);
}

std::vector<Display> SdlHost::displays() { return videoUp ? displayCache : std::vector<Display>{}; }

AdapterDescription SdlHost::adapter() {
    // Zeroed so the text is well defined without video: "SDL 0.0.0, no display". With it, the text
    // reads like "SDL 2.26.5, wayland".
    SDL_version linked{};
    if (videoUp) {
        sdl().GetVersion(&linked);
    }
    const char* driver = videoUp ? sdl().GetCurrentVideoDriver() : nullptr;
    char text[96];
    std::snprintf(text, sizeof text, "SDL %d.%d.%d, %s", linked.major, linked.minor, linked.patch,
                  driver != nullptr ? driver : "no display");
    return posix::softwareAdapter(text);
}

bool SdlHost::createWindow(const WindowRequest& request, WindowId& id) {
    if (!videoUp) {
        return false;
    }
    // A zero or negative size becomes 1, so a 0 x -5 request makes a 1 x 1 window.
    int width = request.width > 0 ? request.width : 1;
    int height = request.height > 0 ? request.height : 1;
    // The platform's coordinates start at the primary display's top left corner.
    int x = request.x + primaryBounds.x;
    // With display 0 at (1920, 0), a request for (100, 50) lands at (2020, 50).
    int y = request.y + primaryBounds.y;
    SDL_Window* window =
        sdl().CreateWindow(request.title.c_str(), x, y, width, height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        error = std::string("SDL: ") + sdl().GetError();
        return false;
    }
    // Ids only count up and are not reused, so a stale id cannot reach a newer window. On failure
    // above, the caller's id is left untouched.
    id = nextId++;
    // This geometry is what setWindowFullscreen goes back to when full screen ends.
    windows[id] = Native{window, x, y, width, height, false};
    return true;
}

void SdlHost::destroyWindow(WindowId id) {
    auto it = windows.find(id);
    if (it != windows.end()) {
        sdl().DestroyWindow(it->second.window);
        windows.erase(it);
    }
}

void SdlHost::showWindow(WindowId id, bool visible) {
    SDL_Window* window = windowOf(id);
    if (window == nullptr) {
        return;
    }
    if (visible) {
        sdl().ShowWindow(window);
    } else {
        sdl().HideWindow(window);
    }
}

void SdlHost::raiseAndFocus(WindowId id) {
    SDL_Window* window = windowOf(id);
    if (window != nullptr) {
        sdl().RaiseWindow(window);
        sdl().SetWindowInputFocus(window);
    }
}

void SdlHost::setCursorVisible(bool visible) {
    if (videoUp) {
        sdl().ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }
}

bool SdlHost::setWindowFullscreen(WindowId id, bool fullscreen) {
    auto it = windows.find(id);
    if (it == windows.end()) {
        return false;
    }
    Native& native = it->second;
    if (fullscreen == native.fullscreen) {
        return true;
    }
    // Native's x, y, width and height are not updated on entry, because leaving full screen
    // restores from them. An 800 x 600 window at (100, 50) covers the display and later returns to
    // exactly those values. SDL's calls here return nothing, so true means the change was
    // requested, not confirmed.
    if (fullscreen) {
        // Cover the display by geometry.
        if (!primaryBounds.known()) {
            error = "SDL: the primary display's place is not known";
            return false;
        }
        sdl().SetWindowPosition(native.window, primaryBounds.x, primaryBounds.y);
        sdl().SetWindowSize(native.window, primaryBounds.width, primaryBounds.height);
    } else {
        sdl().SetWindowSize(native.window, native.width, native.height);
        sdl().SetWindowPosition(native.window, native.x, native.y);
    }
    native.fullscreen = fullscreen;
    return true;
}

bool SdlHost::setDisplayMode(const DisplayMode& mode) {
    if (!videoUp || displayCache.empty()) {
        return false;
    }
    const DisplayMode& current = displayCache.front().current;
    // The refresh rate is not compared: asking for the current size and depth at another rate also
    // succeeds and changes nothing.
    if (mode.width == current.width && mode.height == current.height && mode.bitsPerPixel == current.bitsPerPixel) {
        return true;  // the display already is so: change nothing
    }
    // No Wayland client may switch the output's mode.
    error = "SDL: a Wayland client cannot switch the display's mode";
    return false;
}

// Nothing to undo, since setDisplayMode never switches the mode.
void SdlHost::restoreDisplayMode() {}

void SdlHost::pumpEvents(EventSink& sink) {
    // Handled before the video check, so termination is reported even without a display. The flag
    // is cleared before the sink is called; a signal arriving during that call is kept for the
    // next pump.
    if (terminationFlag() != 0) {
        terminationFlag() = 0;
        sink.terminationRequested();
    }
    if (!videoUp) {
        return;
    }
    SDL_Event event;
    // Drains the whole queue. Event types not matched below, SDL_QUIT among them, are discarded.
    while (sdl().PollEvent(&event) != 0) {
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            VirtualKey key = virtualKeyOf(event.key.keysym.scancode);
            if (key.code == 0) {
                continue;
            }
            KeyEvent out;
            for (const auto& [id, native] : windows) {
                if (sdl().GetWindowID(native.window) == event.key.windowID) {
                    out.window = id;
                }
            }
            // Still 0 when no window matched, as for a key event left over from a destroyed
            // window; such events are dropped.
            if (out.window == 0) {
                continue;
            }
            out.virtualKey = key.code;
            out.scanCode = key.scanCode;
            out.extended = key.extended;
            out.repeat = event.key.repeat != 0;
            // KMOD_ALT covers both the left and the right Alt key.
            out.altDown = (event.key.keysym.mod & KMOD_ALT) != 0;
            if (event.type == SDL_KEYDOWN) {
                sink.keyDown(out);
            } else {
                sink.keyUp(out);
            }
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
            for (const auto& [id, native] : windows) {
                if (sdl().GetWindowID(native.window) == event.window.windowID) {
                    sink.closeRequested(id);
                }
            }
        }
    }
}

PresentResult SdlHost::present(WindowId id, const Frame& frame, unsigned syncInterval) {
    SDL_Window* window = windowOf(id);
    if (window == nullptr) {
        return PresentResult::Failed;
    }
    // A hidden or minimised window is not drawn to and reports Occluded, which is distinct from
    // the Failed returned for an unknown id.
    PresentResult result = PresentResult::Occluded;
    if ((sdl().GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0) {
        result = presentOnWindowSurface(window, frame, error);
    }
    if (syncInterval > 0) {
        pacer.waitForRefresh(syncInterval);  // also when nothing was shown, so the loop never spins
    }
    return result;
}

void SdlHost::messageBox(WindowId owner, const std::string& caption, const std::string& text) {
    if (videoUp) {
        // Blocks until the user dismisses the box. An unknown owner gives a null parent, so the
        // box is shown without one.
        if (sdl().ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), windowOf(owner)) == 0) {
            return;
        }
        error = std::string("SDL: ") + sdl().GetError();
    }
    // Reached without video or when SDL could not show the box; error then carries the latest
    // recorded failure along with the message.
    posix::writeBoxToStandardError(caption, text, error);
}

}  // namespace velmar::host::sdl
