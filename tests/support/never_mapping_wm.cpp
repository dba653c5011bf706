// A window manager that takes the screen and then maps nothing: it redirects the
// root's substructure, names itself in _NET_SUPPORTING_WM_CHECK as a real one
// does, and drops every request. Prints "ready" once it holds the screen, then
// "map request 0xID" for each window asked to be mapped. Ends with its display.
// Usage: never_mapping_wm
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace {

bool refused = false;

int onError(Display*, XErrorEvent* event) {
    refused = refused || event->error_code == BadAccess;  // another manager holds the screen
    return 0;
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "never_mapping_wm: no display\n");
        return 1;
    }
    XSetErrorHandler(onError);
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    if (refused) {
        std::fprintf(stderr, "never_mapping_wm: another window manager runs\n");
        return 1;
    }
    Window check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Window holders[] = {root, check};
    for (Window on : holders) {
        XChangeProperty(display, on, supporting, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&check), 1);
    }
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapRequest) {
            std::printf("map request 0x%lx\n", event.xmaprequest.window);
            std::fflush(stdout);
        }
    }
}
