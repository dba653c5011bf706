// The Wayland host's driver, on Weston with its X11 backend (with_weston.sh):
// keys typed and the output read on the X display that shows Weston's output,
// the output's mode read by a Wayland client of its own.
#include <unistd.h>
#include <wayland-client.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/driver.h"
#include "host/wayland/wayland_host.h"
#include "support/run_command.h"

namespace velmar::conformance {
namespace {

using velmar::testing::run;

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
        wayland = std::make_unique<host::wayland::WaylandHost>();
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
    std::unique_ptr<host::wayland::WaylandHost> wayland;
    Modes modes;
    std::string outputDisplay;
    static constexpr const char* background = "srgb(32,48,64)";  // 0x203040
};

}  // namespace

std::unique_ptr<Driver> makeWaylandDriver() { return std::make_unique<WaylandDriver>(); }

}  // namespace velmar::conformance
