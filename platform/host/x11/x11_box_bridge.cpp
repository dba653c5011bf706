// The box's own Xlib connection: opened when the box shows, its loss a flag
// instead of the end of the process, closed after it.
#include "host/x11/x11_box_bridge.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

#include "host/shared/stderr_box.h"
#include "host/x11/x11_connection.h"
#include "host/x11/x11_message_box.h"

namespace velmar::host::x11 {
namespace {

int onConnectionError(::Display*) { return 0; }  // the exit handler decides what follows

// Xlib (1.8.4) then makes a request nowhere when its buffer has no room (the call
// that makes it writes through a null pointer): the buffer is emptied and given
// its least size, so that the rest of the call that met the loss writes into it harmlessly.
void onConnectionLost(::Display* display, void* lost) {
    *static_cast<bool*>(lost) = true;
    display->bufptr = display->buffer;
    display->bufmax = display->buffer + BUFSIZE;
}

}  // namespace

bool syncWithin(::Display* display, int64_t limitNs, const volatile std::sig_atomic_t& stop, QueueReader* reader) {
    XFlush(display);
    return syncWithin(XGetXCBConnection(display), limitNs, stop, reader);
}

namespace {

// Opened for the first box and kept for the next ones: Xlib's extensions (Xext
// 1.3.4, Xrender, Xft) keep state for each display, and break on a display made
// after another one was closed.
::Display* boxDisplay = nullptr;
bool boxLost = false;

}  // namespace

void showBoxOnItsOwnConnection(const std::string& displayName, int screen, uint32_t ownerWindow,
                               const std::string& caption, const std::string& text,
                               const volatile std::sig_atomic_t& terminationPending) {
    if (boxDisplay == nullptr) {
        XSetIOErrorHandler(onConnectionError);
        boxDisplay = XOpenDisplay(displayName.c_str());
        if (boxDisplay != nullptr) {
            XSetIOErrorExitHandler(boxDisplay, onConnectionLost, &boxLost);
            XSetEventQueueOwner(boxDisplay, XCBOwnsEventQueue);
        }
    }
    if (boxDisplay == nullptr || boxLost) {
        shared::writeBoxToStandardError(caption, text, "X11: the box could not be shown");
        return;
    }
    showMessageBox(boxDisplay, screen, boxLost, ownerWindow, caption, text, terminationPending);
}

void closeBoxConnection() {
    if (boxDisplay != nullptr && !boxLost) {
        XCloseDisplay(boxDisplay);
    }
    boxDisplay = nullptr;
    boxLost = false;
}

}  // namespace velmar::host::x11
