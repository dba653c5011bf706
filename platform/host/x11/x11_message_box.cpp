// The message box over Xlib, on the host's connection: the window, its placement,
// focus and dismissal. What it shows is x11_message_box_face's.
#include "host/x11/x11_message_box.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>

#include "host/shared/limits.h"
#include "host/x11/x11_connection.h"
#include "host/x11/x11_message_box_face.h"

namespace velmar::host::x11 {
namespace {

// Centre of the owner, or of the screen when there is none.
void placement(Display* display, int screen, Window owner, const shared::MessageBoxLayout& l, int& x, int& y) {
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

// Acts on one event of the box's (those of other windows are dropped); true
// when it dismisses the box. Draws on exposure and takes the focus once mapped.
bool handleBoxEvent(Display* display, Window box, BoxFace& face, Atom protocols, Atom deleteWindow,
                    xcb_generic_event_t* event, bool& focused, bool& destroyed) {
    const shared::MessageBoxLayout& l = face.layout();
    switch (event->response_type & 0x7F) {
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<xcb_map_notify_event_t*>(event)->window == box) {
                // The keyboard goes to the box once it can take it.
                XSetInputFocus(display, box, RevertToParent, CurrentTime);
                focused = true;
            }
            return false;
        case XCB_EXPOSE: {
            auto* expose = reinterpret_cast<xcb_expose_event_t*>(event);
            if (expose->window == box && expose->count == 0) {
                face.draw(box);
            }
            return false;
        }
        case XCB_KEY_PRESS: {
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            KeySym sym = XkbKeycodeToKeysym(display, key->detail, 0, 0);
            return key->event == box && (sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape || sym == XK_space);
        }
        case XCB_BUTTON_RELEASE: {
            auto* button = reinterpret_cast<xcb_button_release_event_t*>(event);
            return button->event == box && shared::onButton(l, button->event_x, button->event_y);
        }
        case XCB_CLIENT_MESSAGE: {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            return message->window == box && message->format == 32 && message->type == protocols &&
                   message->data.data32[0] == deleteWindow;
        }
        case XCB_DESTROY_NOTIFY:
            destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == box;  // by another client
            return destroyed;
        default: return false;
    }
}

}  // namespace

void showMessageBox(Display* display, int screen, const bool& lost, unsigned long ownerWindow,
                    const std::string& caption, const std::string& text,
                    const volatile std::sig_atomic_t& terminationPending) {
    auto previousHandler = XSetErrorHandler(ignoreErrors);  // a vanished owner is not fatal
    Window root = RootWindow(display, screen);
    BoxFace face;
    face.open(display, screen, caption, text);
    const shared::MessageBoxLayout& l = face.layout();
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
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, box, &deleteWindow, 1);
    XSelectInput(display, box, ExposureMask | KeyPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapRaised(display, box);
    XFlush(display);

    bool focused = false;
    bool dismissed = false;
    bool destroyed = false;
    xcb_connection_t* connection = XGetXCBConnection(display);
    const int fd = xcb_get_file_descriptor(connection);
    while (!dismissed && !lost) {
        XFlush(display);
        // A bounded number at a time, so that a flood cannot keep the termination flag unread.
        for (int read = 0; !dismissed && read < 65536; ++read) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (event == nullptr) {
                if (xcb_connection_has_error(connection) != 0) {
                    XSync(display, False);  // returns at once: Xlib (1.8.4) meets the failure and sets `lost`
                }
                break;
            }
            dismissed = handleBoxEvent(display, box, face, protocols, deleteWindow, event, focused, destroyed);
            std::free(event);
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
        syncWithin(display, shared::limits::closeTripNs, terminationPending);
    }
    XSetErrorHandler(previousHandler);
}

}  // namespace velmar::host::x11
