// Floods a window with events any client may send it (XSendEvent), as fast as the
// server takes them, for SECONDS: ClientMessages that are no close request (of a
// type of their own whose first value is WM_DELETE_WINDOW, and WM_PROTOCOLS
// carrying _NET_WM_PING), synthetic ConfigureNotify, or all of them in turn; or
// imitations of the server's own reports (DestroyNotify, UnmapNotify, FocusOut).
// Prints the number sent.
// Usage: x_flood WINDOW-ID SECONDS [messages | configure | ping | mixed | imitations]
#include <X11/Xlib.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: x_flood WINDOW-ID SECONDS [messages | configure | ping | mixed | imitations]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_flood: no display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const double seconds = std::strtod(argv[2], nullptr);
    const char* kind = argc > 3 ? argv[3] : "mixed";
    const bool mixed = std::strcmp(kind, "mixed") == 0;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.format = 32;
    message.xclient.message_type = XInternAtom(display, "VELMAR_FLOOD", False);
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XEvent ping = message;
    ping.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    ping.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "_NET_WM_PING", False));
    ping.xclient.data.l[2] = static_cast<long>(window);
    XEvent configure{};
    configure.xconfigure.type = ConfigureNotify;
    configure.xconfigure.event = window;
    configure.xconfigure.window = window;
    configure.xconfigure.width = 640;
    configure.xconfigure.height = 480;
    XEvent destroyed{};
    destroyed.xdestroywindow.type = DestroyNotify;
    destroyed.xdestroywindow.event = window;
    destroyed.xdestroywindow.window = window;
    XEvent unmapped{};
    unmapped.xunmap.type = UnmapNotify;
    unmapped.xunmap.event = window;
    unmapped.xunmap.window = window;
    XEvent focusOut{};
    focusOut.xfocus.type = FocusOut;
    focusOut.xfocus.window = window;
    focusOut.xfocus.mode = NotifyNormal;
    focusOut.xfocus.detail = NotifyNonlinear;
    const bool imitations = std::strcmp(kind, "imitations") == 0;
    XEvent* order[3] = {&message, &ping, &configure};
    if (imitations) {
        order[0] = &destroyed, order[1] = &unmapped, order[2] = &focusOut;
    }
    const bool turns = mixed || imitations;
    const int first = std::strcmp(kind, "ping") == 0 ? 1 : std::strcmp(kind, "configure") == 0 ? 2 : 0;
    const double end = now() + seconds;
    long sent = 0;
    while (now() < end) {
        for (int i = 0; i < 256; ++i, ++sent) {
            XEvent* event = order[turns ? sent % 3 : first];
            const long mask = event == &configure || event == &destroyed || event == &unmapped ? StructureNotifyMask
                              : event == &focusOut                                             ? FocusChangeMask
                                                                                               : NoEventMask;
            XSendEvent(display, window, False, mask, event);
        }
        // Each batch is taken by the server before the next: the flood is as fast as
        // it handles requests, and this client's own memory stays flat.
        if (sent % 8192 == 0) {
            XSync(display, False);
        } else {
            XFlush(display);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    std::printf("%ld\n", sent);
    return 0;
}
