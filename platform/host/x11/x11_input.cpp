// The X11 host's input: events read through XCB a buffer at a time (held ones
// first), the map awaited a bounded time, keys by Linux input codes with repeats
// told from presses, close requests, outside destruction and focus loss. Reports
// go to the pump's sink; nothing here waits without a limit.
#include <poll.h>
#include <time.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/shared/linux_keys.h"
#include "host/shared/limits.h"
#include "host/shared/linux_process.h"
#include "host/x11/x11_faults.h"
#include "host/x11/x11_host.h"
#include "host/x11/x11_requests.h"

namespace velmar::host::x11 {
namespace {

// Events read in one pump (each a few tens of nanoseconds when it is freed unused);
// the rest wait for the next pump, so a flood cannot hold one.
constexpr int eventsPerPump = 1 << 18;
constexpr size_t heldLimit = 8192;  // wanted events read ahead of the pump
// Between two reads of a flood while the pacer sleeps: at millions of events a
// second, a millisecond's fits in the socket's buffer.
constexpr int64_t readIntervalNs = shared::nsPerMs;

int typeOf(void* event) { return static_cast<xcb_generic_event_t*>(event)->response_type & 0x7F; }

// The Linux code of the key XKB names `name` (up to four characters), 0 for one of
// no such name. The names are the keyboard's own, whatever keycode a server gives
// each key (evdev's are the Linux code + 8, older servers' others).
uint16_t linuxCodeOfKeyName(const char* name) {
    const std::string key(name, strnlen(name, 4));
    struct Run {
        const char* prefix;
        int first, last;
        uint16_t code;  // of the run's first key
    };
    static constexpr Run runs[] = {{"AE", 1, 12, 2},  {"AD", 1, 12, 16}, {"AC", 1, 11, 30},
                                   {"AB", 1, 10, 44}, {"FK", 1, 10, 59}, {"FK", 11, 12, 87}};
    for (const Run& run : runs) {
        if (key.size() == 4 && key.compare(0, 2, run.prefix) == 0 && key[2] >= '0' && key[2] <= '9' && key[3] >= '0' &&
            key[3] <= '9') {
            const int number = (key[2] - '0') * 10 + (key[3] - '0');
            if (number >= run.first && number <= run.last) {
                return static_cast<uint16_t>(run.code + number - run.first);
            }
        }
    }
    struct Named {
        const char* name;
        uint16_t code;
    };
    static constexpr Named named[] = {
        {"ESC", 1},    {"BKSP", 14}, {"TAB", 15},   {"RTRN", 28},  {"LCTL", 29},  {"TLDE", 41},  {"LFSH", 42},
        {"BKSL", 43},  {"AC12", 43}, {"RTSH", 54},  {"KPMU", 55},  {"LALT", 56},  {"SPCE", 57},  {"CAPS", 58},
        {"NMLK", 69},  {"SCLK", 70}, {"KP7", 71},   {"KP8", 72},   {"KP9", 73},   {"KPSU", 74},  {"KP4", 75},
        {"KP5", 76},   {"KP6", 77},  {"KPAD", 78},  {"KP1", 79},   {"KP2", 80},   {"KP3", 81},   {"KP0", 82},
        {"KPDL", 83},  {"LSGT", 86}, {"KPEN", 96},  {"RCTL", 97},  {"KPDV", 98},  {"PRSC", 99},  {"RALT", 100},
        {"HOME", 102}, {"UP", 103},  {"PGUP", 104}, {"LEFT", 105}, {"RGHT", 106}, {"END", 107},  {"DOWN", 108},
        {"PGDN", 109}, {"INS", 110}, {"DELE", 111}, {"PAUS", 119}, {"LWIN", 125}, {"RWIN", 126}, {"COMP", 127},
        {"MENU", 127},
    };
    for (const Named& entry : named) {
        if (key == entry.name) {
            return entry.code;
        }
    }
    return 0;
}

}  // namespace

bool X11Host::altHeld() const {
    for (unsigned keycode = 8; keycode < 256; ++keycode) {
        if (keysDown[keycode] &&
            (linuxCodes[keycode] == shared::altKeyCodes[0] || linuxCodes[keycode] == shared::altKeyCodes[1])) {
            return true;
        }
    }
    return false;
}

void X11Host::readKeyNames(unsigned sequence) {
    for (unsigned keycode = 0; keycode < 256; ++keycode) {
        linuxCodes[keycode] = static_cast<uint16_t>(keycode >= 8 ? keycode - 8 : 0);
    }
    void* reply = takenReply(connection, sequence);
    if (reply == nullptr) {
        return;
    }
    // Only the key names were asked for: they are all the reply's list holds, four
    // bytes a key from its first key on, and no more of them than its length holds.
    const ReplyBytes names(reply);
    const unsigned first = names.u8(18), count = names.u8(19);
    uint16_t named[256] = {};
    bool evdev = true, any = false;
    if ((names.u32(8) & xkb::keyNames) != 0 && first >= 8 && first + count <= 256 && names.holds(32, 4 * count)) {
        for (unsigned i = 0; i < count; ++i) {
            const unsigned keycode = first + i;
            const uint32_t word = names.u32(32 + 4 * i);
            char name[4];
            std::memcpy(name, &word, sizeof name);
            named[keycode] = linuxCodeOfKeyName(name);
            any |= named[keycode] != 0;
            evdev &= named[keycode] == 0 || named[keycode] == keycode - 8;
        }
    }
    std::free(reply);
    if (any && !evdev) {
        // Keycodes of another scheme: each key by its name, a key of no known name by none.
        std::memcpy(linuxCodes, named, sizeof linuxCodes);
    }
}

void X11Host::waitForMap(Native& native) {
    const int64_t deadline = shared::monotonicNs() + shared::limits::firstShowNs;
    xcb_flush(connection);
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

bool X11Host::ReadingClock::sleepUntilNs(int64_t deadlineNs) {
    for (;;) {
        if (shared::terminationFlag() != 0) {
            return false;
        }
        const int64_t now = readNs >= 0 ? readNs : shared::monotonicNs();
        readNs = -1;
        const int64_t left = deadlineNs - now;
        if (left <= 0) {
            return true;
        }
        const timespec wait{static_cast<time_t>(left / shared::nsPerSecond),
                            static_cast<long>(left % shared::nsPerSecond)};
        // With the held queue full, only the time is waited for.
        const bool watch = host.usable() && (host.held.empty() || host.held.size() < heldLimit);
        pollfd waiting{watch ? host.socket : -1, POLLIN, 0};
        const int ready = ppoll(&waiting, 1, &wait, nullptr);
        host.quiet = watch && ready == 0;  // nothing came while it slept
        if (ready == 0) {
            return true;  // the whole wait went by
        }
        if (ready > 0) {
            host.gatherEvents();
            // What comes next is read a while later, many events a read, not one
            // read for each as it comes.
            const int64_t rest = std::min(readIntervalNs, deadlineNs - shared::monotonicNs());
            if (rest > 0) {
                const timespec pause{0, static_cast<long>(rest)};
                nanosleep(&pause, nullptr);
            }
        }
    }
}

void X11Host::checkConnection() {
    if (!lost && connection != nullptr && xcb_connection_has_error(connection) != 0) {
        lost = true;
        if (started) {
            reportConnectionLost(displayName);
        }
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

bool X11Host::resized(const void* event) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    if (generic->response_type != XCB_CONFIGURE_NOTIFY) {
        return false;  // a synthetic one too: a window manager's word, not the window's size
    }
    const auto* configure = static_cast<const xcb_configure_notify_event_t*>(event);
    if (WindowId id = idOf(configure->window)) {
        Native& native = windows[id];
        native.shownWidth = std::clamp(int{configure->width}, 1, 32767);
        native.shownHeight = std::clamp(int{configure->height}, 1, 32767);
    }
    return true;
}

void X11Host::keep(void* event) {
    if (static_cast<xcb_generic_event_t*>(event)->response_type == 0) {
        reportProtocolError(event);  // a request that failed changes nothing here
    }
    if (modes.note(typeOf(event)) || resized(event) || !wanted(event) || held.size() >= heldLimit) {
        std::free(event);  // a wanted one past the bound too: the bound holds whatever comes
        return;
    }
    held.push_back(event);
}

void X11Host::takeQueued() {
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) {
        keep(event);
    }
}

void X11Host::gatherEvents() {
    if (!usable()) {
        return;
    }
    xcb_flush(connection);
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
    // Only what has arrived: nothing here waits. Right after a sleep that saw the
    // socket stay empty, only what XCB holds already (what comes now is read with
    // the frame's round trip); every call that makes requests has sent them.
    const bool readSocket = !quiet;
    quiet = false;
    if (readSocket) {
        xcb_flush(connection);
    }
    for (int read = 0; read < eventsPerPump && (read == 0 || usable()); ++read) {
        void* event = nullptr;
        if (!held.empty()) {
            event = held.front();
            held.pop_front();
        } else if ((event = readSocket ? xcb_poll_for_event(connection) : xcb_poll_for_queued_event(connection)) ==
                   nullptr) {
            checkConnection();
            break;
        } else if (resized(event) || !wanted(event)) {
            if (static_cast<xcb_generic_event_t*>(event)->response_type == 0) {
                reportProtocolError(event);
            }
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
            if (void* next = xcb_poll_for_event(connection)) {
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
    shared::reportLinuxKey(sink, id, linuxCodes[keycode], press, repeat, altHeld());
}

void X11Host::releaseKeys(WindowId id, EventSink& sink) {
    for (unsigned keycode = 8; keycode < 256; ++keycode) {
        if (!keysDown[keycode]) {
            continue;
        }
        keysDown[keycode] = false;
        shared::reportLinuxKey(sink, id, linuxCodes[keycode], false, false, altHeld());
    }
}

}  // namespace velmar::host::x11
