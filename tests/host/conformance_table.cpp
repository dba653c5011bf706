// One table of what every host owes, run against each host through its driver
// (driver.h), which acts on it from outside and reads what a user would see: the
// scripted host (its script and its record, on a virtual clock), the X11 host on
// Xvfb and the Wayland host on Weston. The host is driven through its own
// interface, as the stand-in drives it. Where a host cannot do something, the row
// reads the host's own capability flags; a driver says only what it cannot observe.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/shared/linux_process.h"

namespace velmar::conformance {
namespace {

using host::Frame;
using host::PresentResult;
using host::WindowRequest;

constexpr uint32_t kEscape = 0x1B, kF10 = 0x79;

struct HostCase {
    const char* name;
    std::unique_ptr<Driver> (*make)();
};

// A failing row names its host.
void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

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
        if (window != 0) {
            host->destroyWindow(window);
        }
        driver.reset();
    }

    // A 300 x 200 window at (40, 30), shown and focused, its show (and where the
    // driver sees it, its focus) awaited.
    void openWindow() {
        WindowRequest request;
        request.title = "Conformance";
        request.className = "Conformance";
        request.x = 40;
        request.y = 30;
        request.width = 300;
        request.height = 200;
        ASSERT_TRUE(host->createWindow(request, window)) << host->lastError();
        host->showWindow(window, true);
        host->raiseAndFocus(window);
        ASSERT_TRUE(driver->pumpUntil(sink, [&] {
            const Seen s = driver->seen(window);
            return s.viewable && s.focused.value_or(true);
        }));
    }

    PresentResult presentGrey(unsigned syncInterval) {
        Frame frame;
        frame.width = 300;
        frame.height = 200;
        frame.uniform = true;
        const uint8_t grey[4] = {128, 128, 128, 255};
        std::memcpy(&frame.uniformRgba, grey, 4);
        return host->present(window, frame, syncInterval);
    }

    std::unique_ptr<Driver> driver;
    Host* host = nullptr;
    host::Capabilities can;
    Modes modes;
    WindowId window = 0;
    Recorder sink;
};

TEST_P(HostConformance, ListsDisplaysWithTheCurrentModeAmongTheModes) {
    auto displays = host->displays();
    ASSERT_FALSE(displays.empty());
    const DisplayMode& current = displays.front().current;
    EXPECT_EQ(current.width, 1280u);
    EXPECT_EQ(current.height, 1024u);
    EXPECT_EQ(current.bitsPerPixel, 32u);
    auto listed = [&](const DisplayMode& wanted) {
        for (const DisplayMode& m : displays.front().modes) {
            if (m.width == wanted.width && m.height == wanted.height && m.refreshNumerator == wanted.refreshNumerator &&
                m.refreshDenominator == wanted.refreshDenominator) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(listed(current));
    if (modes.faster.width != 0) {
        EXPECT_TRUE(listed(modes.faster));
    }
    EXPECT_EQ(driver->modeShown(), "current");
}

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
    EXPECT_TRUE(driver->cursorHiddenOver(window));
    host->setCursorVisible(true);
    EXPECT_FALSE(driver->cursorHiddenOver(window));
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

TEST_P(HostConformance, TypedKeysBecomeKeyEventsWithAltAndSystemKeys) {
    openWindow();
    driver->type({{kEscape, "Escape", false}, {'A', "a", false}, {'B', "b", true}, {kF10, "F10", false}});
    const std::vector<std::string> expected = {
        "down 27", "up 27", "down 65", "up 65", "down 18 alt", "down 66 alt", "up 18", "up 66", "down 121", "up 121",
    };
    driver->pumpUntil(sink, [&] { return sink.lines.size() >= expected.size(); });
    EXPECT_EQ(sink.lines, expected);
}

TEST_P(HostConformance, ACloseRequestIsReportedAndTheWindowStays) {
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
    ASSERT_TRUE(host->setWindowFullscreen(window, true));
    Seen full = driver->seen(window);
    EXPECT_EQ(full.x, 0);
    EXPECT_EQ(full.width, 1280);
    EXPECT_EQ(full.height, 1024);
    host->restoreDisplayMode();
    EXPECT_EQ(driver->modeShown(), "current");
    ASSERT_TRUE(host->setWindowFullscreen(window, false));
    EXPECT_EQ(driver->seen(window).width, 300);
    if (can.placesWindows) {
        EXPECT_EQ(driver->seen(window).x, 40);
    }
}

TEST_P(HostConformance, AModeTheDisplayDoesNotListIsRefused) {
    DisplayMode odd{1000, 700, 32, 0, 1};
    EXPECT_FALSE(host->setDisplayMode(odd));
    EXPECT_EQ(driver->modeShown(), "current");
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
    driver->beginPacing();
    presentGrey(2);
    presentGrey(2);
    if (driver->exactClock()) {
        EXPECT_EQ(driver->refreshesSince(), 4);
    } else {
        EXPECT_GE(driver->refreshesSince(), 3);
    }
}

TEST_P(HostConformance, TheBoxIsShownAndReturnsOnceDismissed) {
    openWindow();
    driver->dismissNextBox("Conformance box");
    host->messageBox(window, "Conformance box", "A box over its owner.");
    EXPECT_TRUE(driver->boxWasShown("Conformance box"));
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

INSTANTIATE_TEST_SUITE_P(Hosts, HostConformance,
                         ::testing::Values(HostCase{"Scripted", makeScriptedDriver}, HostCase{"X11", makeX11Driver},
                                           HostCase{"Wayland", makeWaylandDriver}),
                         [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmar::conformance
