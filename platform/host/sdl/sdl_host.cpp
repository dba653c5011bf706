// SDL2 host: windows, input, window-surface presentation paced at display 0's
// rate (posix_pacer), display modes, and the message box (standard error without a display).
#include "host/sdl/sdl_host.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host/posix/posix_pacer.h"
#include "host/sdl/sdl_keymap.h"
#include "host/sdl/sdl_message_box.h"
#include "host/sdl/sdl_present.h"
#include "host/sdl/sdl_process.h"
#include "host/sdl/sdl_x11_faults.h"
#include "host/sdl/sdl_x11_visual.h"

namespace velmar::host::sdl {
namespace {

// Waits, `stepNs` at a time and for `limitNs` at most, until `xwindow` is
// viewable. Leaves early on a termination signal (left pending for the next
// pump) or once `lost` is set; true only when viewable.
bool waitUntilViewable(posix::PacingClock& clock, ::Display* display, ::Window xwindow, const bool& lost,
                       int64_t limitNs, int64_t stepNs) {
    const int64_t deadline = clock.nowNs() + limitNs;
    while (!lost && terminationFlag() == 0) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, xwindow, &attributes) != 0 && attributes.map_state == IsViewable) {
            return true;
        }
        if (lost || clock.nowNs() >= deadline) {
            break;
        }
        clock.sleepUntilNs(clock.nowNs() + stepNs);
    }
    return false;
}

// A window manager may hold a map request for seconds or for ever: the window
// may stay unmapped this long before the program goes on without it.
constexpr int64_t mapLimitNs = 2000000000;
constexpr int64_t mapStepNs = 250000;  // a quarter of a millisecond: the first frame waits on this

DisplayMode modeOf(const SDL_DisplayMode& m) {
    DisplayMode mode;
    mode.width = static_cast<uint32_t>(m.w);
    mode.height = static_cast<uint32_t>(m.h);
    mode.bitsPerPixel = SDL_BYTESPERPIXEL(m.format) == 4 ? 32u : static_cast<uint32_t>(SDL_BITSPERPIXEL(m.format));
    mode.refreshNumerator = m.refresh_rate > 0 ? static_cast<uint32_t>(m.refresh_rate) : 0u;
    mode.refreshDenominator = 1;
    return mode;
}

// The displays as SDL lists them, with whole-number rates: where RandR cannot say.
std::vector<Display> sdlDisplays() {
    std::vector<Display> displays;
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        Display display;
        SDL_DisplayMode current{};
        if (SDL_GetDesktopDisplayMode(i, &current) != 0) {
            continue;
        }
        display.current = modeOf(current);
        int modes = SDL_GetNumDisplayModes(i);
        for (int j = 0; j < modes; ++j) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(i, j, &m) == 0) {
                display.modes.push_back(modeOf(m));
            }
        }
        if (display.modes.empty()) {
            display.modes.push_back(display.current);
        }
        displays.push_back(display);
    }
    return displays;
}

}  // namespace

SdlHost::SdlHost() : clock(&terminationFlag()), pacer(clock) {}

SdlHost::~SdlHost() {
    if (!x11Reachable()) {
        forgetAllWindows(nullptr);
        return;
    }
    for (auto& [id, native] : windows) {
        releaseX11Fill(native.window, native.x11Fill);
        SDL_DestroyWindow(native.window);
    }
    windows.clear();
    if (videoUp) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }
}

bool SdlHost::start() {
    keepSessionBusFromAutolaunching();
    auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value != nullptr && *value != '\0';
    };
    const bool x11 = named("DISPLAY");
    const bool wayland = named("WAYLAND_DISPLAY");
    if (!named("SDL_VIDEODRIVER")) {
        if (!x11 && !wayland) {
            // Without this check SDL quietly falls back to its offscreen driver.
            error = "SDL: no display found (DISPLAY is not set)";
            return false;
        }
        // Only the drivers with a display to open: a failing one would add its own complaint.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, !wayland ? "x11" : x11 ? "x11,wayland" : "wayland");
    }
    // SDL's RandR code lists screen 0's outputs first and opens windows there,
    // whatever screen DISPLAY names; without it SDL keeps to DISPLAY's screen.
    SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, x11Modes.open() && x11Modes.screen() != 0 ? "0" : "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window is borderless: no client-side decorations (nor their plugins) on Wayland.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::string why = x11 ? x11OpenFailure() : "";
        error = "SDL: no display found (" + (why.empty() ? std::string(SDL_GetError()) : why) + ")";
        return false;
    }
    videoUp = true;
    chooseWindowSurfaceBacking();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
        installX11ErrorHandlers();
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // DestroyNotify arrives only this way
        chooseX11Visual(x11Modes.sharedConnection());
    } else if (driver != nullptr && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0 ||
                                     std::strcmp(driver, "evdev") == 0)) {
        std::fprintf(stderr, "SDL: video driver \"%s\" (from SDL_VIDEODRIVER) shows nothing on screen\n", driver);
    }
    if (x11Modes.isOpen() && (driver == nullptr || std::strcmp(driver, "x11") != 0)) {
        x11Modes.close();  // RandR tells of the X server, not of what SDL shows
    }
    readDisplays();
    return true;
}

unsigned long SdlHost::nativeWindow(WindowId id) const {
    ::Display* display = nullptr;
    ::Window xwindow = 0;
    SDL_Window* window = windowOf(id);
    return window != nullptr && x11Window(window, display, xwindow) ? xwindow : 0;
}

SDL_Window* SdlHost::windowOf(WindowId id) const {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.window;
}

void SdlHost::readDisplays() {
    primaryBounds = DisplayBounds{};
    if (x11Modes.isOpen()) {
        displayCache = x11Modes.displays();
        primaryBounds = x11Modes.bounds().front();
    } else {
        displayCache = sdlDisplays();
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(0, &bounds) == 0) {
            primaryBounds = DisplayBounds{bounds.x, bounds.y, bounds.w, bounds.h};
        }
    }
    const DisplayMode primary = displayCache.empty() ? DisplayMode{} : displayCache.front().current;
    pacer.setRate(primary.refreshNumerator, primary.refreshDenominator);
}

std::vector<Display> SdlHost::displays() {
    if (x11Modes.refreshIfChanged()) {
        readDisplays();
    }
    return videoUp ? displayCache : std::vector<Display>{};
}

AdapterDescription SdlHost::adapter() {
    AdapterDescription about;
    SDL_version linked{};
    SDL_GetVersion(&linked);
    const char* driver = videoUp ? SDL_GetCurrentVideoDriver() : nullptr;
    char text[128];
    std::snprintf(text, sizeof text, "Velmar software device (SDL %d.%d.%d, %s)", linked.major, linked.minor,
                  linked.patch, driver != nullptr ? driver : "no display");
    for (const char* c = text; *c != '\0'; ++c) {
        about.description += static_cast<wchar_t>(*c);
    }
    // Everything lives in system memory: nothing is dedicated.
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        about.sharedSystemMemory = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 2;
    }
    return about;
}

bool SdlHost::createWindow(const WindowRequest& request, WindowId& id) {
    if (!videoUp) {
        return false;
    }
    int width = request.width > 0 ? request.width : 1;
    int height = request.height > 0 ? request.height : 1;
    // The platform's coordinates start at the primary display's top left corner.
    int x = request.x + primaryBounds.x;
    int y = request.y + primaryBounds.y;
    SDL_Window* window =
        SDL_CreateWindow(request.title.c_str(), x, y, width, height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        error = std::string("SDL: ") + SDL_GetError();
        return false;
    }
    ::Display* display = nullptr;
    ::Window xwindow = 0;
    if (x11Window(window, display, xwindow)) {
        // SDL takes the class from the executable's name; ours comes from the window class.
        std::string name = request.className.empty() ? request.title : request.className;
        XClassHint hint;
        hint.res_name = name.data();
        hint.res_class = name.data();
        XSetClassHint(display, xwindow, &hint);
        // Say "no decorations" to any window manager, also one that starts later.
        Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
        long hints[5] = {2 /* decorations field set */, 0, 0 /* no decorations */, 0, 0};
        XChangeProperty(display, xwindow, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints),
                        5);
        shareScreenColormap(window);
        XFlush(display);
        watchX11(window);
    }
    id = nextId++;
    windows[id] = Native{window, x, y, width, height, false};
    return true;
}

void SdlHost::destroyWindow(WindowId id) {
    auto it = windows.find(id);
    if (it != windows.end()) {
        if (!x11Reachable()) {
            forgetWindow(id);
            return;
        }
        releaseX11Fill(it->second.window, it->second.x11Fill);
        SDL_DestroyWindow(it->second.window);
        windows.erase(it);
    }
}

void SdlHost::showWindow(WindowId id, bool visible) {
    auto it = windows.find(id);
    if (it == windows.end() || x11Lost) {  // SDL would wait for the window's map for ever
        return;
    }
    SDL_Window* window = it->second.window;
    ::Display* display = nullptr;
    ::Window xwindow = 0;
    const bool onX11 = x11Window(window, display, xwindow);
    if (visible) {
        if (onX11) {
            showX11Window(display, xwindow);
        } else {
            SDL_ShowWindow(window);
        }
        if (x11Lost) {
            return;
        }
        // Without a window manager nothing re-places the window: keep it where it was asked to be.
        SDL_SetWindowPosition(window, it->second.x, it->second.y);
    } else if (onX11 && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) == 0) {
        // Never mapped, perhaps still asked of the window manager: withdraw the request.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, xwindow, &attributes) != 0) {
            XWithdrawWindow(display, xwindow, XScreenNumberOfScreen(attributes.screen));
            XFlush(display);
        }
    } else if (onX11) {
        // SDL waits for the UnmapNotify without a limit. An unmap is never redirected
        // to a window manager, so it comes at once, unless the connection is lost.
        X11UnboundedWait unbounded;
        SDL_HideWindow(window);
    } else {
        SDL_HideWindow(window);
    }
}

// SDL's own show waits for the MapNotify for ever; a window manager that never
// maps the window would keep the program there, deaf to signals.
void SdlHost::showX11Window(::Display* display, unsigned long xwindow) {
    XMapRaised(display, xwindow);
    waitUntilViewable(clock, display, xwindow, x11Lost, mapLimitNs, mapStepNs);
    if (!x11Lost) {
        // SDL marks the window shown when it reads the MapNotify, now or once a window
        // manager maps it late; SDL calls that need a shown window (raising) then work.
        SDL_PumpEvents();
    }
}

void SdlHost::raiseAndFocus(WindowId id) {
    SDL_Window* window = windowOf(id);
    if (window == nullptr) {
        return;
    }
    SDL_RaiseWindow(window);
    ::Display* display = nullptr;
    ::Window xwindow = 0;
    if (!x11Window(window, display, xwindow)) {
        SDL_SetWindowInputFocus(window);
        return;
    }
    // The focus can only be given to a viewable window; mapping may still be on its way.
    if (waitUntilViewable(clock, display, xwindow, x11Lost, mapLimitNs, mapStepNs)) {
        XRaiseWindow(display, xwindow);
        XSetInputFocus(display, xwindow, RevertToParent, CurrentTime);
        XSync(display, False);
    }
}

void SdlHost::setCursorVisible(bool visible) {
    if (videoUp) {
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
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
    if (fullscreen) {
        if (pendingMode) {
            SDL_DisplayMode mode{};
            mode.w = static_cast<int>(requestedMode.width);
            mode.h = static_cast<int>(requestedMode.height);
            mode.refresh_rate =
                requestedMode.refreshNumerator == 0
                    ? 0
                    : static_cast<int>((requestedMode.refreshNumerator + requestedMode.refreshDenominator / 2) /
                                       requestedMode.refreshDenominator);
            if (SDL_SetWindowDisplayMode(native.window, &mode) != 0 ||
                SDL_SetWindowFullscreen(native.window, SDL_WINDOW_FULLSCREEN) != 0) {
                error = std::string("SDL: ") + SDL_GetError();
                return false;
            }
        } else {
            // Cover the display by geometry: works with and without a window manager.
            if (primaryBounds.width <= 0 || primaryBounds.height <= 0) {
                error = "SDL: the primary display's place is not known";
                return false;
            }
            SDL_SetWindowPosition(native.window, primaryBounds.x, primaryBounds.y);
            SDL_SetWindowSize(native.window, primaryBounds.width, primaryBounds.height);
        }
    } else {
        if ((SDL_GetWindowFlags(native.window) & SDL_WINDOW_FULLSCREEN) != 0) {
            SDL_SetWindowFullscreen(native.window, 0);
        }
        SDL_SetWindowSize(native.window, native.width, native.height);
        SDL_SetWindowPosition(native.window, native.x, native.y);
    }
    native.fullscreen = fullscreen;
    return true;
}

bool SdlHost::setDisplayMode(const DisplayMode& mode) {
    if (!videoUp || displayCache.empty()) {
        return false;
    }
    const DisplayMode& current = displayCache.front().current;
    if (mode.width == current.width && mode.height == current.height && mode.bitsPerPixel == current.bitsPerPixel) {
        pendingMode = false;  // the display already is so: change nothing
        return true;
    }
    // SDL changes modes only for a full-screen window: the change happens when
    // the swap chain takes the window full screen.
    requestedMode = mode;
    pendingMode = true;
    return true;
}

void SdlHost::restoreDisplayMode() {
    pendingMode = false;
    for (auto& [id, native] : windows) {
        if ((SDL_GetWindowFlags(native.window) & SDL_WINDOW_FULLSCREEN) != 0) {
            SDL_SetWindowFullscreen(native.window, 0);
        }
    }
}

void SdlHost::pumpEvents(EventSink& sink) {
    if (terminationFlag() != 0) {
        terminationFlag() = 0;
        sink.terminationRequested();
    }
    if (x11Lost) {
        forgetAllWindows(&sink);
    }
    if (!videoUp || x11Lost) {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            VirtualKey key = virtualKeyOf(event.key.keysym.scancode);
            if (key.code == 0) {
                continue;
            }
            KeyEvent out;
            for (const auto& [id, native] : windows) {
                if (SDL_GetWindowID(native.window) == event.key.windowID) {
                    out.window = id;
                }
            }
            if (out.window == 0) {
                continue;
            }
            out.virtualKey = key.code;
            out.scanCode = key.scanCode;
            out.extended = key.extended;
            out.repeat = event.key.repeat != 0;
            out.altDown = (event.key.keysym.mod & KMOD_ALT) != 0;
            if (event.type == SDL_KEYDOWN) {
                sink.keyDown(out);
            } else {
                sink.keyUp(out);
            }
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
            for (const auto& [id, native] : windows) {
                if (SDL_GetWindowID(native.window) == event.window.windowID) {
                    sink.closeRequested(id);
                }
            }
        } else if (event.type == SDL_SYSWMEVENT) {
            forgetDestroyedWindow(event, sink);
        }
    }
    if (x11Lost) {
        forgetAllWindows(&sink);
    }
}

void SdlHost::waitForRefresh(unsigned intervals) {
    if (x11Modes.refreshIfChanged()) {
        readDisplays();  // the mode changed: pace to its rate
    }
    pacer.waitForRefresh(intervals);
}

PresentResult SdlHost::present(WindowId id, const Frame& frame, unsigned syncInterval) {
    auto found = windows.find(id);
    if (found == windows.end()) {
        return PresentResult::Failed;
    }
    SDL_Window* window = found->second.window;
    PresentResult result = PresentResult::Occluded;
    const bool visible = (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
    if (visible && frame.uniform && fillX11Window(window, found->second.x11Fill, frame.uniformRgba)) {
        result = PresentResult::Shown;
    } else if (visible) {
        result = presentOnWindowSurface(window, frame, error);
    }
    if (syncInterval > 0) {
        waitForRefresh(syncInterval);  // also when nothing was shown, so the loop never spins
    }
    return result;
}

void SdlHost::messageBox(WindowId owner, const std::string& caption, const std::string& text) {
    if (videoUp) {
        SDL_Window* window = windowOf(owner);
        ::Display* display = nullptr;
        ::Window xwindow = 0;
        bool onX11 = window == nullptr || x11Window(window, display, xwindow);
        if (onX11 && showX11MessageBox(xwindow, caption, text, terminationFlag(), error)) {
            return;
        }
        if (!onX11) {
            // Another video driver (Wayland): SDL's own box.
            if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), window) == 0) {
                return;
            }
            error = std::string("SDL: ") + SDL_GetError();
        }
    }
    std::fprintf(stderr, "%s: %s\n%s\n", caption.c_str(), text.c_str(), error.c_str());
}

}  // namespace velmar::host::sdl
