// One table of what every host does, run against each host through a driver that
// acts on it from outside and reads what a user would see: the scripted host
// (its script and its record, on a virtual clock), the X11 host (on the Xvfb
// display with_xvfb.sh gives, through xdotool, xwininfo, xrandr, xwd and XFixes)
// and the Wayland host (on Weston, with_weston.sh, its output read with xwd).
// The host is driven through its own interface, as the stand-in drives it.
// Where a host cannot do something, the row reads the host's own capability
// flags; a driver says only what it cannot observe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_command.h"
#include "host/shared/linux_process.h"
#include "host/scripted/scripted_host.h"
#include "host/wayland/wayland_host.h"
#include "host/x11/x11_host.h"

#include <wayland-client.h>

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
    std::optional<bool> focused;  // none where the driver cannot see the keyboard focus
};

// The modes of display 0 a driver finds or puts there before the host starts.
struct Modes {
    DisplayMode current, slower, faster;
};

std::string modeName(const Modes& modes, uint32_t width, uint32_t height, uint64_t millihertz) {
    auto mhz = [](const DisplayMode& m) {
        return m.refreshDenominator == 0 ? 0 : uint64_t{m.refreshNumerator} * 1000 / m.refreshDenominator;
    };
    for (auto [name, m] :
         {std::pair{"current", &modes.current}, {"slower", &modes.slower}, {"faster", &modes.faster}}) {
        if (m->width == width && m->height == height && mhz(*m) == millihertz) {
            return name;
        }
    }
    return std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(millihertz) + "mHz";
}

class Driver {
public:
    virtual ~Driver() = default;
    virtual Host& host() = 0;
    // Starts the host with the modes of display 0 it offers: the current one and,
    // where the server has them, two more of its size, `faster` listed last.
    virtual bool start(Modes& modes, std::string& why) = 0;
    virtual void type(const std::vector<Stroke>& strokes) = 0;
    virtual void requestClose(WindowId id) = 0;
    virtual void destroyFromOutside(WindowId id) = 0;
    // SIGTERM to the process, or the scripted host's stand-in for it.
    virtual void terminate() = 0;
    virtual Seen seen(WindowId id) = 0;
    virtual bool cursorHiddenOver(WindowId id) = 0;
    // The one colour the window shows, as "(r,g,b)", or "" for several.
    virtual std::string colourShown(WindowId id) = 0;
    // Which of start's modes display 0 shows, as another client sees it:
    // "current", "slower", "faster", or what else it shows.
    virtual std::string modeShown() = 0;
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
    bool start(Modes& modes, std::string&) override {
        velmar::host::Display display;
        modes.current = display.current = {1280, 1024, 32, 60, 1};
        modes.faster = {1280, 1024, 32, 75, 1};
        display.modes = {display.current, modes.faster};
        scripted.setDisplays({display});
        this->modes = modes;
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
    std::string modeShown() override {
        const DisplayMode m = scripted.displays().front().current;
        return modeName(modes, m.width, m.height, uint64_t{m.refreshNumerator} * 1000 / m.refreshDenominator);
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
    Modes modes;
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
    bool start(Modes& modes, std::string& why) override {
        // A 75 Hz mode line of the screen's size beside Xvfb's own (which has no rate).
        run("xrandr --newmode conformance 135 1280 1296 1440 1688 1024 1025 1028 1066 >/dev/null 2>&1 && "
            "xrandr --addmode screen conformance >/dev/null 2>&1");
        modes.current = {1280, 1024, 32, 0, 1};
        x11 = std::make_unique<velmar::host::x11::X11Host>();
        watcher = XOpenDisplay(nullptr);
        if (!x11->start() || watcher == nullptr) {
            why = x11->lastError();
            return false;
        }
        const auto displays = x11->displays();
        for (const DisplayMode& m : displays.front().modes) {
            if (m.refreshNumerator != 0) {
                modes.faster = m;  // the conformance mode's exact rate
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
    std::string modeShown() override {
        const std::string name = run("xrandr --current | awk '/\\*/ { print $1 }'");
        return name == "conformance\n" ? "faster" : name == "1280x1024\n" ? "current" : name;
    }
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

// The first output's current mode as another client of the compositor reads it:
// its size and its refresh in millihertz, as the compositor states them.
struct StatedOutput {
    int32_t width = 0, height = 0, millihertz = 0;
};

bool readStatedOutput(StatedOutput& out) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return false;
    }
    struct Reading {
        wl_output* output = nullptr;
        StatedOutput stated;
        bool seen = false;
    } reading;
    static const wl_output_listener outputListener = {
        [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {},
        [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t refresh) {
            auto* r = static_cast<Reading*>(data);
            if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
                r->stated = {width, height, refresh};
                r->seen = true;
            }
        },
        [](void*, wl_output*) {},
        [](void*, wl_output*, int32_t) {},
        [](void*, wl_output*, const char*) {},  // name and description: a version-4 output's only
        [](void*, wl_output*, const char*) {},
    };
    static const wl_registry_listener registryListener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
            auto* r = static_cast<Reading*>(data);
            if (r->output == nullptr && std::strcmp(interface, wl_output_interface.name) == 0) {
                r->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
                wl_output_add_listener(r->output, &outputListener, r);
            }
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &reading);
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (reading.output != nullptr) {
        wl_output_destroy(reading.output);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    out = reading.stated;
    return reading.seen;
}

// Weston's output, 1280 x 1024 on a plain background (VELMAR_WESTON_SIZE), seen
// through xwd on the larger X screen that shows it. No client sees which window
// holds Weston's keyboard; only keys that reach a window say so.
class WaylandDriver final : public RealDriver {
public:
    Host& host() override { return *wayland; }
    bool start(Modes& modes, std::string& why) override {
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
        modes.current = displays.front().current;  // an output lists one mode, the one it is in
        this->modes = modes;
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
                s = {0, 0, 1280, 1024, true, {}};  // covered, as by a window full screen
            } else if (w > 0 && h > 0 && !(w == 1280 && h == 1024)) {
                s = {x, y, w, h, true, {}};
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
    std::string modeShown() override {
        StatedOutput stated;
        if (!readStatedOutput(stated)) {
            return "no output";
        }
        return modeName(modes, static_cast<uint32_t>(stated.width), static_cast<uint32_t>(stated.height),
                        static_cast<uint64_t>(stated.millihertz));
    }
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
    Modes modes;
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
    velmar::host::Capabilities can;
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

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostConformance,
    ::testing::Values(HostCase{"Scripted", [] { return std::unique_ptr<Driver>(new ScriptedDriver); }},
                      HostCase{"X11", [] { return std::unique_ptr<Driver>(new X11Driver); }},
                      HostCase{"Wayland", [] { return std::unique_ptr<Driver>(new WaylandDriver); }}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
