// Listens at the root window as a launcher and a window manager would: prints each
// startup-notification message (_NET_STARTUP_INFO_BEGIN and its _NET_STARTUP_INFO
// pieces, put together) as "startup: TEXT", and each _NET_ACTIVE_WINDOW request as
// "active: SOURCE TIME", one line each, flushed. Prints "ready" once it listens.
// Usage: x_startup_listener
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_startup_listener: no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(display, root, PropertyChangeMask | SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    std::map<Window, std::string> partial;  // by the sender's window, as launchers keep them apart
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage) {
            continue;
        }
        const XClientMessageEvent& message = event.xclient;
        if (message.message_type == active && message.format == 32) {
            std::printf("active: %ld %ld\n", message.data.l[0], message.data.l[1]);
        } else if ((message.message_type == begin || message.message_type == more) && message.format == 8) {
            std::string& text = partial[message.window];
            if (message.message_type == begin) {
                text.clear();
            }
            const char* piece = message.data.b;
            const size_t length = strnlen(piece, 20);
            text.append(piece, length);
            if (length < 20) {
                std::printf("startup: %s\n", text.c_str());
                partial.erase(message.window);
            }
        }
        std::fflush(stdout);
    }
}
