// Peer: the visible job only, over Xlib: open the display, create an 800 x 600
// window centred, borderless (_MOTIF_WM_HINTS) with a blank cursor, map it and
// wait until it is mapped, fill it grey on the server and sync; then the same
// fill at a 60 Hz absolute-deadline pace. The floor for Velmar's first frame and
// paced CPU over the library Velmar's X11 host uses.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "peer_common.h"

int main(int argc, char** argv) {
    bool vsync = peer::setUp(argc, argv);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 1;
    }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    int x = (DisplayWidth(display, screen) - 800) / 2;
    int y = (DisplayHeight(display, screen) - 600) / 2;
    Window window = XCreateSimpleWindow(display, root, x, y, 800, 600, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask);
    // No decorations: flags MWM_HINTS_DECORATIONS, decorations none.
    long motif[5] = {2, 0, 0, 0, 0};
    Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, window, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    // A blank cursor: a one-pixel cursor of an empty mask.
    char empty = 0;
    Pixmap blank = XCreateBitmapFromData(display, window, &empty, 1, 1);
    XColor black{};
    Cursor cursor = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
    XDefineCursor(display, window, cursor);
    XFreePixmap(display, blank);
    XMapWindow(display, window);
    for (XEvent event{}; !peer::stopRequested;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            break;
        }
    }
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
    XFreeCursor(display, cursor);
    XCloseDisplay(display);
    peer::report(frames);
    return 0;
}
