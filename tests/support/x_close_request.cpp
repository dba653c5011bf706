// Sends a window the close request a window manager would: a WM_PROTOCOLS client
// message carrying WM_DELETE_WINDOW, COUNT times at once (default 1). With
// --destroy it destroys the window instead, as any other client may; with
// --manager it asks the window manager to close the window (_NET_CLOSE_WINDOW to
// the root, as a pager does), and the manager sends the request.
// Usage: x_close_request [--destroy | --manager] WINDOW-ID [COUNT]
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    bool destroy = argc > 1 && std::strcmp(argv[1], "--destroy") == 0;
    bool manager = argc > 1 && std::strcmp(argv[1], "--manager") == 0;
    int first = destroy || manager ? 2 : 1;
    if (argc < first + 1 || argc > first + 2 || ((destroy || manager) && argc != 3)) {
        std::fprintf(stderr, "usage: x_close_request [--destroy | --manager] WINDOW-ID [COUNT]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_close_request: no display\n");
        return 1;
    }
    Window window = std::strtoul(argv[first], nullptr, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.format = 32;
    if (destroy) {
        XDestroyWindow(display, window);
    } else if (manager) {
        event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2;  // from a pager: a user's request
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    } else {
        long count = argc > first + 1 ? std::strtol(argv[first + 1], nullptr, 10) : 1;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        for (long i = 0; i < count; ++i) {
            XSendEvent(display, window, False, NoEventMask, &event);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
