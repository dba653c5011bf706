// The X11 host's displays on a real X server with two screens (run under
// with_xvfb.sh with VELMAR_XVFB_SCREEN="1280x1024x24 1024x768x24"): the screen
// DISPLAY names, RandR monitors and the primary one, the output's modes with
// their exact rates as the DXGI mode list hands them out, switches between them
// and their restore. Each test puts the server back as it found it.
#include <d3d10.h>
#include <xcb/randr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/live_objects.h"
#include "win32/window_system.h"
#include "support/run_command.h"
#include "host/x11/x11_connection.h"
#include "host/x11/x11_host.h"
#include "host/x11/x11_faults.h"
#include "host/x11/x11_modes.h"

namespace {

using velmar::host::DisplayMode;

using velmar::testing::run;

// One mode line and the refresh rate expected from it. The clock is in Hz and the totals include
// blanking, so the rate is dotClock / (hTotal * vTotal) before the flags are applied.
struct RateCase {
    const char* name;
    uint64_t dotClock;
    uint32_t hTotal, vTotal;
    uint64_t flags;
    uint32_t numerator, denominator;
};

class ModeLineRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(ModeLineRate, IsTheExactFractionInLowestTerms) {
    const RateCase& c = GetParam();
    // Both start at 7, which no case expects, so a function that returned without writing them
    // would fail even in the cases that have no rate.
    uint32_t numerator = 7, denominator = 7;
    velmar::host::x11::modeLineRate(c.dotClock, c.hTotal, c.vTotal, c.flags, numerator, denominator);
    EXPECT_EQ(numerator, c.numerator);
    EXPECT_EQ(denominator, c.denominator);
}

// NtscRate is 108000000 / (1716 * 1050), which reduces by 1800 to 60000/1001. Interlacing doubles
// 74250000 / 2475000 = 30 to 60, since each field counts; double scan halves 25175000 / 420000 to
// 5035/168. A zero clock or total gives 0/1, so the denominator is never zero. In the last case
// nothing cancels, as 65535 squared is odd: both sides are divided by 512, giving 2^31 over
// 4294836225 / 512, a little above 8388352 and expected as the next whole number.
INSTANTIATE_TEST_SUITE_P(
    ModeLines, ModeLineRate,
    ::testing::Values(RateCase{"NtscRate", 108000000, 1716, 1050, 0, 60000, 1001},
                      RateCase{"WholeRate", 148500000, 2200, 1125, 0, 60, 1},
                      RateCase{"InterlacedCountsFields", 74250000, 2200, 1125, XCB_RANDR_MODE_FLAG_INTERLACE, 60, 1},
                      RateCase{"DoubleScanHalves", 25175000, 800, 525, XCB_RANDR_MODE_FLAG_DOUBLE_SCAN, 5035, 168},
                      RateCase{"VesaXga", 65000000, 1344, 806, 0, 78125, 1302},
                      RateCase{"NoClock", 0, 1344, 806, 0, 0, 1}, RateCase{"NoTotals", 65000000, 0, 806, 0, 0, 1},
                      // 2^40 / 65535^2 needs more than 32 bits: scaled, the rate kept.
                      RateCase{"TooBigForThirtyTwoBits", 1ull << 40, 65535, 65535, 0, 2147483648u, 8388353}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    int failure;  // xcb_connection_has_error's code
    int cause;    // errno
    const char* serverSaid;
    const char* reason;
};

class ConnectionFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ConnectionFailure, IsSaidInOneLineWithItsReason) {
    const FailureCase& c = GetParam();
    // The whole string is compared, so a change of wording, a second line or a trailing newline
    // fails the test.
    EXPECT_EQ(velmar::host::x11::openFailure(":7", c.failure, c.cause, c.serverSaid),
              std::string("X display \":7\" could not be opened: ") + c.reason);
}

// Code 1 covers many causes, so the errno and the server's own words have to tell them apart: a
// refused connection and a missing socket both mean that nothing listens, while a message about
// authorization or an invalid cookie is reported as not authorised and other text as a refusal.
// Codes 3, 5 and 6 each have a reason of their own.
INSTANTIATE_TEST_SUITE_P(
    Reasons, ConnectionFailure,
    ::testing::Values(FailureCase{"NothingListens", 1, ECONNREFUSED, "", "nothing listens there (Connection refused)"},
                      FailureCase{"NoSocket", 1, ENOENT, "", "nothing listens there (No such file or directory)"},
                      FailureCase{
                          "NoCookie", 1, 0, "Authorization required, but no authorization protocol specified",
                          "not authorised (the server said \"Authorization required, but no authorization protocol "
                          "specified\")"},
                      FailureCase{"WrongCookie", 1, 0, "Invalid MIT-MAGIC-COOKIE-1 key",
                                  "not authorised (the server said \"Invalid MIT-MAGIC-COOKIE-1 key\")"},
                      FailureCase{"OtherRefusal", 1, 0, "Maximum number of clients reached",
                                  "refused (the server said \"Maximum number of clients reached\")"},
                      FailureCase{"ClosedSilently", 1, 0, "", "the server closed the connection"},
                      FailureCase{"NoSuchScreen", 6, 0, "", "the server has no such screen"},
                      FailureCase{"NotADisplayName", 5, 0, "", "not a display name"},
                      FailureCase{"OutOfMemory", 3, 0, "", "out of memory"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    const char* given;
    // When this is false the fields after it are not compared, so nothing is promised about what a
    // rejected name leaves in the parsed result.
    bool valid;
    const char* protocol;
    const char* host;
    int number, screen;
};

class DisplayNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DisplayNames, AreReadAsTheXLibrariesReadThemWithinBounds) {
    const NameCase& c = GetParam();
    velmar::host::x11::DisplayName parsed;
    ASSERT_EQ(velmar::host::x11::parseDisplayName(c.given, parsed), c.valid) << c.given;
    if (c.valid) {
        EXPECT_EQ(parsed.protocol, c.protocol);
        EXPECT_EQ(parsed.host, c.host);
        EXPECT_EQ(parsed.number, c.number);
        EXPECT_EQ(parsed.screen, c.screen);
    }
}

// NameCase stores only the c_str() pointer, so the string has to live at namespace scope; a
// temporary would be gone before the test read it.
const std::string longName = std::string(400, 'h') + ":0";

// In ":1.2" the display is 1 and the screen 2; a name without a screen part means screen 0.
// "unix:3" and "unix/:4" both yield the protocol unix with no host, and the brackets of "[::1]:7"
// are dropped from the host. ":60000" is refused because X displays listen on TCP port 6000 plus
// their number, and 66000 is beyond the last port, 65535.
INSTANTIATE_TEST_SUITE_P(
    Names, DisplayNames,
    ::testing::Values(NameCase{"Local", ":0", true, "", "", 0, 0}, NameCase{"Screen", ":1.2", true, "", "", 1, 2},
                      NameCase{"Unix", "unix:3", true, "unix", "", 3, 0},
                      NameCase{"UnixProtocol", "unix/:4", true, "unix", "", 4, 0},
                      NameCase{"Host", "localhost:5.1", true, "", "localhost", 5, 1},
                      NameCase{"Tcp", "tcp/example:6", true, "tcp", "example", 6, 0},
                      NameCase{"Ipv6", "[::1]:7", true, "", "::1", 7, 0}, NameCase{"Empty", "", false, "", "", 0, 0},
                      NameCase{"NoColon", "0", false, "", "", 0, 0}, NameCase{"NotANumber", ":x", false, "", "", 0, 0},
                      NameCase{"BadScreen", ":1.y", false, "", "", 0, 0},
                      NameCase{"Decnet", "host::1", false, "", "", 0, 0},
                      NameCase{"PortTooHigh", ":60000", false, "", "", 0, 0},
                      NameCase{"OtherProtocol", "ipx/host:1", false, "", "", 0, 0},
                      NameCase{"TooLong", longName.c_str(), false, "", "", 0, 0}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// An authority file's entry: family, address, display number, protocol name, data.
std::string entry(uint16_t family, const std::string& address, const std::string& number, const std::string& name,
                  const std::string& data) {
    // The format stores its 16-bit numbers high byte first whatever the machine, so they are built
    // by shifting: family 256 becomes the bytes 1 and 0.
    std::string out{static_cast<char>(family >> 8), static_cast<char>(family & 0xFF)};
    // The order of the fields is fixed by the format, and each is preceded by its length in two
    // bytes. The name "MIT-MAGIC-COOKIE-1", for instance, is written as 0, 18 and then its 18
    // characters.
    for (const std::string* field : {&address, &number, &name, &data}) {
        out += static_cast<char>(field->size() >> 8);
        out += static_cast<char>(field->size() & 0xFF);
        out += *field;
    }
    return out;
}

struct AuthorityCase {
    const char* name;
    // A std::string and not a char pointer, because the length bytes contain zeros that would end
    // a C string early.
    std::string file;
    bool found;
    const char* data;
};

class AuthorityEntries : public ::testing::TestWithParam<AuthorityCase> {};

TEST_P(AuthorityEntries, GiveTheCookieOfTheirDisplayOnly) {
    const AuthorityCase& c = GetParam();
    std::string name, data;
    // Every case is searched for the same display: family 256, address "box", number 3. Only the
    // file's contents vary.
    ASSERT_EQ(velmar::host::x11::findAuthority(c.file, 256, "box", 3, name, data), c.found);
    if (c.found) {
        EXPECT_EQ(name, "MIT-MAGIC-COOKIE-1");
        EXPECT_EQ(data, c.data);
    }
}

// This is the name of the authorization protocol; the cookie itself is the data field of each
// entry.
const std::string cookie = "MIT-MAGIC-COOKIE-1";

// An entry without a number serves any display, and one of family 65535 serves any machine as
// well. An entry that does not match is stepped over, not taken as the end of the search. CutShort
// is 2 + 5 + 3 + 20 + 8 = 38 bytes when whole; its data starts at byte 32, so cutting at 34 leaves
// two of the six bytes announced, and the entry must be refused, not returned in part.
INSTANTIATE_TEST_SUITE_P(
    Files, AuthorityEntries,
    ::testing::Values(AuthorityCase{"ThisMachine", entry(256, "box", "3", cookie, "abc"), true, "abc"},
                      AuthorityCase{"AnyDisplay", entry(256, "box", "", cookie, "any"), true, "any"},
                      AuthorityCase{"Wild", entry(65535, "", "", cookie, "wild"), true, "wild"},
                      AuthorityCase{"OtherNumberThenOurs",
                                    entry(256, "box", "4", cookie, "four") + entry(256, "box", "3", cookie, "three"),
                                    true, "three"},
                      AuthorityCase{"OtherMachine", entry(256, "elsewhere", "3", cookie, "x"), false, ""},
                      AuthorityCase{"OtherProtocol", entry(256, "box", "3", "XDM-AUTHORIZATION-1", "x"), false, ""},
                      // Cut inside its data: the count says more than the file holds.
                      AuthorityCase{"CutShort", entry(256, "box", "3", cookie, "abcdef").substr(0, 34), false, ""},
                      AuthorityCase{"Empty", "", false, ""}),
    [](const ::testing::TestParamInfo<AuthorityCase>& info) { return std::string(info.param.name); });

LRESULT CALLBACK plainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// There is no SetUp that starts the host: each test calls startHost itself, after any change to
// DISPLAY or to the server that the host has to find when it connects.
class X11Displays : public ::testing::Test {
protected:
    // The order matters. The window and its class go while the host is still installed, the host
    // is uninstalled before it is deleted, and the server is put back only once the host is gone.
    // The window and host checks allow for a test that stopped early.
    void TearDown() override {
        if (window != nullptr) {
            DestroyWindow(window);
        }
        UnregisterClassW(L"Displays", nullptr);
        velmar::host::installHost(nullptr);
        delete host;
        EXPECT_EQ(velmar::com::liveObjects(), 0);
        run(undo);
        if (!screenDisplay.empty()) {
            setenv("DISPLAY", screenDisplay.c_str(), 1);
        }
    }

    // Runs `command` against the server now and `reverse` at teardown (first undone last).
    void change(const std::string& command, const std::string& reverse) {
        // The reverse is recorded only if the command worked. As an ASSERT in a helper, a failure
        // marks the test as failed but returns only from here.
        ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
        // The newest reverse goes in front, so a mode is switched away from before the older entry
        // deletes it; the server does not destroy a mode in use. The semicolons let the later
        // steps run even if one fails.
        undo = reverse + " >/dev/null 2>&1; " + undo;
    }

    // The program's view from here on: as if DISPLAY named `screen` of the server.
    void useScreen(int screen) {
        // DISPLAY must be set. The saved value also tells TearDown that there is something to put
        // back.
        screenDisplay = std::getenv("DISPLAY");
        // Replaces the screen part or adds one: for screen 1, both ":99.0" and ":99" become
        // ":99.1".
        std::string display = screenDisplay.substr(0, screenDisplay.find('.')) + "." + std::to_string(screen);
        setenv("DISPLAY", display.c_str(), 1);
    }

    void startHost() {
        host = new velmar::host::x11::X11Host;
        // If the start fails, the host is not installed, but the pointer is already set and
        // TearDown still deletes it.
        ASSERT_TRUE(host->start()) << host->lastError();
        velmar::host::installHost(host);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = L"Displays";
        RegisterClassExW(&wc);
    }

    // A 300 x 200 window centred by the metrics, as the program centres its own;
    // its X window id.
    std::string openCentred() {
        // On a 1024 x 768 screen this gives (362, 284), the position that the second-screen test
        // looks for.
        int x = (GetSystemMetrics(SM_CXSCREEN) - 300) / 2;
        int y = (GetSystemMetrics(SM_CYSCREEN) - 200) / 2;
        window =
            CreateWindowExW(0, L"Displays", L"Centred", WS_POPUP, x, y, 300, 200, nullptr, nullptr, nullptr, nullptr);
        // An EXPECT, because GoogleTest's ASSERT macros cannot be used in a function that returns
        // a value.
        EXPECT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        SetFocus(window);
        velmar::host::WindowId id = 0;
        // Two steps lead to the X window: the window handle gives the host's id, and the host
        // turns that into the X id. It is returned in decimal, the form xdotool prints.
        EXPECT_TRUE(velmar::win32::hostWindow(window, id));
        return std::to_string(host->nativeWindow(id));
    }

    // Owned by the fixture from startHost until TearDown deletes it.
    velmar::host::x11::X11Host* host = nullptr;
    HWND window = nullptr;
    // Starts as a shell command that does nothing, so TearDown can run it even if no change was
    // made.
    std::string undo = "true";
    std::string screenDisplay;
};

std::vector<DXGI_MODE_DESC> listedModes() {
    std::vector<DXGI_MODE_DESC> modes;
    IDXGIFactory* factory = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    // Each call needs the object from the one before, so the chain stops at the first failure and
    // the list stays empty.
    if (SUCCEEDED(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->EnumAdapters(0, &adapter)) && SUCCEEDED(adapter->EnumOutputs(0, &output))) {
        UINT count = 0;
        // With no buffer the call only reports the count; the second call fills the list. The
        // interlaced flag has to be the same in both, or the count would not fit what is written.
        output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_ENUM_MODES_INTERLACED, &count, nullptr);
        modes.resize(count);
        output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_ENUM_MODES_INTERLACED, &count, modes.data());
        // The second call writes back how many modes it stored, so entries left unfilled are
        // dropped.
        modes.resize(count);
    }
    // Released in the reverse of the order obtained; those never reached are still null. The
    // list's type is spelled out because three different pointer types in bare braces could not be
    // deduced.
    for (IUnknown* object : std::initializer_list<IUnknown*>{output, adapter, factory}) {
        if (object != nullptr) {
            object->Release();
        }
    }
    return modes;
}

// Turns the list into one string, so a single comparison checks sizes, rates, order and count.
// Each mode ends with a space, the last one too.
std::string describe(const std::vector<DXGI_MODE_DESC>& modes) {
    std::string text;
    for (const DXGI_MODE_DESC& m : modes) {
        text += std::to_string(m.Width) + "x" + std::to_string(m.Height) + "@" +
                std::to_string(m.RefreshRate.Numerator) + "/" + std::to_string(m.RefreshRate.Denominator) + " ";
    }
    return text;
}

TEST_F(X11Displays, ModeListIsTheOutputsOwnWithExactRatesTheFastestOfASizeLast) {
    change("xrandr --newmode ntsc 108 1280 1328 1440 1716 1024 1025 1028 1050 && xrandr --addmode screen ntsc",
           "xrandr --delmode screen ntsc; xrandr --rmmode ntsc");
    // 135800000 / (1688 * 1066) reduces by 16 to 8487500/112463, about 75.47 Hz, a rate that would
    // lose its exact value if rounded to a whole number.
    change("xrandr --newmode odd 135.8 1280 1296 1440 1688 1024 1025 1028 1066 && xrandr --addmode screen odd",
           "xrandr --delmode screen odd; xrandr --rmmode odd");
    change("xrandr --newmode xga 65 1024 1048 1184 1344 768 771 777 806 && xrandr --addmode screen xga",
           "xrandr --delmode screen xga; xrandr --rmmode xga");
    startHost();
    // The modes were added in a different order from the one expected: by size first, then by
    // rising rate, so 1280 x 1024 runs from no rate through 59.94 Hz to 75.47 Hz.
    std::vector<DXGI_MODE_DESC> modes = listedModes();
    // Xvfb's own mode has no timings, so no rate.
    EXPECT_EQ(describe(modes), "1024x768@78125/1302 1280x1024@0/1 1280x1024@60000/1001 1280x1024@8487500/112463 ");
    EXPECT_EQ(host->displays().size(), 1u) << "screen 1 is another screen, not another display of this one";
    EXPECT_EQ(host->displays().front().current.refreshNumerator, 0u);

    // The switch is made by another client while the host runs, so displays() has to report the
    // new mode and not the one found at the start. Its reverse runs first at teardown, before ntsc
    // is deleted.
    change("xrandr --output screen --mode ntsc", "xrandr --output screen --mode 1280x1024");
    const DisplayMode current = host->displays().front().current;
    EXPECT_EQ(current.width, 1280u);
    EXPECT_EQ(current.height, 1024u);
    EXPECT_EQ(current.bitsPerPixel, 32u);
    EXPECT_EQ(current.refreshNumerator, 60000u) << "the mode switched to while the host runs";
    EXPECT_EQ(current.refreshDenominator, 1001u);
}

TEST_F(X11Displays, TwoModeSwitchesThenTheRestoreBringBackTheModeBeforeTheFirst) {
    change("xrandr --newmode xga 65 1024 1048 1184 1344 768 771 777 806 && xrandr --addmode screen xga",
           "xrandr --delmode screen xga; xrandr --rmmode xga");
    change("xrandr --newmode svga 40 800 840 968 1056 600 601 605 628 && xrandr --addmode screen svga",
           "xrandr --delmode screen svga; xrandr --rmmode svga");
    // Here the host makes the switches, not change(), so the way back is added by hand. It matters
    // when an ASSERT ends the test before restoreDisplayMode runs.
    undo = "xrandr --output screen --mode 1280x1024 >/dev/null 2>&1; " + undo;
    startHost();
    // The rate 0/1 names none, although svga really runs at 40000000 / (1056 * 628), about 60.3
    // Hz. The host must find the modes by size all the same.
    DisplayMode xga{1024, 768, 32, 0, 1}, svga{800, 600, 32, 0, 1};
    ASSERT_TRUE(host->setDisplayMode(xga)) << host->lastError();
    // The second switch starts from 1024 x 768. A host that saved the mode at every switch would
    // return there, and the width check after the restore would see 1024, not 1280.
    ASSERT_TRUE(host->setDisplayMode(svga)) << host->lastError();
    EXPECT_EQ(host->displays().front().current.width, 800u);
    host->restoreDisplayMode();
    const DisplayMode restored = host->displays().front().current;
    EXPECT_EQ(restored.width, 1280u) << "the mode before the first switch";
    EXPECT_EQ(restored.height, 1024u);
}

TEST_F(X11Displays, TheScreenDisplayNamesIsTheOneOpenedAndMeasured) {
    // Must come before startHost, so that the host connects to screen 1. The commands started by
    // run inherit the same DISPLAY.
    useScreen(1);
    startHost();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    std::string xid = openCentred();
    char hex[32];
    // xwininfo lists windows in hexadecimal. The spaces around the number keep it from matching
    // the start of a longer id.
    std::snprintf(hex, sizeof hex, " 0x%lx ", std::stoul(xid));
    std::string tree = run("xwininfo -root -tree");  // screen 1's root, by DISPLAY
    EXPECT_NE(tree.find(hex), std::string::npos) << tree;
    std::string info = run("xwininfo -id " + xid);
    // The newline in the pattern makes the number end there; without it 3620 would match too.
    EXPECT_NE(info.find("Absolute upper-left X:  362\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  284\n"), std::string::npos) << info;
    EXPECT_EQ(run("xdotool getwindowfocus"), xid + "\n");
}

TEST_F(X11Displays, ThePrimaryMonitorIsTheDisplayTheWindowIsCentredOn) {
    // Two monitors side by side, the right one primary. (The server sends no
    // notice for a monitor defined by hand, so they come before the host.)
    change("xrandr --setmonitor left 640/169x1024/271+0+0 screen", "xrandr --delmonitor left");
    // The asterisk marks the monitor as primary and is quoted to keep the shell from expanding it.
    // The geometry gives pixels and millimetres for each side, then the offset: 640 pixels wide,
    // starting at x = 640.
    change("xrandr --setmonitor '*right' 640/169x1024/271+640+0 none", "xrandr --delmonitor right");
    startHost();
    auto displays = host->displays();
    ASSERT_EQ(displays.size(), 2u);
    // The two monitors together span 1280 pixels, so 640 shows that the metrics measure one
    // monitor and not the whole X screen.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    ASSERT_EQ(displays[0].modes.size(), 1u) << "a monitor that is part of an output has only its own size";
    EXPECT_EQ(displays[0].modes[0].width, 640u);
    std::string info = run("xwininfo -id " + openCentred());
    // (170, 412) on the primary monitor, whose top left corner is at (640, 0).
    EXPECT_NE(info.find("Absolute upper-left X:  810\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  412\n"), std::string::npos) << info;
}

}  // namespace
