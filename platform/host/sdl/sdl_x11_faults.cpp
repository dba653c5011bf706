// Faults from the X side. Installs Xlib's process-wide error handlers and
// per-connection exit handlers; also the SDL host's own fault members (windows
// destroyed from outside, the lost connection), which only forget windows and
// report them through the sink: they never call SDL on a dead connection.
#include "host/sdl/sdl_x11_faults.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "host/sdl/sdl_host.h"
#include "host/sdl/sdl_x11_visual.h"

namespace velmar::host::sdl {
namespace {

bool protocolErrorReported = false;

int onProtocolError(::Display* display, XErrorEvent* event) {
    if (protocolErrorReported) {
        return 0;
    }
    protocolErrorReported = true;
    // Both look-ups read Xlib's local tables: no request is made from here.
    char text[160] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    char number[16];
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(event->request_code));
    char request[96] = "";
    XGetErrorDatabaseText(display, "XRequest", number, number, request, sizeof request);
    if (event->request_code >= 128) {  // an extension's: its name is not known here
        std::snprintf(request, sizeof request, "%u.%u", static_cast<unsigned>(event->request_code),
                      static_cast<unsigned>(event->minor_code));
    }
    std::fprintf(stderr, "SDL: X error %s from request %s on 0x%lx; later X errors are not reported\n", text, request,
                 event->resourceid);
    return 0;
}

int onConnectionError(::Display* display) {
    std::fprintf(stderr, "SDL: the connection to X display \"%s\" was lost\n", DisplayString(display));
    return 0;  // the connection's exit handler decides what follows
}

int unboundedWaits = 0;  // X11UnboundedWait scopes now open

// Outside an unbounded wait the caller's call returns and the owner sees `lost`.
void onConnectionLost(::Display*, void* lost) {
    *static_cast<bool*>(lost) = true;
    if (unboundedWaits > 0) {
        std::fputs("SDL: ending now: the connection was lost while SDL waited on it without a limit\n", stderr);
        _exit(0);
    }
}

}  // namespace

void installX11ErrorHandlers() {
    XSetErrorHandler(onProtocolError);
    XSetIOErrorHandler(onConnectionError);
}

void watchX11Connection(::Display* display, bool& lost) { XSetIOErrorExitHandler(display, onConnectionLost, &lost); }

X11UnboundedWait::X11UnboundedWait() { ++unboundedWaits; }

X11UnboundedWait::~X11UnboundedWait() { --unboundedWaits; }

unsigned long x11WindowDestroyed(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr || event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    const XEvent& x = event.syswm.msg->msg.x11.event;
    return x.type == DestroyNotify ? x.xdestroywindow.window : 0;
}

std::string x11OpenFailure() {
    const char* name = XDisplayName(nullptr);
    errno = 0;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    int failure = xcb_connection_has_error(connection);
    int cause = errno;
    xcb_disconnect(connection);
    const char* why = nullptr;
    switch (failure) {
        case 0: return "";
        case XCB_CONN_ERROR:
            // A refusal by the server leaves no errno of its own (Xlib prints the
            // server's reason itself); a failed connect does.
            why = cause == 0 || cause == EAGAIN ? "the server closed the connection" : std::strerror(cause);
            break;
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT: why = "out of memory"; break;
        case XCB_CONN_CLOSED_PARSE_ERR: why = "not a display name"; break;
        case XCB_CONN_CLOSED_INVALID_SCREEN: why = "the server has no such screen"; break;
        default: why = "the connection failed"; break;
    }
    return std::string("X display \"") + (name != nullptr ? name : "") + "\" could not be opened: " + why;
}

void SdlHost::watchX11(SDL_Window* window) {
    ::Display* display = nullptr;
    ::Window xwindow = 0;
    if (x11Window(window, display, xwindow) && display != x11Display) {
        x11Display = display;
        watchX11Connection(x11Display, x11Lost);
    }
}

bool SdlHost::x11Reachable() {
    if (!x11Lost && x11Display != nullptr) {
        XSync(x11Display, False);
    }
    return !x11Lost;
}

void SdlHost::forgetDestroyedWindow(const SDL_Event& event, EventSink& sink) {
    unsigned long gone = x11WindowDestroyed(event);
    if (gone == 0) {
        return;
    }
    for (const auto& [id, native] : windows) {
        if (nativeWindow(id) == gone) {
            WindowId forgotten = id;
            destroyWindow(forgotten);  // SDL's side of it; the X window is already gone
            sink.windowDestroyed(forgotten);
            return;
        }
    }
}

void SdlHost::forgetWindow(WindowId id) {
    auto it = windows.find(id);
    if (it == windows.end()) {
        return;
    }
    forgetX11Fill(x11Display, it->second.x11Fill);
    windows.erase(it);
}

void SdlHost::forgetAllWindows(EventSink* sink) {
    std::vector<WindowId> ids;
    for (const auto& [id, native] : windows) {
        ids.push_back(id);
    }
    for (WindowId id : ids) {
        forgetWindow(id);
        if (sink != nullptr) {
            sink->windowDestroyed(id);
        }
    }
}

}  // namespace velmar::host::sdl
