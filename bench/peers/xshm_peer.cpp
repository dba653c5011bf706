// Peer: pixels written straight into an X11 MIT-SHM image and put on the window,
// paced by a 60 Hz absolute-deadline timer: the floor of presenting 800 x 600 x 4 bytes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>

#include "peer_common.h"

// Fills an image in memory shared with the X server and has the server copy it to a centred
// window, once per frame. The window, its hints and its invisible cursor are set up first, then
// the segment, which both sides attach before the loop. Escape or a stop signal ends the loop, and
// the frame count is printed before the segment is released.
int main(int argc, char** argv) {
    bool vsync = peer::setUp(argc, argv);
    Display* display = XOpenDisplay(nullptr);
    int screen = DefaultScreen(display);
    int x = (DisplayWidth(display, screen) - 800) / 2;
    int y = (DisplayHeight(display, screen) - 600) / 2;
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, 800, 600, 0, 0, 0);
    Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    long hints[5] = {2, 0, 0, 0, 0};
    // Xlib takes format 32 data as an array of long, even where long has 64 bits.
    XChangeProperty(display, window, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
    XStoreName(display, window, "Peer");
    XSelectInput(display, window, KeyPressMask);
    XColor black{};
    char none[1] = {0};
    // With no bit set in the mask, the cursor made from it draws nothing.
    Pixmap blank = XCreateBitmapFromData(display, window, none, 1, 1);
    Cursor hidden = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
    XDefineCursor(display, window, hidden);
    XMapRaised(display, window);

    XShmSegmentInfo segment{};
    XImage* image =
        XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                        ZPixmap, nullptr, &segment, 800, 600);
    // XShmCreateImage allocates no pixels; it works out the row length, which gives the segment's
    // size.
    segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * 600, IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(display, &segment);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    GC gc = XCreateGC(display, window, 0, nullptr);

    peer::Pacer pacer;
    long long frames = 0;
    bool running = true;
    auto* pixels = reinterpret_cast<uint32_t*>(image->data);
    while (running && !peer::stopRequested) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape) {
                running = false;
            }
        }
        // Treats the image as 480,000 consecutive 32-bit pixels, so it relies on 4-byte pixels and
        // unpadded rows.
        std::fill_n(pixels, 800 * 600, 0x00808080u);
        XShmPutImage(display, window, gc, image, 0, 0, 0, 0, 800, 600, False);
        // Returns once the server has handled the copy, so the next fill does not overwrite pixels
        // still being read.
        XSync(display, False);
        ++frames;
        if (vsync) {
            pacer.wait();
        }
    }
    peer::report(frames);
    XShmDetach(display, &segment);
    shmdt(segment.shmaddr);
    XCloseDisplay(display);
    return 0;
}
