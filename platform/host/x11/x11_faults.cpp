// Faults from the X side: Xlib's process-wide error handlers, per-connection
// exit handlers, and the words for a connection that could not be made.
#include "host/x11/x11_faults.h"

#include "host/x11/x11_connection.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlibint.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmar::host::x11 {
namespace {

bool protocolErrorReported = false;

int onProtocolError(::Display* display, XErrorEvent* event) {
    if (protocolErrorReported) {
        return 0;
    }
    protocolErrorReported = true;
    // Both look-ups read Xlib's local tables: no request is made from here.
    char text[160] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    char number[16];
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(event->request_code));
    char request[96] = "";
    XGetErrorDatabaseText(display, "XRequest", number, number, request, sizeof request);
    if (event->request_code >= 128) {  // an extension's: its name is not known here
        std::snprintf(request, sizeof request, "%u.%u", static_cast<unsigned>(event->request_code),
                      static_cast<unsigned>(event->minor_code));
    }
    std::fprintf(stderr, "X11: X error %s from request %s on 0x%lx; later X errors are not reported\n", text, request,
                 event->resourceid);
    return 0;
}

// The display whose loss was said last: every later flush of it meets the loss again.
const ::Display* lossSaid = nullptr;

int onConnectionError(::Display* display) {
    leaveOpening(display);
    if (display != lossSaid) {
        lossSaid = display;
        std::fprintf(stderr, "X11: the connection to X display \"%s\" was lost\n", DisplayString(display));
    }
    return 0;  // the connection's exit handler decides what follows
}

// The owner sees `lost` once the call that met the loss returns. Xlib (1.8.4) then
// makes a request nowhere when its buffer has no room (the call that makes it
// writes through a null pointer): what it could not send fills the buffer, and
// after XCB's own requests it holds no room at all until it takes the socket back,
// which it cannot. The buffer is emptied and given its least size, so that the
// rest of the call that met the loss writes into it harmlessly.
void onConnectionLost(::Display* display, void* lost) {
    *static_cast<bool*>(lost) = true;
    display->bufptr = display->buffer;
    display->bufmax = display->buffer + BUFSIZE;  // Xlib's buffer is never smaller
}

}  // namespace

void installErrorHandlers() {
    XSetErrorHandler(onProtocolError);
    XSetIOErrorHandler(onConnectionError);
}

bool connectionFailed(::Display* display) {
    return (display->flags & XlibDisplayIOError) != 0 || xcb_connection_has_error(XGetXCBConnection(display)) != 0;
}

void watchConnection(::Display* display, bool& lost) { XSetIOErrorExitHandler(display, onConnectionLost, &lost); }

std::string openFailure(const char* name, int failure, int cause, const std::string& serverReason) {
    std::string why;
    switch (failure) {
        case XCB_CONN_ERROR:
            if (serverReason.find("uthoriz") != std::string::npos ||
                serverReason.find("MAGIC-COOKIE") != std::string::npos) {
                why = "not authorised (the server said \"" + serverReason + "\")";
            } else if (!serverReason.empty()) {
                why = "refused (the server said \"" + serverReason + "\")";
            } else if (cause == ECONNREFUSED || cause == ENOENT) {
                why = "nothing listens there (" + std::string(std::strerror(cause)) + ")";
            } else if (cause != 0 && cause != EAGAIN) {
                why = std::strerror(cause);
            } else {
                why = "the server closed the connection";
            }
            break;
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT: why = "out of memory"; break;
        case XCB_CONN_CLOSED_PARSE_ERR: why = "not a display name"; break;
        case XCB_CONN_CLOSED_INVALID_SCREEN: why = "the server has no such screen"; break;
        default: why = "the connection failed"; break;
    }
    return std::string("X display \"") + (name != nullptr ? name : "") + "\" could not be opened: " + why;
}

}  // namespace velmar::host::x11
