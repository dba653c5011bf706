// wl_seat, wl_keyboard and wl_pointer: their events kept for the host to take.
// Keys are Linux input codes (the host maps them); xkbcommon says which keys
// repeat. Only what the program's surfaces receive is kept, within bounds.
#include "host/wayland/wayland_seat.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>

#include "host/wayland/wayland_connection.h"

namespace velmar::host::wayland {
namespace {

constexpr size_t keptInputs = 4096;  // beyond this, input that is never taken is dropped
constexpr uint32_t repeatsPerTake = 1024;
constexpr uint32_t largestKeymap = 16u << 20;  // a keymap is some 60 KiB; beyond this it is none
constexpr uint32_t xkbKeycodeOffset = 8;       // xkb's codes are the Linux codes plus 8
// In the order of altHeld: index 0 is the left Alt, 1 the right.
constexpr uint32_t altCodes[2] = {KEY_LEFTALT, KEY_RIGHTALT};

Seat& of(void* data) { return *static_cast<Seat*>(data); }

const wl_seat_listener seatListener = {
    [](void* data, wl_seat*, uint32_t caps) { of(data).capabilities(caps); },
    [](void*, wl_seat*, const char*) {},  // name
};

// libwayland calls these by position, so their order must stay that of the protocol's events.
const wl_keyboard_listener keyboardListener = {
    [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) { of(data).keymap(format, fd, size); },
    [](void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) { of(data).enter(surface); },
    [](void* data, wl_keyboard*, uint32_t, wl_surface* surface) { of(data).leave(surface); },
    [](void* data, wl_keyboard*, uint32_t, uint32_t time, uint32_t code, uint32_t state) {
        of(data).key(time, code, state);
    },
    [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
        of(data).modifiers(depressed, latched, locked, group);
    },
    [](void* data, wl_keyboard*, int32_t rate, int32_t delay) { of(data).repeatInfo(rate, delay); },
};

const wl_pointer_listener pointerListener = {
    [](void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
        of(data).pointerEnter(serial, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    [](void* data, wl_pointer*, uint32_t, wl_surface* surface) { of(data).pointerLeave(surface); },
    [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
        of(data).pointerMotion(wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
        of(data).pointerButton(button, state);
    },
    [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},  // axis
    [](void*, wl_pointer*) {},                                  // frame
    [](void*, wl_pointer*, uint32_t) {},                        // axis_source
    [](void*, wl_pointer*, uint32_t, uint32_t) {},              // axis_stop
    [](void*, wl_pointer*, uint32_t, int32_t) {},               // axis_discrete
    [](void*, wl_pointer*, uint32_t, int32_t) {},               // axis_value120: libwayland 1.21 (Debian 12) on
// libwayland 1.23 (Debian 13) lists this event; 1.21 (Debian 12) does not. Seat
// version 5, the highest bound, sends it not.
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
    [](void*, wl_pointer*, uint32_t, uint32_t) {},  // axis_relative_direction
#endif
};

// Sends `release` where the proxy's version has it and the connection stands;
// else only the proxy goes.
template <class Proxy>
void drop(Proxy* proxy, bool connected, uint32_t releaseSince, void (*releaseRequest)(Proxy*)) {
    // The version is the one the proxy was made with, which a keyboard or pointer inherits from
    // its seat. With a seat at version 4, keyboard and pointer send their release (since 3), while
    // the seat (since 5) only loses its proxy.
    if (connected && wl_proxy_get_version(reinterpret_cast<wl_proxy*>(proxy)) >= releaseSince) {
        releaseRequest(proxy);
    } else {
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxy));
    }
}

}  // namespace

// The keyboard and pointer go before the seat they came from. Each pointer is set to null once
// freed, so a further call, such as the destructor's after a lost connection, finds nothing left
// to do.
void Seat::release(bool connected) {
    releaseKeyboard(connected);
    releasePointer(connected);
    if (cursorSurface != nullptr) {
        if (connected) {
            wl_surface_destroy(cursorSurface);
        } else {
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(cursorSurface));
        }
        cursorSurface = nullptr;
    }
    if (theme != nullptr) {
        wl_cursor_theme_destroy(theme);  // its buffers' destructors, sent while the connection stands
        theme = nullptr;
    }
    if (seat != nullptr) {
        drop(seat, connected, WL_SEAT_RELEASE_SINCE_VERSION, wl_seat_release);
        seat = nullptr;
    }
    if (context != nullptr) {
        xkb_context_unref(context);
        context = nullptr;
    }
}

void Seat::bind(wl_registry* registry, uint32_t name, uint32_t offered) {
    if (seat != nullptr) {
        return;
    }
    // The lower of the offered version and 5, the first at which the seat itself can be released.
    version = offered < 5 ? offered : 5;
    seatName = name;
    seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, version));
    wl_seat_add_listener(seat, &seatListener, this);
}

// Called with the name of a global that went away; a name other than the bound seat's changes
// nothing. The xkb context, cursor theme and cursor surface are kept, and as `seat` is null again
// a later bind can take another one.
void Seat::remove(uint32_t name) {
    if (seat == nullptr || name != seatName) {
        return;
    }
    releaseKeyboard(true);
    releasePointer(true);
    drop(seat, true, WL_SEAT_RELEASE_SINCE_VERSION, wl_seat_release);
    seat = nullptr;
}

void Seat::releaseKeyboard(bool connected) {
    if (keyboard != nullptr) {
        drop(keyboard, connected, WL_KEYBOARD_RELEASE_SINCE_VERSION, wl_keyboard_release);
        keyboard = nullptr;
    }
    if (state != nullptr) {
        xkb_state_unref(state);
        state = nullptr;
    }
    if (map != nullptr) {
        xkb_keymap_unref(map);
        map = nullptr;
    }
    // Focus, repeat and held keys belong to the keyboard that went; a new one starts with none of
    // them. Keys already queued stay for takeKeys.
    keyboardSurface = nullptr;
    repeats.stop();
    altHeld[0] = altHeld[1] = false;
    held.clear();
}

void Seat::releasePointer(bool connected) {
    if (pointer != nullptr) {
        drop(pointer, connected, WL_POINTER_RELEASE_SINCE_VERSION, wl_pointer_release);
        pointer = nullptr;
    }
    pointerSurface = nullptr;
}

// Compares what the seat has now with the proxies that exist, so the same capabilities announced
// twice neither make a second proxy nor drop one.
void Seat::capabilities(uint32_t caps) {
    const bool hasKeyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    const bool hasPointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (hasKeyboard && keyboard == nullptr) {
        keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(keyboard, &keyboardListener, this);
    } else if (!hasKeyboard && keyboard != nullptr) {
        releaseKeyboard(true);
    }
    if (hasPointer && pointer == nullptr) {
        pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer, &pointerListener, this);
    } else if (!hasPointer && pointer != nullptr) {
        releasePointer(true);
    }
}

void Seat::keymap(uint32_t format, int fd, uint32_t size) {
    // A keymap that cannot be read leaves every key repeating; the keys themselves
    // come by code. The file must hold the size said (a page past its end read
    // through the mapping would be SIGBUS), and that size must be a keymap's.
    struct stat file{};
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && size <= largestKeymap && fstat(fd, &file) == 0 &&
        S_ISREG(file.st_mode) && file.st_size >= static_cast<off_t>(size)) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            if (context == nullptr) {
                context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
            }
            // The text ends at its terminating NUL, which should be its last byte.
            const size_t length = strnlen(static_cast<const char*>(text), size);
            xkb_keymap* fresh =
                context == nullptr ? nullptr
                                   : xkb_keymap_new_from_buffer(context, static_cast<const char*>(text), length,
                                                                XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
            if (fresh != nullptr) {
                if (state != nullptr) {
                    xkb_state_unref(state);
                }
                if (map != nullptr) {
                    xkb_keymap_unref(map);
                }
                map = fresh;
                state = xkb_state_new(map);
            }
        }
    }
    if (fd >= 0) {
        close(fd);
    }
}

void Seat::enter(wl_surface* surface) {
    // Keys already held as the focus comes are not reported: the platform sends none for them.
    keyboardSurface = surface;
    altHeld[0] = altHeld[1] = false;
    held.clear();
}

void Seat::leave(wl_surface* surface) {
    // libwayland passes null for a surface already destroyed, and after forget the focus no longer
    // matches; in both cases there is nothing left to let go.
    if (surface == nullptr || surface != keyboardSurface) {
        return;
    }
    // Every key still down is let go, as on X11 when the focus goes.
    altHeld[0] = altHeld[1] = false;
    // The Alt state was cleared first, so these releases carry altDown false. They name the
    // surface that loses the focus, which is why the focus is reset only afterwards.
    for (uint32_t code : held) {
        if (keys.size() < keptInputs) {
            keys.push_back(KeyInput{surface, code, false, false, false});
        }
    }
    held.clear();
    keyboardSurface = nullptr;
    repeats.stop();
}

// Extends the 32-bit milliseconds to a steady nanosecond count: after 4294967290 a time of 10 is a
// step of 16 ms, and an event stamped 2 ms before the last one steps back by 2 ms. It changes the
// state it reads, so it is to be called once per event, in order of arrival.
int64_t Seat::eventNs(uint32_t timeMs) {
    const int64_t now = Connection::nowNs();
    if (!timeKnown) {
        timeKnown = true;
        lastEventNs = int64_t{timeMs} * 1000000;
        behindNs = now - lastEventNs;
    } else {
        // The difference as a signed 32-bit count: a wrap of the milliseconds is no jump.
        lastEventNs += int64_t{static_cast<int32_t>(timeMs - lastTimeMs)} * 1000000;
        // Events reach us late, never early: the least lag seen maps the two clocks.
        if (now - lastEventNs < behindNs) {
            // If the first event arrives 3 ms behind its stamp and a later one 1 ms behind, 1 ms
            // is kept from then on; a slower event does not raise it again.
            behindNs = now - lastEventNs;
        }
    }
    lastTimeMs = timeMs;
    return lastEventNs;
}

// `compositorNs` is on the compositor's clock: key passes an event's own time, takeKeys the
// present time converted. Without a focused surface there is nobody to send repeats to.
void Seat::addRepeatsDue(int64_t compositorNs) {
    if (keyboardSurface == nullptr || !repeats.repeating()) {
        return;
    }
    const uint32_t due = repeats.takeDue(compositorNs, repeatsPerTake);
    // Repeats that find the queue full are dropped, not kept for the next call.
    for (uint32_t i = 0; i < due && keys.size() < keptInputs; ++i) {
        keys.push_back(KeyInput{keyboardSurface, repeats.key(), true, true, altHeld[0] || altHeld[1]});
    }
}

void Seat::key(uint32_t timeMs, uint32_t code, uint32_t keyState) {
    if (keyboardSurface == nullptr) {
        return;
    }
    // Events may come in a batch, late: the repeats before this one go first.
    const int64_t at = eventNs(timeMs);
    // Must come before the Alt state changes below: repeats that fell due before an Alt press then
    // carry altDown false, as they would have on time.
    addRepeatsDue(at);
    const bool down = keyState == WL_KEYBOARD_KEY_STATE_PRESSED;
    // Updated before the event is queued, so an Alt's own press carries altDown true, and its
    // release false unless the other Alt is still down.
    for (int i = 0; i < 2; ++i) {
        if (code == altCodes[i]) {
            altHeld[i] = down;
        }
    }
    auto found = std::find(held.begin(), held.end(), code);
    if (!down && found == held.end()) {
        return;  // its press went elsewhere (a compositor's shortcut, another surface)
    }
    // A code is held once even if its press comes twice, so leave sends one release for it.
    if (down && found == held.end() && held.size() < 256) {
        held.push_back(code);
    } else if (!down) {
        held.erase(found);
    }
    if (down) {
        // KEY_A, Linux code 30, is looked up as xkb code 38.
        const bool repeating = map == nullptr || xkb_keymap_key_repeats(map, code + xkbKeycodeOffset) != 0;
        if (repeating) {
            repeats.press(code, at);
        } else {
            // A press that does not repeat also ends the repeat of the key pressed before it.
            repeats.stop();
        }
    } else {
        repeats.release(code);
    }
    // The bound comes last, so the held keys, Alt state and repeat stay up to date even when the
    // event itself is dropped.
    if (keys.size() < keptInputs) {
        keys.push_back(KeyInput{keyboardSurface, code, down, false, altHeld[0] || altHeld[1]});
    }
}

void Seat::modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
    if (state != nullptr) {
        // The compositor sends a single group, already the effective one; it goes in as the locked
        // layout with the other two at zero.
        xkb_state_update_mask(state, depressed, latched, locked, 0, 0, group);
    }
}

void Seat::repeatInfo(int32_t rate, int32_t delay) { repeats.setTiming(rate, delay); }

void Seat::takeKeys(int64_t nowNs, std::vector<KeyInput>& out) {
    // Turns the monotonic time into the compositor's. Before the first key event behindNs is still
    // 0, but nothing repeats then either, since a repeat starts with a press that has set it.
    addRepeatsDue(nowNs - behindNs);
    out.insert(out.end(), keys.begin(), keys.end());
    keys.clear();
}

void Seat::takeClicks(std::vector<Click>& out) {
    out.insert(out.end(), clicks.begin(), clicks.end());
    clicks.clear();
}

// Unlike leave, sends no releases for held keys, as their surface is going. Input queued for other
// surfaces keeps its order.
void Seat::forget(wl_surface* surface) {
    if (surface == keyboardSurface) {
        keyboardSurface = nullptr;
        held.clear();
        repeats.stop();
    }
    if (surface == pointerSurface) {
        pointerSurface = nullptr;
    }
    std::erase_if(keys, [&](const KeyInput& k) { return k.surface == surface; });
    std::erase_if(clicks, [&](const Click& c) { return c.surface == surface; });
}

// Only stores the two, which the seat does not own; a pointer already over a surface gets its
// arrow at the next entry or setCursorHidden.
void Seat::setCursorTools(wl_compositor* compositor, wl_shm* shm) {
    cursorCompositor = compositor;
    cursorShm = shm;
}

void Seat::setCursorHidden(bool hidden) {
    cursorHidden = hidden;
    arrowDue = !hidden;
    if (hidden) {
        applyCursor();
    }
}

bool Seat::showDueArrow() {
    if (!arrowDue) {
        return false;
    }
    arrowDue = false;
    applyCursor();
    return true;
}

// Works only while the pointer is over a surface, because the request needs the serial of that
// entry.
void Seat::applyCursor() {
    if (pointer == nullptr || pointerSurface == nullptr) {
        return;
    }
    if (cursorHidden || cursorCompositor == nullptr || cursorShm == nullptr) {
        // A null surface is the protocol's way of showing no cursor.
        wl_pointer_set_cursor(pointer, pointerSerial, nullptr, 0, 0);
        return;
    }
    if (theme == nullptr) {
        theme = wl_cursor_theme_load(nullptr, 24, cursorShm);  // XCURSOR_THEME's, else the library's own
    }
    // Themes name the arrow in either the X11 or the CSS manner, so both names are tried.
    wl_cursor* arrow = theme == nullptr ? nullptr : wl_cursor_theme_get_cursor(theme, "left_ptr");
    if (arrow == nullptr && theme != nullptr) {
        arrow = wl_cursor_theme_get_cursor(theme, "default");
    }
    // Only the first image is used, so an animated arrow stands still. The buffer belongs to the
    // theme and must not be destroyed here.
    wl_buffer* image =
        arrow != nullptr && arrow->image_count > 0 ? wl_cursor_image_get_buffer(arrow->images[0]) : nullptr;
    if (image == nullptr) {
        return;  // no arrow to be had: the compositor's choice stays
    }
    // One surface serves every entry; it is made only when there is an image to put on it.
    if (cursorSurface == nullptr) {
        cursorSurface = wl_compositor_create_surface(cursorCompositor);
    }
    wl_surface_attach(cursorSurface, image, 0, 0);
    wl_surface_damage(cursorSurface, 0, 0, static_cast<int32_t>(arrow->images[0]->width),
                      static_cast<int32_t>(arrow->images[0]->height));
    wl_surface_commit(cursorSurface);
    // The hotspot is the point of the image that sits at the pointer's position.
    wl_pointer_set_cursor(pointer, pointerSerial, cursorSurface, static_cast<int32_t>(arrow->images[0]->hotspot_x),
                          static_cast<int32_t>(arrow->images[0]->hotspot_y));
}

void Seat::pointerEnter(uint32_t serial, wl_surface* surface, double x, double y) {
    pointerSurface = surface;
    pointerSerial = serial;
    pointerX = x;
    pointerY = y;
    arrowDue = false;  // the entry sets it
    applyCursor();
}

void Seat::pointerLeave(wl_surface* surface) {
    if (surface == pointerSurface) {
        pointerSurface = nullptr;
    }
}

// Kept because button events carry no position; a click takes the last one seen.
void Seat::pointerMotion(double x, double y) {
    pointerX = x;
    pointerY = y;
}

void Seat::pointerButton(uint32_t button, uint32_t buttonState) {
    // The release alone makes the click; presses and other buttons are passed over.
    if (button == BTN_LEFT && buttonState == WL_POINTER_BUTTON_STATE_RELEASED && pointerSurface != nullptr &&
        clicks.size() < keptInputs) {
        clicks.push_back(Click{pointerSurface, pointerX, pointerY});
    }
}

}  // namespace velmar::host::wayland
