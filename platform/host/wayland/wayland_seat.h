// The seat: the keyboard through xkbcommon (the keymap from the compositor's
// file descriptor), the host's own key repeats, the Alt state, and the pointer,
// whose cursor is hidden on every entry while the program hides it and is the
// cursor theme's arrow otherwise. A compositor with no seat gives no input;
// nothing else changes. Used by the Wayland host and its message box.
#pragma once

#include <cstdint>
#include <vector>

#include "host/shared/key_repeat.h"

struct wl_registry;
struct wl_seat;
struct wl_keyboard;
struct wl_pointer;
struct wl_surface;
struct wl_compositor;
struct wl_shm;
struct wl_cursor_theme;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace velmar::host::wayland {

// A key as it reached one of the program's surfaces: its Linux input code.
struct KeyInput {
    wl_surface* surface = nullptr;
    uint32_t linuxCode = 0;
    bool down = false;
    bool repeat = false;
    bool altDown = false;  // an Alt key held as it went down or up, this one included
};

// A left-button release over a surface, in its coordinates.
struct Click {
    wl_surface* surface = nullptr;
    double x = 0, y = 0;
};

class Seat {
public:
    Seat() = default;
    ~Seat() { release(true); }
    Seat(const Seat&) = delete;
    Seat& operator=(const Seat&) = delete;

    // Takes the first seat offered; later ones are ignored.
    void bind(wl_registry* registry, uint32_t name, uint32_t version);
    void remove(uint32_t name);

    // What cursor images are made with; until then the cursor is only hidden.
    void setCursorTools(wl_compositor* compositor, wl_shm* shm);
    // While hidden, every entry of the pointer into a surface sets no cursor;
    // else the arrow. Hiding applies at once where the pointer is over a surface;
    // the arrow shown again waits for showDueArrow, so that a window destroyed
    // before then (the way out) is given none and no theme is read for it.
    void setCursorHidden(bool hidden);
    // Sets the arrow shown again since the last call, where the pointer is still
    // over a surface of the program's; true when it asked the compositor for something.
    bool showDueArrow();
    // True while keys wait, or a key repeats: takeKeys then has something to give.
    bool keysWaiting() const { return !keys.empty() || (keyboardSurface != nullptr && repeats.repeating()); }
    // Moves the keys that arrived, and the repeats due by `nowNs`, to `out`.
    void takeKeys(int64_t nowNs, std::vector<KeyInput>& out);
    void takeClicks(std::vector<Click>& out);
    wl_surface* keyboardFocus() const { return keyboardSurface; }
    // `surface` is about to go: nothing refers to it from now on.
    void forget(wl_surface* surface);

    // Lets go of the seat's proxies; with `connected` false sends no request (the connection is lost).
    void release(bool connected);

    // The listeners' work (wayland_seat.cpp).
    void capabilities(uint32_t caps);
    void keymap(uint32_t format, int fd, uint32_t size);
    void enter(wl_surface* surface);
    void leave(wl_surface* surface);
    void key(uint32_t timeMs, uint32_t code, uint32_t state);
    void modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
    void repeatInfo(int32_t rate, int32_t delay);
    void pointerEnter(uint32_t serial, wl_surface* surface, double x, double y);
    void pointerLeave(wl_surface* surface);
    void pointerMotion(double x, double y);
    void pointerButton(uint32_t button, uint32_t state);

private:
    // The compositor's time of an event (its milliseconds, which wrap) on the
    // monotonic clock, and the repeats due by then added to the keys.
    int64_t eventNs(uint32_t timeMs);
    void addRepeatsDue(int64_t compositorNs);
    void releaseKeyboard(bool connected);
    void releasePointer(bool connected);
    void applyCursor();

    wl_seat* seat = nullptr;
    uint32_t seatName = 0;
    uint32_t version = 0;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    xkb_context* context = nullptr;
    xkb_keymap* map = nullptr;
    xkb_state* state = nullptr;
    wl_surface* keyboardSurface = nullptr;
    wl_surface* pointerSurface = nullptr;
    uint32_t pointerSerial = 0;
    double pointerX = 0, pointerY = 0;
    bool cursorHidden = false;
    bool arrowDue = false;  // shown again, not yet set
    wl_compositor* cursorCompositor = nullptr;
    wl_shm* cursorShm = nullptr;
    wl_cursor_theme* theme = nullptr;  // loaded when the arrow is first shown
    wl_surface* cursorSurface = nullptr;
    bool altHeld[2] = {false, false};
    std::vector<uint32_t> held;  // keys down on the focused surface, released when it loses the focus
    shared::KeyRepeat repeats;   // on the compositor's clock, as its events tell it
    bool timeKnown = false;
    uint32_t lastTimeMs = 0;
    int64_t lastEventNs = 0;
    int64_t behindNs = 0;  // the monotonic clock less the compositor's, least seen
    std::vector<KeyInput> keys;
    std::vector<Click> clicks;
};

}  // namespace velmar::host::wayland
