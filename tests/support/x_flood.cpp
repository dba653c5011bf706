// Floods a window with events any client may send it (XSendEvent), as fast as the
// server takes them, for SECONDS: ClientMessages that are no close request (of a
// type of their own whose first value is WM_DELETE_WINDOW, and WM_PROTOCOLS
// carrying _NET_WM_PING), synthetic ConfigureNotify, or all of them in turn.
// Prints the number sent.
// Usage: x_flood WINDOW-ID SECONDS [messages | configure | ping | mixed]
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
        std::fprintf(stderr, "usage: x_flood WINDOW-ID SECONDS [messages | configure | ping | mixed]\n");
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
    XEvent* order[3] = {&message, &ping, &configure};
    const int first = std::strcmp(kind, "ping") == 0 ? 1 : std::strcmp(kind, "configure") == 0 ? 2 : 0;
    const double end = now() + seconds;
    long sent = 0;
    while (now() < end) {
        for (int i = 0; i < 256; ++i, ++sent) {
            XEvent* event = order[mixed ? sent % 3 : first];
            XSendEvent(display, window, False, event == &configure ? StructureNotifyMask : NoEventMask, event);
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
