// The scancode table: letters, digits, punctuation, function keys F1 to F24,
// editing and arrow keys, modifiers (reported as their generic codes, as the
// platform does in key messages), the keypad and the application keys.
#include "host/sdl/sdl_keymap.h"

#include <windows.h>

namespace velmar::host::sdl {

// Translates an SDL scancode, which names a key's physical position, into a Windows virtual key
// code, a set-1 scan code and the extended flag. Runs of keys that SDL numbers consecutively are
// computed by offset first, and the switch handles the rest. The keyboard layout plays no part:
// the key right of Tab gives 'Q' even where it is labelled A. A key found in neither place gives
// an empty result, whose zero code makes SdlHost::pumpEvents drop the event.
VirtualKey virtualKeyOf(SDL_Scancode s) {
    // Set-1 scan codes, as the platform reports them in lParam.
    static const uint8_t letterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // SDL numbers A to Z without gaps, so the offset serves both the virtual code, which is the
    // uppercase ASCII letter, and the table index. C has offset 2 and gives 'C' with
    // letterScan[2], so the table must stay in alphabetical order.
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) {
        int i = s - SDL_SCANCODE_A;
        return {static_cast<uint32_t>('A' + i), letterScan[i], false};
    }
    // Key 5 has offset 4 and gives '5' with scan code 0x06. SDL places 0 after 9, so it is left to
    // the switch.
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) {
        int i = s - SDL_SCANCODE_1;
        return {static_cast<uint32_t>('1' + i), static_cast<uint32_t>(0x02 + i), false};
    }
    // Stops at F10 (offset 9, scan code 0x44) because the scan codes of F11 and F12 do not
    // continue the run; the switch has them.
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) {
        int i = s - SDL_SCANCODE_F1;
        return {static_cast<uint32_t>(VK_F1 + i), static_cast<uint32_t>(0x3B + i), false};
    }
    if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24) {
        // The offset restarts at 0 for F13, hence the added 12: F15 has offset 2 and becomes VK_F1
        // + 14.
        int i = s - SDL_SCANCODE_F13;
        return {static_cast<uint32_t>(VK_F1 + 12 + i), static_cast<uint32_t>(0x64 + i), false};
    }
    switch (s) {
        case SDL_SCANCODE_0: return {'0', 0x0B, false};
        case SDL_SCANCODE_F11: return {VK_F1 + 10, 0x57, false};
        case SDL_SCANCODE_F12: return {VK_F12, 0x58, false};
        case SDL_SCANCODE_ESCAPE: return {VK_ESCAPE, 0x01, false};
        case SDL_SCANCODE_RETURN: return {VK_RETURN, 0x1C, false};
        case SDL_SCANCODE_BACKSPACE: return {VK_BACK, 0x0E, false};
        case SDL_SCANCODE_TAB: return {VK_TAB, 0x0F, false};
        case SDL_SCANCODE_SPACE: return {VK_SPACE, 0x39, false};
        case SDL_SCANCODE_MINUS: return {VK_OEM_MINUS, 0x0C, false};
        case SDL_SCANCODE_EQUALS: return {VK_OEM_PLUS, 0x0D, false};
        case SDL_SCANCODE_LEFTBRACKET: return {VK_OEM_4, 0x1A, false};
        case SDL_SCANCODE_RIGHTBRACKET: return {VK_OEM_6, 0x1B, false};
        case SDL_SCANCODE_BACKSLASH: return {VK_OEM_5, 0x2B, false};
        // Gives the same result as the backslash key above, so receivers cannot tell the two
        // apart.
        case SDL_SCANCODE_NONUSHASH: return {VK_OEM_5, 0x2B, false};
        case SDL_SCANCODE_SEMICOLON: return {VK_OEM_1, 0x27, false};
        case SDL_SCANCODE_APOSTROPHE: return {VK_OEM_7, 0x28, false};
        case SDL_SCANCODE_GRAVE: return {VK_OEM_3, 0x29, false};
        case SDL_SCANCODE_COMMA: return {VK_OEM_COMMA, 0x33, false};
        case SDL_SCANCODE_PERIOD: return {VK_OEM_PERIOD, 0x34, false};
        case SDL_SCANCODE_SLASH: return {VK_OEM_2, 0x35, false};
        case SDL_SCANCODE_NONUSBACKSLASH: return {VK_OEM_102, 0x56, false};
        case SDL_SCANCODE_CAPSLOCK: return {VK_CAPITAL, 0x3A, false};
        // Shares scan code 0x37 with keypad multiply; the extended flag separates them.
        case SDL_SCANCODE_PRINTSCREEN: return {VK_SNAPSHOT, 0x37, true};
        case SDL_SCANCODE_SCROLLLOCK: return {VK_SCROLL, 0x46, false};
        case SDL_SCANCODE_PAUSE: return {VK_PAUSE, 0x45, false};
        // The editing and arrow keys share their scan codes with the keypad, so the extended flag
        // must stay true: Home is 0x47 extended, keypad 7 is 0x47 without it.
        case SDL_SCANCODE_INSERT: return {VK_INSERT, 0x52, true};
        case SDL_SCANCODE_HOME: return {VK_HOME, 0x47, true};
        case SDL_SCANCODE_PAGEUP: return {VK_PRIOR, 0x49, true};
        case SDL_SCANCODE_DELETE: return {VK_DELETE, 0x53, true};
        case SDL_SCANCODE_END: return {VK_END, 0x4F, true};
        case SDL_SCANCODE_PAGEDOWN: return {VK_NEXT, 0x51, true};
        case SDL_SCANCODE_RIGHT: return {VK_RIGHT, 0x4D, true};
        case SDL_SCANCODE_LEFT: return {VK_LEFT, 0x4B, true};
        case SDL_SCANCODE_DOWN: return {VK_DOWN, 0x50, true};
        case SDL_SCANCODE_UP: return {VK_UP, 0x48, true};
        // Pause has the same scan code, 0x45, but is not extended.
        case SDL_SCANCODE_NUMLOCKCLEAR: return {VK_NUMLOCK, 0x45, true};
        case SDL_SCANCODE_KP_DIVIDE: return {VK_DIVIDE, 0x35, true};
        case SDL_SCANCODE_KP_MULTIPLY: return {VK_MULTIPLY, 0x37, false};
        case SDL_SCANCODE_KP_MINUS: return {VK_SUBTRACT, 0x4A, false};
        case SDL_SCANCODE_KP_PLUS: return {VK_ADD, 0x4E, false};
        // Same virtual key and scan code as the main Enter key; only the extended flag tells them
        // apart.
        case SDL_SCANCODE_KP_ENTER: return {VK_RETURN, 0x1C, true};
        // Num Lock is not consulted: keypad digits give their VK_NUMPAD codes whatever its state.
        case SDL_SCANCODE_KP_1: return {VK_NUMPAD0 + 1, 0x4F, false};
        case SDL_SCANCODE_KP_2: return {VK_NUMPAD0 + 2, 0x50, false};
        case SDL_SCANCODE_KP_3: return {VK_NUMPAD0 + 3, 0x51, false};
        case SDL_SCANCODE_KP_4: return {VK_NUMPAD0 + 4, 0x4B, false};
        case SDL_SCANCODE_KP_5: return {VK_NUMPAD0 + 5, 0x4C, false};
        case SDL_SCANCODE_KP_6: return {VK_NUMPAD0 + 6, 0x4D, false};
        case SDL_SCANCODE_KP_7: return {VK_NUMPAD0 + 7, 0x47, false};
        case SDL_SCANCODE_KP_8: return {VK_NUMPAD0 + 8, 0x48, false};
        case SDL_SCANCODE_KP_9: return {VK_NUMPAD0 + 9, 0x49, false};
        case SDL_SCANCODE_KP_0: return {VK_NUMPAD0, 0x52, false};
        case SDL_SCANCODE_KP_PERIOD: return {VK_DECIMAL, 0x53, false};
        case SDL_SCANCODE_KP_COMMA: return {VK_SEPARATOR, 0x7E, false};
        case SDL_SCANCODE_APPLICATION: return {VK_APPS, 0x5D, true};
        // Left and right Control share one virtual code and scan code, so the extended flag alone
        // marks the right one; Alt works the same way below.
        case SDL_SCANCODE_LCTRL: return {VK_CONTROL, 0x1D, false};
        case SDL_SCANCODE_RCTRL: return {VK_CONTROL, 0x1D, true};
        // Neither Shift key is extended. Left and right differ by scan code instead, 0x2A against
        // 0x36.
        case SDL_SCANCODE_LSHIFT: return {VK_SHIFT, 0x2A, false};
        case SDL_SCANCODE_RSHIFT: return {VK_SHIFT, 0x36, false};
        case SDL_SCANCODE_LALT: return {VK_MENU, 0x38, false};
        case SDL_SCANCODE_RALT: return {VK_MENU, 0x38, true};
        // Unlike the other modifiers, these keep separate left and right virtual codes.
        case SDL_SCANCODE_LGUI: return {VK_LWIN, 0x5B, true};
        case SDL_SCANCODE_RGUI: return {VK_RWIN, 0x5C, true};
        default: return {};
    }
}

}  // namespace velmar::host::sdl
