// The table: letters, digits, punctuation, function keys F1 to F24, editing and
// arrow keys, modifiers, the keypad and the application keys. For the keys of
// the original keyboard (codes 1 to 88) the Linux code is the set-1 scan code.
#include "host/shared/linux_keys.h"

#include <linux/input-event-codes.h>
#include <windows.h>

namespace velmar::host::shared {
namespace {

// The key whose scan code is its Linux code.
VirtualKey plain(uint32_t code, uint32_t linuxCode) { return {code, linuxCode, false}; }

}  // namespace

// The header writes the two Alt codes as bare numbers, 56 and 100, without including the Linux
// header. The build stops here should they ever differ from the kernel's names.
static_assert(altKeyCodes[0] == KEY_LEFTALT && altKeyCodes[1] == KEY_RIGHTALT);

// Looks for the code in the consecutive runs first, then in the switch for keys that stand alone.
// The runs do not overlap, so their order does not matter.
VirtualKey virtualKeyOfLinuxCode(uint32_t c) {
    // Letters by row, as the keyboard lays them out.
    static const char rowQ[] = "QWERTYUIOP", rowA[] = "ASDFGHJKL", rowZ[] = "ZXCVBNM";
    // A letter's virtual-key code is its capital in ASCII, so the row string is indexed by the
    // distance from the row's first key: KEY_W (17) gives rowQ[1], 'W', with scan code 17. The
    // string must stay as long as the run of codes.
    if (c >= KEY_Q && c <= KEY_P) {
        return plain(static_cast<uint32_t>(rowQ[c - KEY_Q]), c);
    }
    if (c >= KEY_A && c <= KEY_L) {
        return plain(static_cast<uint32_t>(rowA[c - KEY_A]), c);
    }
    if (c >= KEY_Z && c <= KEY_M) {
        return plain(static_cast<uint32_t>(rowZ[c - KEY_Z]), c);
    }
    // KEY_0 comes after KEY_9 in the Linux codes, where this sum would give ':' instead of '0', so
    // the switch handles it.
    if (c >= KEY_1 && c <= KEY_9) {
        return plain('1' + (c - KEY_1), c);
    }
    // Stops at F10: the next codes are Num Lock and Scroll Lock, and F11 and F12 follow only after
    // the keypad.
    if (c >= KEY_F1 && c <= KEY_F10) {
        return plain(VK_F1 + (c - KEY_F1), c);
    }
    // These Linux codes start at 183 and are not scan codes, so plain() does not fit. KEY_F14
    // (184) gives VK_F1 + 13 and scan code 0x65.
    if (c >= KEY_F13 && c <= KEY_F24) {
        return {VK_F1 + 12 + (c - KEY_F13), 0x64 + (c - KEY_F13), false};
    }
    switch (c) {
        case KEY_0: return plain('0', c);
        case KEY_F11: return plain(VK_F1 + 10, c);
        case KEY_F12: return plain(VK_F12, c);
        case KEY_ESC: return plain(VK_ESCAPE, c);
        case KEY_ENTER: return plain(VK_RETURN, c);
        case KEY_BACKSPACE: return plain(VK_BACK, c);
        case KEY_TAB: return plain(VK_TAB, c);
        case KEY_SPACE: return plain(VK_SPACE, c);
        // No keymap is consulted: the punctuation codes are those of a US keyboard at these
        // positions, whatever layout the user has.
        case KEY_MINUS: return plain(VK_OEM_MINUS, c);
        case KEY_EQUAL: return plain(VK_OEM_PLUS, c);
        case KEY_LEFTBRACE: return plain(VK_OEM_4, c);
        case KEY_RIGHTBRACE: return plain(VK_OEM_6, c);
        case KEY_BACKSLASH: return plain(VK_OEM_5, c);
        case KEY_SEMICOLON: return plain(VK_OEM_1, c);
        case KEY_APOSTROPHE: return plain(VK_OEM_7, c);
        case KEY_GRAVE: return plain(VK_OEM_3, c);
        case KEY_COMMA: return plain(VK_OEM_COMMA, c);
        case KEY_DOT: return plain(VK_OEM_PERIOD, c);
        case KEY_SLASH: return plain(VK_OEM_2, c);
        case KEY_102ND: return plain(VK_OEM_102, c);
        case KEY_CAPSLOCK: return plain(VK_CAPITAL, c);
        case KEY_SCROLLLOCK: return plain(VK_SCROLL, c);
        case KEY_LEFTCTRL: return plain(VK_CONTROL, c);
        // Both Shift keys give VK_SHIFT without the extended flag; only their scan codes, 0x2A and
        // 0x36, tell them apart.
        case KEY_LEFTSHIFT: return plain(VK_SHIFT, c);
        case KEY_RIGHTSHIFT: return plain(VK_SHIFT, c);
        case KEY_LEFTALT: return plain(VK_MENU, c);
        case KEY_KPASTERISK: return plain(VK_MULTIPLY, c);
        case KEY_KPMINUS: return plain(VK_SUBTRACT, c);
        case KEY_KPPLUS: return plain(VK_ADD, c);
        // Keypad digits are not in numeric order among the Linux codes (7, 8, 9 come first), so
        // each has its own case. Num Lock's state is not known here and does not change the
        // result.
        case KEY_KP1: return plain(VK_NUMPAD0 + 1, c);
        case KEY_KP2: return plain(VK_NUMPAD0 + 2, c);
        case KEY_KP3: return plain(VK_NUMPAD0 + 3, c);
        case KEY_KP4: return plain(VK_NUMPAD0 + 4, c);
        case KEY_KP5: return plain(VK_NUMPAD0 + 5, c);
        case KEY_KP6: return plain(VK_NUMPAD0 + 6, c);
        case KEY_KP7: return plain(VK_NUMPAD0 + 7, c);
        case KEY_KP8: return plain(VK_NUMPAD0 + 8, c);
        case KEY_KP9: return plain(VK_NUMPAD0 + 9, c);
        case KEY_KP0: return plain(VK_NUMPAD0, c);
        case KEY_KPDOT: return plain(VK_DECIMAL, c);
        // Keys added since: scan codes of their own, many behind the 0xE0 prefix.
        case KEY_NUMLOCK: return {VK_NUMLOCK, 0x45, true};
        // Shares scan code 0x45 with Num Lock; the extended flag is what separates the two.
        case KEY_PAUSE: return {VK_PAUSE, 0x45, false};
        case KEY_SYSRQ: return {VK_SNAPSHOT, 0x37, true};
        case KEY_KPCOMMA: return {VK_SEPARATOR, 0x7E, false};
        // Same virtual key and scan code as the main Enter; a receiver can tell them apart only by
        // the extended flag.
        case KEY_KPENTER: return {VK_RETURN, 0x1C, true};
        case KEY_KPSLASH: return {VK_DIVIDE, 0x35, true};
        case KEY_RIGHTCTRL: return {VK_CONTROL, 0x1D, true};
        case KEY_RIGHTALT: return {VK_MENU, 0x38, true};
        // The navigation keys carry the scan codes of the keypad keys they double: Home has 0x47,
        // as keypad 7 does, plus the extended flag.
        case KEY_HOME: return {VK_HOME, 0x47, true};
        case KEY_UP: return {VK_UP, 0x48, true};
        case KEY_PAGEUP: return {VK_PRIOR, 0x49, true};
        case KEY_LEFT: return {VK_LEFT, 0x4B, true};
        case KEY_RIGHT: return {VK_RIGHT, 0x4D, true};
        case KEY_END: return {VK_END, 0x4F, true};
        case KEY_DOWN: return {VK_DOWN, 0x50, true};
        case KEY_PAGEDOWN: return {VK_NEXT, 0x51, true};
        case KEY_INSERT: return {VK_INSERT, 0x52, true};
        case KEY_DELETE: return {VK_DELETE, 0x53, true};
        case KEY_LEFTMETA: return {VK_LWIN, 0x5B, true};
        case KEY_RIGHTMETA: return {VK_RWIN, 0x5C, true};
        case KEY_COMPOSE: return {VK_APPS, 0x5D, true};
        default: return {};
    }
}

// The caller keeps track of repeats and of Alt: both flags are passed on as given, for a key going
// up as well.
bool reportLinuxKey(EventSink& sink, WindowId window, uint32_t linuxCode, bool down, bool repeat, bool altDown) {
    const VirtualKey key = virtualKeyOfLinuxCode(linuxCode);
    // Checked before the sink is touched, so an unknown key leaves no half-made event behind.
    if (key.code == 0) {
        return false;
    }
    KeyEvent out;
    out.window = window;
    out.virtualKey = key.code;
    out.scanCode = key.scanCode;
    out.extended = key.extended;
    out.repeat = repeat;
    out.altDown = altDown;
    if (down) {
        sink.keyDown(out);
    } else {
        sink.keyUp(out);
    }
    return true;
}

}  // namespace velmar::host::shared
