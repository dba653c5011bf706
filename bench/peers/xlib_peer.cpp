// Peer: only the visible job, over Xlib: open the display, create and map an
// 800 x 600 window, fill it grey on the server and sync; then the same fill at
// a 60 Hz absolute-deadline pace. The floor for Velmar's first frame and paced CPU.
#include <X11/Xlib.h>

#include "peer_common.h"

int main(int argc, char** argv) {
    bool vsync = peer::setUp(argc, argv);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 1;
    }
    int screen = DefaultScreen(display);
    int x = (DisplayWidth(display, screen) - 800) / 2;
    int y = (DisplayHeight(display, screen) - 600) / 2;
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, 800, 600, 0, 0, 0);
    XMapWindow(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, 0x808080);
    peer::Pacer pacer;
    long long frames = 0;
    while (!peer::stopRequested) {
        XFillRectangle(display, window, gc, 0, 0, 800, 600);
        XSync(display, False);
        ++frames;
        if (vsync) {
            pacer.wait();
        }
    }
    XFreeGC(display, gc);
    XCloseDisplay(display);
    peer::report(frames);
    return 0;
}
