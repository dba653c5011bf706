// The message box over Xlib, on the host's connection: the window, its placement,
// focus and dismissal. What it shows is x11_message_box_face's.
#include "host/x11/x11_message_box.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>

#include "host/x11/x11_message_box_face.h"

namespace velmar::host::x11 {
namespace {

// Centre of the owner, or of the screen when there is none.
void placement(Display* display, int screen, Window owner, const BoxLayout& l, int& x, int& y) {
    int cx = DisplayWidth(display, screen) / 2;
    int cy = DisplayHeight(display, screen) / 2;
    XWindowAttributes attributes{};
    if (owner != 0 && XGetWindowAttributes(display, owner, &attributes) != 0) {
        Window child = 0;
        int ox = 0, oy = 0;
        XTranslateCoordinates(display, owner, RootWindow(display, screen), 0, 0, &ox, &oy, &child);
        cx = ox + attributes.width / 2;
        cy = oy + attributes.height / 2;
    }
    x = cx - l.width / 2;
    y = cy - l.height / 2;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

void showMessageBox(Display* display, int screen, const bool& lost, unsigned long ownerWindow,
                    const std::string& caption, const std::string& text,
                    const volatile std::sig_atomic_t& terminationPending) {
    auto previousHandler = XSetErrorHandler(ignoreErrors);  // a vanished owner is not fatal
    Window root = RootWindow(display, screen);
    BoxFace face;
    face.open(display, screen, caption, text);
    const BoxLayout& l = face.layout();
    int x = 0, y = 0;
    placement(display, screen, static_cast<Window>(ownerWindow), l, x, y);

    Window box =
        XCreateSimpleWindow(display, root, x, y, static_cast<unsigned>(l.width), static_cast<unsigned>(l.height), 1,
                            BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, box, caption.c_str());
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, box, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()), static_cast<int>(caption.size()));
    Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, box, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dialog), 1);
    if (ownerWindow != 0) {
        XSetTransientForHint(display, box, static_cast<Window>(ownerWindow));
    }
    XSizeHints* hints = XAllocSizeHints();
    if (hints != nullptr) {
        hints->flags = PPosition | PMinSize | PMaxSize;
        hints->x = x;
        hints->y = y;
        hints->min_width = hints->max_width = l.width;
        hints->min_height = hints->max_height = l.height;
        XSetWMNormalHints(display, box, hints);
        XFree(hints);
    }
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, box, &deleteWindow, 1);
    XSelectInput(display, box, ExposureMask | KeyPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapRaised(display, box);
    XFlush(display);

    bool focused = false;
    bool dismissed = false;
    bool destroyed = false;
    const int fd = ConnectionNumber(display);
    while (!dismissed && !lost) {
        while (!dismissed && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.xany.window != box) {
                continue;
            }
            switch (event.type) {
                case MapNotify:
                    // The keyboard goes to the box once it can take it.
                    XSetInputFocus(display, box, RevertToParent, CurrentTime);
                    focused = true;
                    break;
                case Expose:
                    if (event.xexpose.count == 0) {
                        face.draw(box);
                    }
                    break;
                case KeyPress: {
                    KeySym key = XLookupKeysym(&event.xkey, 0);
                    dismissed = key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
                    break;
                }
                case ButtonRelease:
                    dismissed = event.xbutton.x >= l.buttonX && event.xbutton.x < l.buttonX + l.buttonWidth &&
                                event.xbutton.y >= l.buttonY && event.xbutton.y < l.buttonY + l.buttonHeight;
                    break;
                case ClientMessage: dismissed = static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow; break;
                case DestroyNotify:
                    destroyed = event.xdestroywindow.window == box;  // by another client
                    dismissed = destroyed;
                    break;
                default: break;
            }
        }
        if (terminationPending != 0) {
            break;  // left set: the host reports it on its next pump
        }
        if (!dismissed && !lost) {
            pollfd waiting{fd, POLLIN, 0};
            poll(&waiting, 1, focused ? 50 : 10);
        }
    }
    // After a loss only requests that wait for no reply: each frees memory of its own.
    face.close();
    if (!lost && !destroyed) {
        XDestroyWindow(display, box);
        XSync(display, False);
    }
    XSetErrorHandler(previousHandler);
}

}  // namespace velmar::host::x11
