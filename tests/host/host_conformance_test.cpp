// One table of what every host does, run against each host through a driver that
// acts on it from outside and reads what a user would see: the scripted host
// (its script and its record, on a virtual clock), the X11 host (on the Xvfb
// display with_xvfb.sh gives, through xdotool, xwininfo, xrandr, xwd and XFixes)
// and the Wayland host (on Weston, with_weston.sh, its output read with xwd).
// The host is driven through its own interface, as the stand-in drives it.
// Where hosts differ, each driver's Differences say so, in one place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/run_command.h"
#include "host/shared/linux_process.h"
#include "host/scripted/scripted_host.h"
#include "host/wayland/wayland_host.h"
#include "host/x11/x11_host.h"

// Last: Xlib's macros (None, Bool) would rewrite the names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

using velmar::host::DisplayMode;
using velmar::host::Frame;
using velmar::host::Host;
using velmar::host::KeyEvent;
using velmar::host::PresentResult;
using velmar::host::WindowId;
using velmar::host::WindowRequest;

constexpr uint32_t kEscape = 0x1B, kMenu = 0x12, kF10 = 0x79;

using velmar::testing::run;

// What the host reported, as one line each: "down VK alt repeat", "up VK alt",
// "close", "destroyed", "terminate".
struct Recorder final : velmar::host::EventSink {
    void keyDown(const KeyEvent& e) override {
        lines.push_back("down " + std::to_string(e.virtualKey) + (e.altDown ? " alt" : "") +
                        (e.repeat ? " repeat" : ""));
    }
    void keyUp(const KeyEvent& e) override {
        lines.push_back("up " + std::to_string(e.virtualKey) + (e.altDown ? " alt" : ""));
    }
    void closeRequested(WindowId) override { lines.push_back("close"); }
    void windowDestroyed(WindowId) override { lines.push_back("destroyed"); }
    void terminationRequested() override { lines.push_back("terminate"); }
    std::vector<std::string> lines;
};

// A key typed from outside: pressed and let go, with Alt held around it when
// `alt` is set (Alt let go first, as xdotool does).
struct Stroke {
    uint32_t virtualKey;
    const char* keysym;
    bool alt;
};

struct Seen {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    bool focused = false;
};

// What a host cannot do where it runs; the rows skip or narrow what depends on it.
struct Differences {
    bool placesWindows = true;           // a window goes where it was asked
    bool destroyableFromOutside = true;  // another client can destroy a window
    bool switchesModes = true;           // display 0's mode can be changed
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual Differences differences() const { return {}; }
    virtual Host& host() = 0;
    // Starts the host with two modes of display 0's size on offer; `second` is
    // the one not current.
    virtual bool start(DisplayMode& second, std::string& why) = 0;
    virtual void type(const std::vector<Stroke>& strokes) = 0;
    virtual void requestClose(WindowId id) = 0;
    virtual void destroyFromOutside(WindowId id) = 0;
    // SIGTERM to the process, or the scripted host's stand-in for it.
    virtual void terminate() = 0;
    virtual Seen seen(WindowId id) = 0;
    virtual bool cursorHiddenOver(WindowId id) = 0;
    // The one colour the window shows, as "(r,g,b)", or "" for several.
    virtual std::string colourShown(WindowId id) = 0;
    // Display 0's mode as seen from outside: true while the second one is shown.
    virtual bool secondModeShown() = 0;
    // Arranges for the next box captioned `caption` to be dismissed as a user would.
    virtual void dismissNextBox(const std::string& caption) = 0;
    virtual bool boxWasShown(const std::string& caption) = 0;
    // Refreshes since `begin`: counted on the virtual clock, or the least whole
    // number of display periods that passed on the real one.
    virtual void beginPacing() = 0;
    virtual int64_t refreshesSince() = 0;
    // True where the count is exact (a virtual clock); else only a lower bound holds.
    virtual bool exactClock() const = 0;
    // Pumps until `done` holds or the driver's patience ends.
    bool pumpUntil(Recorder& sink, const std::function<bool()>& done) {
        for (int i = 0; i < patience(); ++i) {
            host().pumpEvents(sink);
            if (done()) {
                return true;
            }
            idle();
        }
        return false;
    }

protected:
    virtual int patience() const = 0;
    virtual void idle() = 0;
};

class ScriptedDriver final : public Driver {
public:
    Host& host() override { return scripted; }
    bool start(DisplayMode& second, std::string&) override {
        velmar::host::Display display;
        display.current = {1280, 1024, 32, 60, 1};
        second = {1280, 1024, 32, 75, 1};
        display.modes = {display.current, second};
        scripted.setDisplays({display});
        this->second = second;
        return true;
    }
    void type(const std::vector<Stroke>& strokes) override {
        const uint64_t now = scripted.frames().size();
        for (const Stroke& s : strokes) {
            if (s.alt) {
                scripted.keyDownAt(now, kMenu, true);
                scripted.keyDownAt(now, s.virtualKey, true);
                scripted.keyUpAt(now, kMenu, false);
            } else {
                scripted.keyDownAt(now, s.virtualKey, false);
            }
            scripted.keyUpAt(now, s.virtualKey, false);
        }
    }
    void requestClose(WindowId) override { scripted.closeAt(scripted.frames().size()); }
    void destroyFromOutside(WindowId) override { scripted.windowDestroyedAt(scripted.frames().size()); }
    void terminate() override { scripted.terminateAt(scripted.frames().size()); }
    Seen seen(WindowId id) override {
        Seen s;
        if (const auto* w = scripted.window(id); w != nullptr && w->alive) {
            s = {w->x, w->y, w->width, w->height, w->visible, scripted.focusedWindow() == id};
        }
        return s;
    }
    bool cursorHiddenOver(WindowId) override { return !scripted.cursorVisible(); }
    std::string colourShown(WindowId) override {
        if (scripted.frames().empty() || !scripted.frames().back().uniform) {
            return "";
        }
        const auto* b = reinterpret_cast<const uint8_t*>(&scripted.frames().back().rgba);
        return "(" + std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]) + ")";
    }
    bool secondModeShown() override {
        const DisplayMode current = scripted.displays().front().current;
        return current.refreshNumerator == second.refreshNumerator;
    }
    void dismissNextBox(const std::string&) override {}
    bool boxWasShown(const std::string& caption) override {
        return !scripted.boxes().empty() && scripted.boxes().back().caption == caption;
    }
    void beginPacing() override { pacingFrom = scripted.refreshCounter(); }
    int64_t refreshesSince() override { return static_cast<int64_t>(scripted.refreshCounter() - pacingFrom); }
    bool exactClock() const override { return true; }

protected:
    int patience() const override { return 1; }
    void idle() override {}

private:
    velmar::host::ScriptedHost scripted;
    DisplayMode second;
    uint64_t pacingFrom = 0;
};

// What the drivers of real hosts share: a box seen from outside leaves a marker
// file, and refreshes are counted on the real clock at display 0's rate.
class RealDriver : public Driver {
public:
    bool boxWasShown(const std::string&) override {
        bool shown = access(marker.c_str(), F_OK) == 0;
        std::remove(marker.c_str());
        return shown;
    }
    void beginPacing() override { began = std::chrono::steady_clock::now(); }
    int64_t refreshesSince() override {
        auto elapsed = std::chrono::steady_clock::now() - began;
        const DisplayMode m = host().displays().front().current;
        // A mode with no rate (Xvfb's own): the hosts' 60 Hz then.
        double hz = m.refreshNumerator != 0 ? double(m.refreshNumerator) / m.refreshDenominator : 60.0;
        return static_cast<int64_t>(std::chrono::duration<double>(elapsed).count() * hz);
    }
    bool exactClock() const override { return false; }

protected:
    int patience() const override { return 400; }  // 5 ms apart: two seconds
    void idle() override { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }
    // xdotool's arguments that type `strokes`.
    static std::string keyCommand(const std::vector<Stroke>& strokes) {
        std::string command = "key --delay 2";
        for (const Stroke& s : strokes) {
            command += std::string(" ") + (s.alt ? "alt+" : "") + s.keysym;
        }
        return command;
    }
    // A fresh marker's path, for a watcher that touches it when the box shows.
    const std::string& freshMarker() {
        marker = "/tmp/velmar-conformance-box-" + std::to_string(getpid());
        std::remove(marker.c_str());
        return marker;
    }

private:
    std::string marker;
    std::chrono::steady_clock::time_point began;
};

class X11Driver final : public RealDriver {
public:
    ~X11Driver() override {
        x11.reset();  // puts the mode back before the mode lines go
        run("xrandr --output screen --mode 1280x1024 >/dev/null 2>&1; xrandr --delmode screen conformance "
            ">/dev/null 2>&1; xrandr --rmmode conformance >/dev/null 2>&1");
        if (watcher != nullptr) {
            XCloseDisplay(watcher);
        }
    }
    Host& host() override { return *x11; }
    bool start(DisplayMode& second, std::string& why) override {
        // A 75 Hz mode line of the screen's size beside Xvfb's own (which has no rate).
        run("xrandr --newmode conformance 135 1280 1296 1440 1688 1024 1025 1028 1066 >/dev/null 2>&1 && "
            "xrandr --addmode screen conformance >/dev/null 2>&1");
        second = {1280, 1024, 32, 0, 1};
        x11 = std::make_unique<velmar::host::x11::X11Host>();
        watcher = XOpenDisplay(nullptr);
        if (!x11->start() || watcher == nullptr) {
            why = x11->lastError();
            return false;
        }
        const auto displays = x11->displays();
        for (const DisplayMode& m : displays.front().modes) {
            if (m.refreshNumerator != 0) {
                second = m;  // the conformance mode's exact rate
            }
        }
        return true;
    }
    void type(const std::vector<Stroke>& strokes) override { run("xdotool " + keyCommand(strokes)); }
    void requestClose(WindowId id) override { run(tool() + " " + xid(id)); }
    void destroyFromOutside(WindowId id) override { run(tool() + " --destroy " + xid(id)); }
    void terminate() override { std::raise(SIGTERM); }
    Seen seen(WindowId id) override {
        Seen s;
        std::string info = run("xwininfo -id " + xid(id) + " 2>/dev/null");
        auto field = [&](const char* name) {
            size_t at = info.find(name);
            return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + std::string(name).size());
        };
        s.x = field("Absolute upper-left X:");
        s.y = field("Absolute upper-left Y:");
        s.width = field("Width:");
        s.height = field("Height:");
        s.viewable = info.find("IsViewable") != std::string::npos;
        s.focused = run("xdotool getwindowfocus") == xid(id) + "\n";
        return s;
    }
    bool cursorHiddenOver(WindowId id) override {
        run("xdotool mousemove --window " + xid(id) + " 5 5 && xdotool sync >/dev/null 2>&1");
        XFixesCursorImage* image = XFixesGetCursorImage(watcher);
        if (image == nullptr) {
            return false;
        }
        bool blank = true;
        for (int i = 0; i < image->width * image->height; ++i) {
            blank = blank && (image->pixels[i] >> 24) == 0;
        }
        XFree(image);
        return blank;
    }
    std::string colourShown(WindowId id) override {
        std::string colours = run("xwd -silent -id " + xid(id) + " | convert xwd:- -unique-colors txt:- | tail -n +2");
        if (colours.empty() || colours.find('\n') + 1 != colours.size()) {
            return "";
        }
        size_t open = colours.find('(');
        return colours.substr(open, colours.find(')') - open + 1);
    }
    bool secondModeShown() override { return run("xrandr --current | awk '/\\*/ { print $1 }'") == "conformance\n"; }
    void dismissNextBox(const std::string& caption) override {
        const std::string& marker = freshMarker();
        run("(xdotool search --sync --onlyvisible --name '^" + caption + "$' >/dev/null && touch " + marker +
            " && sleep 0.2 && xdotool key Return) >/dev/null 2>&1 &");
    }

private:
    std::string xid(WindowId id) const { return std::to_string(x11->nativeWindow(id)); }
    static std::string tool() {
        const char* path = std::getenv("VELMAR_X_CLOSE_REQUEST");
        return path != nullptr ? path : "x_close_request";
    }
    std::unique_ptr<velmar::host::x11::X11Host> x11;
    ::Display* watcher = nullptr;
};

// Weston's output, 1280 x 1024 on a plain background (VELMAR_WESTON_SIZE), seen
// through xwd on the larger X screen that shows it. Wayland gives no client the place
// of a window, another's window or the output's mode; Weston gives the keyboard
// to each new window, so a window seen is a window focused.
class WaylandDriver final : public RealDriver {
public:
    Differences differences() const override { return {false, false, false}; }
    Host& host() override { return *wayland; }
    bool start(DisplayMode& second, std::string& why) override {
        const char* x = std::getenv("VELMAR_WESTON_X");
        if (x == nullptr) {
            why = "needs Weston with its X11 backend (with_weston.sh)";
            return false;
        }
        outputDisplay = x;
        wayland = std::make_unique<velmar::host::wayland::WaylandHost>();
        if (!wayland->start()) {
            why = wayland->lastError();
            return false;
        }
        const auto displays = wayland->displays();
        if (displays.empty()) {
            why = "no output";
            return false;
        }
        second = displays.front().current;  // an output lists one mode: the second is the first
        park();
        return true;
    }
    void type(const std::vector<Stroke>& strokes) override { xdotool(keyCommand(strokes)); }
    void requestClose(WindowId) override { xdotool("key F12"); }  // the test compositor's close
    void destroyFromOutside(WindowId) override {}
    void terminate() override { std::raise(SIGTERM); }
    // What the output shows once it holds still: the compositor repaints in its own time
    // (later still on a loaded machine), so a picture counts once the next one agrees.
    Seen seen(WindowId) override {
        Seen last = seenOnce();
        for (int i = 0; i < 100; ++i) {
            Seen next = seenOnce();
            if (next.x == last.x && next.y == last.y && next.width == last.width && next.height == last.height) {
                return next;
            }
            last = next;
        }
        return last;
    }
    Seen seenOnce() {
        Seen s;
        settle();
        // The bounding box of what is not the background, the parked cursor painted over; all
        // of the output where neither top corner is the background.
        std::string box = run("DISPLAY=" + outputDisplay + " xwd -root -silent | convert xwd:- -crop 1280x1024+0+0 " +
                              "+repage -fill '#203040' -draw 'rectangle 1248,992 1279,1023' " + screen() +
                              " && convert " + screen() + " -format '%[pixel:p{0,0}]%[pixel:p{1279,0}] %@' info:-");
        int w = 0, h = 0, x = 0, y = 0;
        char corners[128] = {};
        if (std::sscanf(box.c_str(), "%127s %dx%d+%d+%d", corners, &w, &h, &x, &y) == 5) {
            if (std::string(corners).find(background) == std::string::npos) {
                s = {0, 0, 1280, 1024, true, true};  // covered, as by a window full screen
            } else if (w > 0 && h > 0 && !(w == 1280 && h == 1024)) {
                s = {x, y, w, h, true, true};
            }
        }
        return s;
    }
    bool cursorHiddenOver(WindowId id) override {
        Seen s = seen(id);
        xdotool("mousemove " + std::to_string(s.x + s.width / 2) + " " + std::to_string(s.y + s.height / 2));
        settle();
        const bool hidden = colourShown(id) != "";
        park();
        return hidden;
    }
    std::string colourShown(WindowId id) override {
        Seen s = seen(id);
        std::string colours =
            run("convert " + screen() + " -crop " + std::to_string(s.width) + "x" + std::to_string(s.height) + "+" +
                std::to_string(s.x) + "+" + std::to_string(s.y) + " -unique-colors txt:- | tail -n +2");
        if (colours.empty() || colours.find('\n') + 1 != colours.size()) {
            return "";
        }
        size_t open = colours.find('(');
        return colours.substr(open, colours.find(')') - open + 1);
    }
    bool secondModeShown() override { return false; }
    void dismissNextBox(const std::string&) override {
        const std::string& marker = freshMarker();
        // The box's caption band (0x334d80) on the output, then Return.
        run("(export DISPLAY=" + outputDisplay + "; for i in $(seq 200); do xwd -root -silent | convert xwd:- " +
            "-fill black +opaque '#334D80' -format '%@' info:- 2>/dev/null | grep -q '^[0-9][0-9][0-9]x' && " +
            "{ touch " + marker + "; sleep 0.2; xdotool key Return; break; }; sleep 0.05; done) >/dev/null 2>&1 &");
    }

private:
    void xdotool(const std::string& arguments) { run("DISPLAY=" + outputDisplay + " xdotool " + arguments); }
    // Weston draws its cursor where the pointer was last in its output: out of
    // the way, in the output's corner, where seen() paints over it, and then out
    // of the output (the X screen is larger).
    void park() {
        xdotool("mousemove 1270 1015 mousemove 1279 1023 mousemove 1500 1100");
        settle();
    }
    std::string screen() const { return "/tmp/velmar-conformance-screen-" + std::to_string(getpid()) + ".png"; }
    // Lets the compositor take what was sent and paint it: what the host has to
    // answer (a pointer's entry) is answered meanwhile.
    void settle() {
        Recorder ignored;
        for (int i = 0; i < 10; ++i) {
            wayland->pumpEvents(ignored);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::unique_ptr<velmar::host::wayland::WaylandHost> wayland;
    std::string outputDisplay;
    static constexpr const char* background = "srgb(32,48,64)";  // 0x203040
};

using DriverFactory = std::function<std::unique_ptr<Driver>()>;

struct HostCase {
    const char* name;
    DriverFactory make;
};

class HostConformance : public ::testing::TestWithParam<HostCase> {
protected:
    void SetUp() override {
        velmar::host::shared::prepareProcess();
        driver = GetParam().make();
        std::string why;
        ASSERT_TRUE(driver->start(second, why)) << why;
        host = &driver->host();
    }
    void TearDown() override {
        if (window != 0) {
            host->destroyWindow(window);
        }
        driver.reset();
    }

    // A 300 x 200 window at (40, 30), shown and focused, its show awaited.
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
        ASSERT_TRUE(driver->pumpUntil(sink, [&] { return driver->seen(window).focused; }));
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
    DisplayMode second;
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
    bool listed = false, secondListed = false;
    for (const DisplayMode& m : displays.front().modes) {
        listed |=
            m.width == current.width && m.height == current.height && m.refreshNumerator == current.refreshNumerator;
        secondListed |=
            m.refreshNumerator == second.refreshNumerator && m.refreshDenominator == second.refreshDenominator;
    }
    EXPECT_TRUE(listed);
    EXPECT_TRUE(secondListed);
}

TEST_P(HostConformance, ShowsTheWindowWhereAskedFocusedWithTheCursorHidden) {
    openWindow();
    host->setCursorVisible(false);
    Seen s = driver->seen(window);
    if (driver->differences().placesWindows) {
        EXPECT_EQ(s.x, 40);
        EXPECT_EQ(s.y, 30);
    }
    EXPECT_EQ(s.width, 300);
    EXPECT_EQ(s.height, 200);
    EXPECT_TRUE(s.viewable);
    EXPECT_TRUE(s.focused);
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
    if (!driver->differences().destroyableFromOutside) {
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
    const bool switches = driver->differences().switchesModes;
    if (switches) {
        ASSERT_TRUE(host->setDisplayMode(second)) << host->lastError();
        EXPECT_TRUE(driver->secondModeShown()) << "switched when asked, not when a window goes full screen";
        EXPECT_EQ(host->displays().front().current.refreshNumerator, second.refreshNumerator);
    } else {
        EXPECT_TRUE(host->setDisplayMode(second)) << "the mode the display is in needs no switch";
    }
    ASSERT_TRUE(host->setWindowFullscreen(window, true));
    Seen full = driver->seen(window);
    EXPECT_EQ(full.x, 0);
    EXPECT_EQ(full.width, 1280);
    EXPECT_EQ(full.height, 1024);
    host->restoreDisplayMode();
    EXPECT_FALSE(driver->secondModeShown());
    ASSERT_TRUE(host->setWindowFullscreen(window, false));
    EXPECT_EQ(driver->seen(window).width, 300);
    if (driver->differences().placesWindows) {
        EXPECT_EQ(driver->seen(window).x, 40);
    }
}

TEST_P(HostConformance, AModeTheDisplayDoesNotListIsRefused) {
    DisplayMode odd{1000, 700, 32, 0, 1};
    EXPECT_FALSE(host->setDisplayMode(odd));
    EXPECT_FALSE(driver->secondModeShown());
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

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostConformance,
    ::testing::Values(HostCase{"Scripted", [] { return std::unique_ptr<Driver>(new ScriptedDriver); }},
                      HostCase{"X11", [] { return std::unique_ptr<Driver>(new X11Driver); }},
                      HostCase{"Wayland", [] { return std::unique_ptr<Driver>(new WaylandDriver); }}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
