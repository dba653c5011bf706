// The X11 host's input: events read through XCB a buffer at a time (held ones
// first), the map awaited a bounded time, keys by Linux input codes with repeats
// told from presses, close requests, outside destruction and focus loss. Reports
// go to the pump's sink; nothing here waits without a limit.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "host/shared/linux_keys.h"
#include "host/shared/limits.h"
#include "host/shared/linux_process.h"
#include "host/x11/x11_host.h"

namespace velmar::host::x11 {
namespace {

// Events read in one pump (each a few tens of nanoseconds when it is freed unused);
// the rest wait for the next pump, so a flood cannot hold one.
constexpr int eventsPerPump = 1 << 18;
constexpr size_t heldLimit = 8192;  // wanted events read ahead of the pump

int typeOf(void* event) { return static_cast<xcb_generic_event_t*>(event)->response_type & 0x7F; }

// Whether either Alt key is down, in keys held by X keycode.
bool altHeld(const bool (&keysDown)[256]) {
    return keysDown[shared::altKeyCodes[0] + 8] || keysDown[shared::altKeyCodes[1] + 8];
}

}  // namespace

void X11Host::waitForMap(Native& native) {
    const int64_t deadline = shared::monotonicNs() + shared::limits::firstShowNs;
    XFlush(display);
    xcb_connection_t* connection = XGetXCBConnection(display);
    while (usable() && !native.mapped && shared::terminationFlag() == 0) {
        gatherEvents();
        for (void* event : held) {
            native.mapped |= typeOf(event) == XCB_MAP_NOTIFY &&
                             reinterpret_cast<xcb_map_notify_event_t*>(event)->window == native.xwindow;
        }
        const int left = shared::pollTimeoutMs(deadline);
        if (native.mapped) {
            endStartup(native.xwindow);
            break;
        }
        if (left <= 0 || held.size() >= heldLimit) {
            break;  // the program goes on; a later MapNotify is still taken when it comes
        }
        pollfd waiting{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&waiting, 1, left);
    }
}

void X11Host::checkConnection() {
    if (!lost && display != nullptr && xcb_connection_has_error(XGetXCBConnection(display)) != 0) {
        // Returns at once: Xlib (1.8.4, which learns of it only at its own next I/O)
        // meets the failure, says so and calls the exit handler.
        XSync(display, False);
        lost = true;
    }
}

bool X11Host::wanted(const void* event) const {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    const bool synthetic = (generic->response_type & 0x80) != 0;
    const int type = generic->response_type & 0x7F;
    switch (type) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: return true;
        case XCB_CLIENT_MESSAGE: {
            const auto* message = static_cast<const xcb_client_message_event_t*>(event);
            return message->format == 32 && message->type == atoms[WmProtocols] &&
                   message->data.data32[0] == atoms[WmDeleteWindow];
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY:
        case XCB_FOCUS_OUT: return !synthetic;
        default: return !synthetic && modes.notices(type);
    }
}

void X11Host::keep(void* event) {
    if (modes.note(typeOf(event)) || !wanted(event) || held.size() >= heldLimit) {
        std::free(event);  // a wanted one past the bound too: the bound holds whatever comes
        return;
    }
    held.push_back(event);
}

void X11Host::takeQueued() {
    xcb_connection_t* connection = XGetXCBConnection(display);
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) {
        keep(event);
    }
}

void X11Host::gatherEvents() {
    if (!usable()) {
        return;
    }
    xcb_connection_t* connection = XGetXCBConnection(display);
    XFlush(display);
    for (int read = 0; read < eventsPerPump && held.size() < heldLimit; ++read) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (event == nullptr) {
            checkConnection();
            return;
        }
        keep(event);
    }
}

void X11Host::pumpEvents(EventSink& sink) {
    if (shared::terminationFlag() != 0) {
        shared::terminationFlag() = 0;
        sink.terminationRequested();
    }
    if (lost) {
        forgetAll(&sink);
    }
    if (!usable()) {
        return;
    }
    XFlush(display);
    xcb_connection_t* connection = XGetXCBConnection(display);
    // Only what has arrived: nothing here waits.
    for (int read = 0; read < eventsPerPump && usable(); ++read) {
        void* event = nullptr;
        if (!held.empty()) {
            event = held.front();
            held.pop_front();
        } else if ((event = xcb_poll_for_event(connection)) == nullptr) {
            checkConnection();
            break;
        } else if (!wanted(event)) {
            std::free(event);
            continue;
        }
        handle(event, sink);
        std::free(event);
    }
    if (lost) {
        forgetAll(&sink);
    }
}

void X11Host::handle(void* event, EventSink& sink) {
    const int type = typeOf(event);
    if (modes.note(type)) {
        return;
    }
    switch (type) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: key(event, sink); break;
        case XCB_CLIENT_MESSAGE: {
            auto* message = static_cast<xcb_client_message_event_t*>(event);
            if (message->format == 32 && message->type == atoms[WmProtocols] &&
                message->data.data32[0] == atoms[WmDeleteWindow]) {
                if (WindowId id = idOf(message->window)) {
                    sink.closeRequested(id);
                }
            }
            break;
        }
        case XCB_MAP_NOTIFY:
            if (WindowId id = idOf(static_cast<xcb_map_notify_event_t*>(event)->window)) {
                Native& native = windows[id];
                native.mapped = true;
                endStartup(native.xwindow);
                if (native.wantFocus) {
                    focus(native);
                }
            }
            break;
        case XCB_UNMAP_NOTIFY:
            if (WindowId id = idOf(static_cast<xcb_unmap_notify_event_t*>(event)->window)) {
                windows[id].mapped = false;
            }
            break;
        case XCB_DESTROY_NOTIFY:
            // Only a window still ours: another client destroyed it.
            if (WindowId id = idOf(static_cast<xcb_destroy_notify_event_t*>(event)->window)) {
                forget(windows[id]);
                windows.erase(id);
                sink.windowDestroyed(id);
            }
            break;
        case XCB_FOCUS_OUT: {
            auto* focus = static_cast<xcb_focus_out_event_t*>(event);
            if (focus->mode != XCB_NOTIFY_MODE_GRAB && focus->mode != XCB_NOTIFY_MODE_UNGRAB &&
                focus->detail != XCB_NOTIFY_DETAIL_INFERIOR) {
                if (WindowId id = idOf(focus->event)) {
                    releaseKeys(id, sink);
                }
            }
            break;
        }
        default: break;  // errors too: a request that failed changes nothing here
    }
}

void X11Host::key(void* event, EventSink& sink) {
    auto* pressed = static_cast<xcb_key_press_event_t*>(event);
    const unsigned keycode = pressed->detail;
    WindowId id = idOf(pressed->event);
    if (id == 0 || keycode < 8) {
        return;
    }
    const bool press = typeOf(event) == XCB_KEY_PRESS;
    if (!press && !detectableRepeat) {
        // Without detectable repeat a held key sends a release and a press at once.
        if (held.empty()) {
            if (void* next = xcb_poll_for_event(XGetXCBConnection(display))) {
                keep(next);
            }
        }
        if (!held.empty() && typeOf(held.front()) == XCB_KEY_PRESS) {
            auto* next = static_cast<xcb_key_press_event_t*>(held.front());
            if (next->detail == keycode && next->time == pressed->time) {
                return;  // the press that follows is the repeat
            }
        }
    }
    const bool repeat = press && keysDown[keycode];
    keysDown[keycode] = press;
    shared::reportLinuxKey(sink, id, keycode - 8, press, repeat, altHeld(keysDown));
}

void X11Host::releaseKeys(WindowId id, EventSink& sink) {
    for (unsigned keycode = 8; keycode < 256; ++keycode) {
        if (!keysDown[keycode]) {
            continue;
        }
        keysDown[keycode] = false;
        shared::reportLinuxKey(sink, id, keycode - 8, false, false, altHeld(keysDown));
    }
}

}  // namespace velmar::host::x11
