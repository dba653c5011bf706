// One table of what every host owes, run against each host through its driver
// (driver.h), which acts on it from outside and reads what a user would see: the
// scripted host (its script and its record, on a virtual clock), the X11 host on
// Xvfb and the Wayland host on Weston. The host is driven through its own
// interface, as the stand-in drives it. Where a host cannot do something, the row
// reads the host's own capability flags; a driver says only what it cannot observe
// or do from outside.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include "host/driver.h"
#include "host/relay.h"
#include "host/shared/limits.h"
#include "host/shared/linux_process.h"

namespace velmar::conformance {
namespace {

using host::Frame;
using host::PresentResult;
using host::WindowRequest;

struct HostCase {
    const char* name;
    std::unique_ptr<Driver> (*make)();
};

// A failing row names its host.
void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

// Environment variables set (or unset, for an empty value) for a scope.
class ScopedEnvironment {
public:
    void set(const std::string& name, const std::string& value) {
        const char* before = std::getenv(name.c_str());
        saved.push_back({name, before != nullptr ? std::optional<std::string>(before) : std::nullopt});
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

constexpr uint32_t rgba(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | 0xFF000000u;
}

class HostConformance : public ::testing::TestWithParam<HostCase> {
protected:
    void SetUp() override {
        host::shared::prepareProcess();
        driver = GetParam().make();
        std::string why;
        ASSERT_TRUE(driver->start(modes, why)) << why;
        host = &driver->host();
        can = host->capabilities();
    }
    void TearDown() override {
        for (WindowId w : {window, second}) {
            if (w != 0) {
                host->destroyWindow(w);
            }
        }
        host->setCursorVisible(true);
        driver.reset();
    }

    // A window at (x, y), shown; given the focus with `focus`; its show (and where
    // the driver sees it, its focus) awaited.
    WindowId open(int x, int y, int width, int height, bool focus, const std::string& title = "Conformance") {
        WindowRequest request;
        request.title = request.className = title;
        request.x = x;
        request.y = y;
        request.width = width;
        request.height = height;
        WindowId id = 0;
        EXPECT_TRUE(host->createWindow(request, id)) << host->lastError();
        driver->titled(id, title);
        host->showWindow(id, true);
        if (focus) {
            host->raiseAndFocus(id);
        }
        EXPECT_TRUE(driver->pumpUntil(sink, [&] {
            const Seen s = driver->seen(id);
            return s.viewable && (!focus || !can.raisesAndFocuses || s.focused.value_or(true));
        })) << "never shown";
        return id;
    }
    // The table's window: 300 x 200 at (40, 30), focused.
    void openWindow() { window = open(40, 30, 300, 200, true); }

    PresentResult present(WindowId id, uint32_t colour, unsigned syncInterval = 0, int width = 300, int height = 200) {
        driver->willShow(id, colour);
        return presentUnnoted(id, colour, syncInterval, width, height);
    }
    PresentResult presentUnnoted(WindowId id, uint32_t colour, unsigned syncInterval, int width = 300,
                                 int height = 200) {
        Frame frame;
        frame.width = static_cast<uint32_t>(width);
        frame.height = static_cast<uint32_t>(height);
        frame.uniform = true;
        frame.uniformRgba = colour;
        return host->present(id, frame, syncInterval);
    }
    PresentResult presentGrey(unsigned syncInterval) {
        return presentUnnoted(window, rgba(128, 128, 128), syncInterval);
    }

    // Keys typed until their lines are in, then the lines.
    std::vector<std::string> typed(const std::vector<Stroke>& strokes) {
        sink.lines.clear();
        sink.keyWindows.clear();
        driver->type(strokes);
        const size_t wanted = linesOf(strokes).size();
        driver->pumpUntil(sink, [&] { return sink.lines.size() >= wanted; });
        return sink.lines;
    }

    // The server named for fresh hosts, for the scope of `environment`, is `relay`;
    // false where the host has no server.
    bool throughRelay(Relay& relay, bool silent, ScopedEnvironment& environment) {
        std::string value;
        if (!driver->relayTo(relay, silent, value)) {
            return false;
        }
        environment.set(driver->serverVariables().front(), value);
        return true;
    }

    bool listed(const DisplayMode& wanted) {
        const auto displays = host->displays();
        return !displays.empty() &&
               std::any_of(displays.front().modes.begin(), displays.front().modes.end(), [&](const DisplayMode& m) {
                   return m.width == wanted.width && m.height == wanted.height &&
                          m.refreshNumerator == wanted.refreshNumerator &&
                          m.refreshDenominator == wanted.refreshDenominator;
               });
    }

    std::unique_ptr<Driver> driver;
    Host* host = nullptr;
    host::Capabilities can;
    Modes modes;
    WindowId window = 0, second = 0;
    Recorder sink;
};

#define NEEDS_A_SEAT()                                             \
    if (!driver->canType()) {                                      \
        GTEST_SKIP() << "no seat here: no user can type or point"; \
    }

// Displays and modes.

TEST_P(HostConformance, ListsDisplaysWithTheCurrentModeAmongTheModes) {
    auto displays = host->displays();
    ASSERT_FALSE(displays.empty());
    const DisplayMode& current = displays.front().current;
    EXPECT_EQ(current.width, 1280u);
    EXPECT_EQ(current.height, 1024u);
    EXPECT_EQ(current.bitsPerPixel, 32u);
    EXPECT_TRUE(listed(current));
    if (can.switchesModes) {
        EXPECT_TRUE(listed(modes.slower));
        EXPECT_TRUE(listed(modes.faster));
    }
    EXPECT_EQ(driver->modeShown(), "current");
}

// The rate the host gives for the display is the one its server states (an output's
// refresh in millihertz, a mode line's pixel clock over its totals), exactly.
TEST_P(HostConformance, TheRefreshIsTheOneTheServerStates) {
    auto expectStated = [&](const char* when) {
        uint64_t numerator = 0, denominator = 1;
        const DisplayMode m = host->displays().front().current;
        if (!driver->refreshStated(numerator, denominator)) {
            EXPECT_EQ(m.refreshNumerator, 0u) << when << ": a rate where the server states none";
            return;
        }
        EXPECT_EQ(uint64_t{m.refreshNumerator} * denominator, numerator * m.refreshDenominator)
            << when << ": " << m.refreshNumerator << "/" << m.refreshDenominator << " against " << numerator << "/"
            << denominator;
    };
    expectStated("at the start");
    if (can.switchesModes) {
        ASSERT_TRUE(host->setDisplayMode(modes.faster)) << host->lastError();
        expectStated("after a switch");
        host->restoreDisplayMode();
    }
}

TEST_P(HostConformance, AModeSwitchHappensAtOnceAndIsPutBack) {
    openWindow();
    if (can.switchesModes) {
        ASSERT_TRUE(host->setDisplayMode(modes.faster)) << host->lastError();
        EXPECT_EQ(driver->modeShown(), "faster") << "switched when asked, not when a window goes full screen";
        EXPECT_EQ(host->displays().front().current.refreshNumerator, modes.faster.refreshNumerator);
    } else {
        EXPECT_TRUE(host->setDisplayMode(modes.current)) << "the mode the display is in needs no switch";
        DisplayMode other = modes.current;
        other.width /= 2;
        EXPECT_FALSE(host->setDisplayMode(other));
        EXPECT_EQ(driver->modeShown(), "current");
    }
    const DisplayMode shown = host->displays().front().current;
    ASSERT_TRUE(host->setWindowFullscreen(window, true));
    Seen full = driver->seen(window);
    if (driver->canType()) {
        EXPECT_EQ(full.x, 0);
        EXPECT_EQ(full.width, static_cast<int>(shown.width));
        EXPECT_EQ(full.height, static_cast<int>(shown.height));
    } else {
        // No seat, so no focus: where a compositor puts a full-screen window without
        // it is its own (Weston 14 leaves it where it was); it reaches the output's far
        // edges at the output's size.
        EXPECT_EQ(full.x + full.width, static_cast<int>(shown.width));
        EXPECT_EQ(full.y + full.height, static_cast<int>(shown.height));
        EXPECT_GT(full.width, 300) << "not made larger";
    }
    host->restoreDisplayMode();
    EXPECT_EQ(driver->modeShown(), "current");
    ASSERT_TRUE(host->setWindowFullscreen(window, false));
    EXPECT_EQ(driver->seen(window).width, 300);
    if (can.placesWindows) {
        EXPECT_EQ(driver->seen(window).x, 40);
    }
}

// Several rates of the size asked for, and none asked for: the one listed last.
TEST_P(HostConformance, ASizeAskedForWithoutARateTakesTheRateListedLast) {
    if (!can.switchesModes) {
        GTEST_SKIP() << "no mode switches here";
    }
    DisplayMode sizeOnly = modes.faster;
    sizeOnly.refreshNumerator = 0;
    sizeOnly.refreshDenominator = 1;
    ASSERT_TRUE(host->setDisplayMode(sizeOnly)) << host->lastError();
    EXPECT_EQ(driver->modeShown(), "faster");
    host->restoreDisplayMode();
    EXPECT_EQ(driver->modeShown(), "current");
}

TEST_P(HostConformance, TwoModeSwitchesAreUndoneByOneRestore) {
    if (!can.switchesModes) {
        GTEST_SKIP() << "no mode switches here";
    }
    ASSERT_TRUE(host->setDisplayMode(modes.slower)) << host->lastError();
    ASSERT_TRUE(host->setDisplayMode(modes.faster)) << host->lastError();
    EXPECT_EQ(driver->modeShown(), "faster");
    host->restoreDisplayMode();
    EXPECT_EQ(driver->modeShown(), "current") << "the mode from before the first switch";
    EXPECT_EQ(host->displays().front().current.width, modes.current.width);
}

TEST_P(HostConformance, AModeTheDisplayDoesNotListIsRefused) {
    DisplayMode odd{1000, 700, 32, 0, 1};
    EXPECT_FALSE(host->setDisplayMode(odd));
    EXPECT_EQ(driver->modeShown(), "current");
}

// Windows and frames.

TEST_P(HostConformance, ShowsTheWindowWhereAskedFocusedWithTheCursorHidden) {
    openWindow();
    host->setCursorVisible(false);
    Seen s = driver->seen(window);
    if (can.placesWindows) {
        EXPECT_EQ(s.x, 40);
        EXPECT_EQ(s.y, 30);
    }
    EXPECT_EQ(s.width, 300);
    EXPECT_EQ(s.height, 200);
    EXPECT_TRUE(s.viewable);
    if (can.raisesAndFocuses && s.focused.has_value()) {
        EXPECT_TRUE(*s.focused);
    }
    if (driver->canType()) {  // else there is no pointer, and no cursor to see
        EXPECT_TRUE(driver->cursorHiddenOver(window));
        host->setCursorVisible(true);
        EXPECT_FALSE(driver->cursorHiddenOver(window));
    }
}

TEST_P(HostConformance, AWindowMadeWhileTheCursorIsHiddenHidesItToo) {
    NEEDS_A_SEAT();
    host->setCursorVisible(false);
    openWindow();
    EXPECT_TRUE(driver->cursorHiddenOver(window));
}

TEST_P(HostConformance, PresentsTheFrameAndHidesTheWindow) {
    openWindow();
    EXPECT_EQ(presentGrey(0), PresentResult::Shown);
    EXPECT_EQ(driver->colourShown(window), "(128,128,128)");
    host->showWindow(window, false);
    driver->pumpUntil(sink, [&] { return !driver->seen(window).viewable; });
    EXPECT_FALSE(driver->seen(window).viewable);
    EXPECT_EQ(presentGrey(0), PresentResult::Occluded);
}

// A frame of four colours, one a quarter, in rows longer than the frame: a swapped
// channel, a row or column flipped or shifted, or the row length misread shows.
TEST_P(HostConformance, AFrameOfManyColoursIsShownPixelForPixel) {
    openWindow();
    constexpr int width = 300, height = 200, pitch = width * 4 + 24;
    const uint32_t quarters[2][2] = {{rgba(200, 40, 10), rgba(10, 200, 40)}, {rgba(40, 10, 200), rgba(250, 250, 0)}};
    std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * height, 0x55);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::memcpy(&pixels[static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4],
                        &quarters[y >= height / 2][x >= width / 2], 4);
        }
    }
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.pitch = pitch;
    frame.pixels = pixels.data();
    ASSERT_EQ(host->present(window, frame, 0), PresentResult::Shown);
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    for (const Probe& p :
         {Probe{0, 0, quarters[0][0]}, Probe{149, 99, quarters[0][0]}, Probe{150, 0, quarters[0][1]},
          Probe{299, 99, quarters[0][1]}, Probe{0, 100, quarters[1][0]}, Probe{149, 199, quarters[1][0]},
          Probe{150, 100, quarters[1][1]}, Probe{299, 199, quarters[1][1]}}) {
        EXPECT_EQ(driver->pixelShown(window, p.x, p.y), colourName(p.colour)) << "pixel " << p.x << "," << p.y;
    }
}

// Two windows, each with its own frame; the one destroyed goes, the other stays.
TEST_P(HostConformance, TwoWindowsShowTheirOwnFramesAndOutliveEachOther) {
    window = open(40, 30, 300, 200, true);
    second = open(700, 500, 200, 150, true);
    const uint32_t first = rgba(200, 60, 30), other = rgba(30, 60, 200);
    EXPECT_EQ(present(window, first), PresentResult::Shown);
    EXPECT_EQ(present(second, other, 0, 200, 150), PresentResult::Shown);
    EXPECT_EQ(driver->colourShown(second), colourName(other));
    if (can.placesWindows) {  // else the other may lie over part of it
        EXPECT_EQ(driver->colourShown(window), colourName(first));
        EXPECT_EQ(driver->seen(second).x, 700);
    }
    EXPECT_TRUE(driver->seen(window).viewable);
    host->destroyWindow(second);
    second = 0;
    EXPECT_EQ(present(window, first), PresentResult::Shown);
    EXPECT_EQ(driver->colourShown(window), colourName(first));
    EXPECT_EQ(driver->seen(window).width, 300);
}

// The window system is told each window's one size, its minimum and maximum, so
// that a tiling window manager floats it at that size.
TEST_P(HostConformance, TellsTheWindowSystemEachWindowsFixedSize) {
    window = open(40, 30, 300, 200, true);
    second = open(700, 500, 200, 150, false, "Conformance second");
    for (auto [id, width, height] : {std::tuple{window, 300, 200}, std::tuple{second, 200, 150}}) {
        Driver::SizeRange told;
        std::string why;
        if (!driver->sizeTold(id, told, why)) {
            GTEST_SKIP() << why;
        }
        EXPECT_EQ(told, (Driver::SizeRange{width, height, width, height})) << "window " << id;
    }
}

// A configure with a size and a state that fixes it (a shell maximizing the
// window) is obeyed: the window takes that size with the frame at its centre in
// black, as full screen lays it. A size with no such state leaves it at its own.
TEST_P(HostConformance, AConfiguredSizeIsTakenWithTheFrameAtItsCentre) {
    openWindow();
    const uint32_t colour = rgba(200, 60, 30);
    ASSERT_EQ(present(window, colour), PresentResult::Shown);
    // A frame as an image, of another colour in each pixel (where the one before still shows is not it).
    const uint32_t imageColour = rgba(30, 160, 90);
    constexpr int pitch = 300 * 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * 200);
    for (size_t at = 0; at < pixels.size(); at += 4) {
        std::memcpy(&pixels[at], &imageColour, 4);
    }
    struct Case {
        const char* name;
        Driver::Configure how;
        int width, height;
        bool obeyed, image;
    };
    for (const Case& c : {Case{"maximized", Driver::Configure::Maximized, 1000, 700, true, false},
                          Case{"maximized, an image", Driver::Configure::Maximized, 1000, 700, true, true},
                          Case{"a size alone", Driver::Configure::SizeOnly, 900, 650, false, false}}) {
        SCOPED_TRACE(c.name);
        std::string why;
        if (!driver->configure(window, c.width, c.height, c.how, why)) {
            GTEST_SKIP() << why;
        }
        const int width = c.obeyed ? c.width : 300, height = c.obeyed ? c.height : 200;
        Seen whole;
        Frame image;
        image.width = 300;
        image.height = 200;
        image.pitch = pitch;
        image.pixels = pixels.data();
        for (int i = 0; i < 10 && !(whole.width == width && whole.height == height); ++i) {
            // The size is taken with a frame.
            c.image ? (driver->willShow(window, imageColour), host->present(window, image, 0))
                    : present(window, colour);
            host->pumpEvents(sink);
            whole = driver->outline(window);
        }
        EXPECT_EQ(whole.width, width);
        EXPECT_EQ(whole.height, height);
        const Seen frame = driver->seen(window);
        EXPECT_EQ(frame.width, 300);
        EXPECT_EQ(frame.height, 200);
        EXPECT_EQ(frame.x - whole.x, (width - 300) / 2);
        EXPECT_EQ(frame.y - whole.y, (height - 200) / 2);
        if (c.obeyed) {
            EXPECT_EQ(driver->pixelShown(window, -1, 0), "(0,0,0)") << "left of the frame";
            EXPECT_EQ(driver->pixelShown(window, 300, 199), "(0,0,0)") << "right of the frame";
        }
    }
}

// A launcher's startup id or activation token is taken from the environment (it
// is not the program's children's) and used for the first window shown only.
TEST_P(HostConformance, TheLaunchersIdIsUsedOnceAndLeftToNoOneElse) {
    const std::string variable = driver->launchVariable();
    if (variable.empty()) {
        GTEST_SKIP() << "no launcher here";
    }
    const std::string id = "conformance-" + std::to_string(getpid()) + "_TIME4242";
    ScopedEnvironment environment;
    environment.set(variable, id);
    driver->listenForLaunch();
    bool started = false;
    std::unique_ptr<Host> fresh = driver->freshHost(started);
    ASSERT_TRUE(started) << fresh->lastError();
    EXPECT_EQ(std::getenv(variable.c_str()), nullptr) << variable << " left for the program's children";
    std::vector<WindowId> windows;
    for (int i = 0; i < 2; ++i) {
        WindowRequest request;
        request.title = request.className = "Conformance launch " + std::to_string(i + 1);
        request.x = 100 + 400 * i;
        request.width = 200;
        request.height = 150;
        WindowId id = 0;
        ASSERT_TRUE(fresh->createWindow(request, id)) << fresh->lastError();
        driver->titled(id, request.title);
        fresh->showWindow(id, true);
        windows.push_back(id);
    }
    std::vector<std::vector<std::string>> uses;
    std::vector<std::string> owed;
    std::string why;
    if (driver->launchSeen(windows, *fresh, id, uses, owed, why)) {
        ASSERT_EQ(uses.size(), 2u);
        EXPECT_EQ(uses[0], owed) << "for the first window shown, each once";
        EXPECT_EQ(uses[1], std::vector<std::string>{}) << "used again for the second window";
    } else {
        std::cout << "[ what is not seen ] " << why << "\n";
    }
    for (WindowId w : windows) {
        fresh->destroyWindow(w);
    }
}

// The box is made only once its owner has been shown, also where the server shows
// the owner late: a compositor places a box over a parent that is itself placed.
TEST_P(HostConformance, TheBoxIsMadeOnlyOnceItsOwnerIsShown) {
    WindowRequest request;
    request.title = request.className = "Conformance owner";
    request.x = 40;
    request.y = 30;
    request.width = 300;
    request.height = 200;
    bool after = false;
    std::string why;
    const bool seen = driver->boxMadeAfterOwnerShown(
        request.title, "Conformance late box",
        [&] {
            ASSERT_TRUE(host->createWindow(request, window)) << host->lastError();
            host->showWindow(window, true);
        },
        [&] { host->messageBox(window, "Conformance late box", "Over its owner, once it is shown."); }, after, why);
    host->pumpEvents(sink);  // the box's end, where it was a signal
    host->pumpEvents(sink);
    if (!seen) {
        GTEST_SKIP() << why;
    }
    EXPECT_TRUE(after) << why;
}

TEST_P(HostConformance, AFrameForNoWindowFails) {
    Frame frame;
    frame.width = frame.height = 1;
    frame.uniform = true;
    EXPECT_EQ(host->present(12345, frame, 0), PresentResult::Failed);
    WindowRequest request;
    request.width = request.height = 0;  // taken as 1 x 1
    WindowId tiny = 0;
    ASSERT_TRUE(host->createWindow(request, tiny));
    host->destroyWindow(tiny);
    EXPECT_EQ(host->present(tiny, frame, 0), PresentResult::Failed);
}

TEST_P(HostConformance, PresentsWithSyncWaitForTheirRefreshes) {
    openWindow();
    driver->beginPacing();
    for (int i = 0; i < 12; ++i) {
        presentGrey(1);
    }
    const int64_t paced = driver->refreshesSince();
    if (driver->exactClock()) {
        EXPECT_EQ(paced, 12);
    } else {
        EXPECT_GE(paced, 11) << "load only lengthens the wait";
    }
    // Each present at interval 2 is shown two refreshes after the one before:
    // eight take at least fourteen from the first's start (the first may end a
    // refresh sooner, begun late), where interval 1 in their place takes about
    // eight to twelve. Load only lengthens the waits.
    constexpr int atTwo = 8;
    driver->beginPacing();
    for (int i = 0; i < atTwo; ++i) {
        presentGrey(2);
    }
    if (driver->exactClock()) {
        EXPECT_EQ(driver->refreshesSince(), 2 * atTwo);
    } else {
        EXPECT_GE(driver->refreshesSince(), 2 * (atTwo - 1));
    }
}

// Keys.

TEST_P(HostConformance, TypedKeysBecomeKeyEventsWithAltAndSystemKeys) {
    NEEDS_A_SEAT();
    openWindow();
    const std::vector<Stroke> strokes = {
        {key("Escape"), {}}, {key("a"), {}}, {key("b"), key("Alt_L")}, {key("F10"), {}}};
    EXPECT_EQ(typed(strokes), linesOf(strokes));
    EXPECT_TRUE(std::all_of(sink.keyWindows.begin(), sink.keyWindows.end(), [&](WindowId w) { return w == window; }));
}

// Every key alone and with Alt: its virtual-key code, scan code and extended flag.
TEST_P(HostConformance, EveryKeyGivesItsCodeAndScanCodeAloneAndWithAlt) {
    NEEDS_A_SEAT();
    openWindow();
    std::vector<Stroke> batch;
    const auto& keys = keyboard();
    for (size_t k = 0; k < keys.size(); ++k) {
        if (driver->typable(keys[k])) {
            batch.push_back({keys[k], {}});
            batch.push_back({keys[k], key("Alt_L")});
        }
        if (batch.size() == 8 || (k + 1 == keys.size() && !batch.empty())) {
            std::string names;
            for (const Stroke& s : batch) {
                names += std::string(" ") + s.key.keysym;
            }
            EXPECT_EQ(typed(batch), linesOf(batch)) << "typed:" << names;
            batch.clear();
        }
    }
}

TEST_P(HostConformance, RightAltIsAltWithTheExtendedScanCode) {
    NEEDS_A_SEAT();
    openWindow();
    const std::vector<Stroke> strokes = {{key("Alt_R"), {}}, {key("b"), key("Alt_R")}, {key("Next"), key("Alt_R")}};
    EXPECT_EQ(typed(strokes), linesOf(strokes));
}

TEST_P(HostConformance, AHeldKeyRepeatsUntilItIsLetGo) {
    NEEDS_A_SEAT();
    openWindow();
    const Key a = key("a");
    driver->holdAndRelease(a);
    const std::string up = keyLine(false, a.virtualKey, a.scanCode, a.extended, false, false);
    ASSERT_TRUE(driver->pumpUntil(sink, [&] { return !sink.lines.empty() && sink.lines.back() == up; }))
        << ::testing::PrintToString(sink.lines);
    ASSERT_GE(sink.lines.size(), 3u) << "a press, repeats after the delay, a release";
    EXPECT_EQ(sink.lines.front(), keyLine(true, a.virtualKey, a.scanCode, a.extended, false, false));
    for (size_t i = 1; i + 1 < sink.lines.size(); ++i) {
        EXPECT_EQ(sink.lines[i], keyLine(true, a.virtualKey, a.scanCode, a.extended, false, true)) << i;
    }
}

TEST_P(HostConformance, AKeyHeldWhileTheFocusGoesIsLetGoAndNoLongerDown) {
    NEEDS_A_SEAT();
    openWindow();
    const Key a = key("a");
    driver->pressThenFocusElsewhere(window, a);
    const std::vector<std::string> letGo = {keyLine(true, a.virtualKey, a.scanCode, false, false, false),
                                            keyLine(false, a.virtualKey, a.scanCode, false, false, false)};
    driver->pumpUntil(sink, [&] { return sink.lines.size() >= 2; });
    EXPECT_EQ(sink.lines, letGo) << "let go once, when the focus went";
    // Pressed again once the focus is back: a press of a key that was up, not a repeat.
    EXPECT_EQ(typed({{a, {}}}), letGo);
}

// With two windows open and none given the focus by the program, keys belong to
// the window they were typed into.
TEST_P(HostConformance, KeysReachTheWindowTheyAreTypedIntoWithNoFocusGiven) {
    NEEDS_A_SEAT();
    window = open(40, 30, 300, 200, false);
    second = open(700, 500, 200, 150, false);
    present(window, rgba(200, 60, 30));
    present(second, rgba(30, 60, 200), 0, 200, 150);
    for (WindowId into : {window, second, window}) {
        sink.lines.clear();
        sink.keyWindows.clear();
        const std::vector<Stroke> strokes = {{key("x"), {}}, {key("Next"), {}}};
        driver->typeInto(into, strokes);
        driver->pumpUntil(sink, [&] { return sink.lines.size() >= 4; });
        EXPECT_EQ(sink.lines, linesOf(strokes));
        EXPECT_EQ(sink.keyWindows, std::vector<WindowId>(4, into)) << "typed into window " << into;
    }
}

// What comes from outside: close, destruction, termination.

TEST_P(HostConformance, ACloseRequestIsReportedAndTheWindowStays) {
    NEEDS_A_SEAT();
    openWindow();
    driver->requestClose(window);
    ASSERT_TRUE(driver->pumpUntil(sink, [&] { return !sink.lines.empty(); }));
    EXPECT_EQ(sink.lines, std::vector<std::string>{"close"});
    EXPECT_TRUE(driver->seen(window).viewable);
}

TEST_P(HostConformance, DestructionFromOutsideIsReportedAndTheWindowForgotten) {
    if (!can.destroyableFromOutside) {
        GTEST_SKIP() << "no client can destroy another's window here";
    }
    openWindow();
    driver->destroyFromOutside(window);
    ASSERT_TRUE(driver->pumpUntil(sink, [&] { return !sink.lines.empty(); }));
    EXPECT_EQ(sink.lines, std::vector<std::string>{"destroyed"});
    EXPECT_EQ(presentGrey(0), PresentResult::Failed) << "a window that is gone takes no frame";
    host->destroyWindow(window);  // a second destruction does nothing
    window = 0;
}

TEST_P(HostConformance, ATerminationSignalIsReportedOnce) {
    openWindow();
    driver->terminate();
    host->pumpEvents(sink);
    host->pumpEvents(sink);
    EXPECT_EQ(sink.lines, std::vector<std::string>{"terminate"});
}

// The box: shown over its window, gone by each way a user or the system ends it.
TEST_P(HostConformance, TheBoxIsShownAndGoesByEveryWayOfDismissingIt) {
    openWindow();
    for (Dismissal how : {Dismissal::Return, Dismissal::Escape, Dismissal::ClickOnOk, Dismissal::CloseRequest,
                          Dismissal::Termination}) {
        if (how != Dismissal::Termination && !driver->canType()) {
            continue;  // no seat: only a signal ends it
        }
        SCOPED_TRACE(nameOf(how));
        sink.lines.clear();
        driver->dismissNextBox("Conformance box", how);
        host->messageBox(window, "Conformance box", "A box over its owner.");
        EXPECT_TRUE(driver->boxWasShown());
        EXPECT_FALSE(driver->boxStayed()) << "the box stayed";
        if (how == Dismissal::Termination) {
            host->pumpEvents(sink);
            host->pumpEvents(sink);
            EXPECT_EQ(sink.lines, std::vector<std::string>{"terminate"}) << "the signal is still the program's";
        }
    }
}

// The connection: lost, never answered, never named.

TEST_P(HostConformance, ALostConnectionForgetsEveryWindowAndSaysWhy) {
    Relay relay;
    ScopedEnvironment environment;
    if (!throughRelay(relay, false, environment)) {
        GTEST_SKIP() << "no server here";
    }
    bool started = false;
    std::unique_ptr<Host> fresh = driver->freshHost(started);
    ASSERT_TRUE(started) << fresh->lastError();
    WindowRequest request;
    request.title = request.className = "Conformance";
    request.width = 100;
    request.height = 80;
    WindowId a = 0, b = 0;
    ASSERT_TRUE(fresh->createWindow(request, a));
    ASSERT_TRUE(fresh->createWindow(request, b));
    fresh->showWindow(a, true);
    relay.cut();
    ASSERT_TRUE(driver->pumpUntil(*fresh, sink, [&] { return sink.lines.size() >= 2; })) << "no loss reported";
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"destroyed", "destroyed"})) << "each window once";
    Frame frame;
    frame.width = frame.height = 1;
    frame.uniform = true;
    EXPECT_EQ(fresh->present(a, frame, 1), PresentResult::Failed);
    WindowId c = 0;
    EXPECT_FALSE(fresh->createWindow(request, c));
    const std::string reason = fresh->lastError();
    EXPECT_EQ(reason.rfind(driver->name() + ": ", 0), 0u) << reason;
    ::testing::internal::CaptureStderr();
    fresh->messageBox(a, "Conformance box", "After the loss.");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("Conformance box: After the loss.\n" + driver->name() + ": ", 0), 0u) << said;
    fresh->destroyWindow(a);
    fresh->destroyWindow(b);
}

TEST_P(HostConformance, AServerThatNeverAnswersIsGivenUpWithinTheLimit) {
    Relay relay;
    ScopedEnvironment environment;
    if (!throughRelay(relay, true, environment)) {
        GTEST_SKIP() << "no server here";
    }
    bool started = true;
    const auto began = std::chrono::steady_clock::now();
    std::unique_ptr<Host> fresh = driver->freshHost(started);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(started);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(), host::shared::limits::connectNs)
        << "given up before the limit";
    const std::string reason = fresh->lastError();
    EXPECT_EQ(reason.rfind(driver->name() + ": ", 0), 0u) << reason;
    EXPECT_TRUE(fresh->displays().empty());
}

TEST_P(HostConformance, WithNoServerNamedTheHostSaysWhyAndTheBoxGoesToStandardError) {
    if (driver->serverVariables().empty()) {
        GTEST_SKIP() << "no server here";
    }
    ScopedEnvironment environment;
    for (const std::string& variable : driver->serverVariables()) {
        environment.set(variable, "");
    }
    bool started = true;
    std::unique_ptr<Host> fresh = driver->freshHost(started);
    EXPECT_FALSE(started);
    const std::string reason = fresh->lastError();
    EXPECT_EQ(reason.rfind(driver->name() + ": ", 0), 0u) << reason;
    EXPECT_NE(reason.find(driver->serverVariables().front() + " is not set"), std::string::npos) << reason;
    EXPECT_TRUE(fresh->displays().empty());
    ::testing::internal::CaptureStderr();
    fresh->messageBox(0, "Error", "Could not initialize Direct3D.");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Could not initialize Direct3D.\n" + reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostConformance,
                         ::testing::Values(HostCase{"Scripted", makeScriptedDriver}, HostCase{"X11", makeX11Driver},
                                           HostCase{"Wayland", makeWaylandDriver}),
                         [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmar::conformance
