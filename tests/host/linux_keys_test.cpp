// The key table by Linux input codes: each kind of key gives the Windows
// virtual-key code, set-1 scan code and extended flag the platform reports, and
// a code outside the table gives none, whatever its size.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>

#include "host/shared/linux_keys.h"

namespace {

using velmar::host::shared::virtualKeyOfLinuxCode;

// One row of expectations. The name becomes the suffix of the generated test's name, so it must be
// unique in the list and hold only letters, digits or underscores, as GoogleTest requires.
struct KeyCase {
    const char* name;
    uint32_t linuxCode;
    uint32_t virtualKey, scanCode;
    // Tells apart keys that share both codes: Enter and KeypadEnter are each 0x0D with scan code
    // 0x1C, and only this flag differs.
    bool extended;
};

class LinuxKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(LinuxKeyTable, GivesThePlatformsCodes) {
    const KeyCase& c = GetParam();
    auto key = virtualKeyOfLinuxCode(c.linuxCode);
    // Expectations that carry on after a failure, so one wrong row shows all of its mismatched
    // fields in a single run.
    EXPECT_EQ(key.code, c.virtualKey);
    EXPECT_EQ(key.scanCode, c.scanCode);
    EXPECT_EQ(key.extended, c.extended);
}

// Rows sit where the numbering breaks or two keys collide. From F10 to F11 the virtual key steps
// from 0x79 to 0x7A while the scan code jumps from 0x44 to 0x57; NumLock and Pause share scan code
// 0x45, with NumLock the extended one. The last three rows expect all zeros, 0xFFFFFFFF being the
// largest code a uint32_t can hold.
INSTANTIATE_TEST_SUITE_P(
    Keys, LinuxKeyTable,
    ::testing::Values(
        KeyCase{"Escape", KEY_ESC, 0x1B, 0x01, false}, KeyCase{"FirstLetterOfARow", KEY_Q, 'Q', 0x10, false},
        KeyCase{"LastLetterOfARow", KEY_M, 'M', 0x32, false}, KeyCase{"LetterA", KEY_A, 'A', 0x1E, false},
        KeyCase{"Digit1", KEY_1, '1', 0x02, false}, KeyCase{"Digit0", KEY_0, '0', 0x0B, false},
        KeyCase{"F10", KEY_F10, 0x79, 0x44, false}, KeyCase{"F11", KEY_F11, 0x7A, 0x57, false},
        KeyCase{"F12", KEY_F12, 0x7B, 0x58, false}, KeyCase{"F13", KEY_F13, 0x7C, 0x64, false},
        KeyCase{"F24", KEY_F24, 0x87, 0x6F, false}, KeyCase{"LeftAlt", KEY_LEFTALT, 0x12, 0x38, false},
        KeyCase{"RightAlt", KEY_RIGHTALT, 0x12, 0x38, true}, KeyCase{"RightControl", KEY_RIGHTCTRL, 0x11, 0x1D, true},
        KeyCase{"RightShift", KEY_RIGHTSHIFT, 0x10, 0x36, false}, KeyCase{"KeypadEnter", KEY_KPENTER, 0x0D, 0x1C, true},
        KeyCase{"Enter", KEY_ENTER, 0x0D, 0x1C, false}, KeyCase{"Up", KEY_UP, 0x26, 0x48, true},
        KeyCase{"Delete", KEY_DELETE, 0x2E, 0x53, true}, KeyCase{"KeypadPeriod", KEY_KPDOT, 0x6E, 0x53, false},
        KeyCase{"NumLock", KEY_NUMLOCK, 0x90, 0x45, true}, KeyCase{"Pause", KEY_PAUSE, 0x13, 0x45, false},
        KeyCase{"Print", KEY_SYSRQ, 0x2C, 0x37, true}, KeyCase{"Menu", KEY_COMPOSE, 0x5D, 0x5D, true},
        KeyCase{"LeftWindows", KEY_LEFTMETA, 0x5B, 0x5B, true}, KeyCase{"IsoExtraKey", KEY_102ND, 0xE2, 0x56, false},
        KeyCase{"NotInTheTable", KEY_MUTE, 0, 0, false}, KeyCase{"Reserved", KEY_RESERVED, 0, 0, false},
        KeyCase{"FarOutside", 0xFFFFFFFFu, 0, 0, false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

}  // namespace
