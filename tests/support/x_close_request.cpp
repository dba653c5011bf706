// Sends a window the close request a window manager would: a WM_PROTOCOLS client
// message carrying WM_DELETE_WINDOW. With --manager it asks the window manager to
// close the window instead (_NET_CLOSE_WINDOW to the root, as a pager does), and
// the manager sends the request. Usage: x_close_request [--manager] WINDOW-ID
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const bool manager = argc == 3 && std::strcmp(argv[1], "--manager") == 0;
    if (argc != 2 && !manager) {
        std::fprintf(stderr, "usage: x_close_request [--manager] WINDOW-ID\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_close_request: no display\n");
        return 1;
    }
    Window window = std::strtoul(argv[argc - 1], nullptr, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.format = 32;
    if (manager) {
        event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2;  // from a pager: a user's request
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    } else {
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
