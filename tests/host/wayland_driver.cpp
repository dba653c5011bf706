// The Wayland host's driver, on Weston (with_weston.sh) with its X11 backend,
// keys typed and the output read on the X display that shows Weston's output;
// or with its headless backend, which has no seat, the output read with
// weston-screenshooter. The output's mode is read by a Wayland client of its own,
// another client's window comes from a second host.
#include <unistd.h>
#include <wayland-client.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "host/driver.h"
#include "host/wayland/wayland_host.h"
#include "support/run_command.h"
#include "support/weston_test_shell.h"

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

// What the compositor knows of a toplevel, through the tests' own global
// (support/weston_test_shell.h, offered where Weston loads its module).
struct Described {
    bool found = false;
    int32_t width = 0, height = 0;
    int32_t held = 0;
    int32_t activationBinds = 0, activations = 0;  // of the module's own xdg_activation_v1
    std::string token;                             // the last it was activated with
};

bool askShell(uint32_t request, const std::string& title, int32_t width, int32_t height, uint32_t state, Described& out,
              std::string& why) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        why = "no compositor to ask";
        return false;
    }
    struct Asking {
        wl_proxy* shell = nullptr;
        Described described;
        bool answered = false;
    } asking;
    static const wl_registry_listener registryListener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
            auto* a = static_cast<Asking*>(data);
            if (a->shell == nullptr && std::strcmp(interface, test::shell::interface.name) == 0) {
                a->shell = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &test::shell::interface, 1));
            }
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    struct ShellListener {
        void (*described)(void*, wl_proxy*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const char*);
    };
    static const ShellListener shellListener = {
        [](void* data, wl_proxy*, int32_t found, int32_t w, int32_t h, int32_t held, int32_t binds, int32_t activations,
           const char* token) {
            auto* a = static_cast<Asking*>(data);
            a->described = {found != 0, w, h, held, binds, activations, token != nullptr ? token : ""};
            a->answered = true;
        },
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &asking);
    wl_display_roundtrip(display);
    if (asking.shell != nullptr) {
        wl_proxy_add_listener(asking.shell,
                              reinterpret_cast<void (**)(void)>(const_cast<ShellListener*>(&shellListener)), &asking);
        if (request != test::shell::Configure) {
            wl_proxy_marshal_flags(asking.shell, request, nullptr, 1, 0, title.c_str());
        } else {
            wl_proxy_marshal_flags(asking.shell, request, nullptr, 1, 0, title.c_str(), width, height, state);
        }
        wl_display_roundtrip(display);
        wl_proxy_destroy(asking.shell);
    } else {
        why = "the compositor offers no velmar_test_shell (its module is not loaded)";
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    out = asking.described;
    return asking.answered;
}

// Weston's output, 1280 x 1024 on a plain background (VELMAR_WESTON_SIZE). No
// client sees which window holds Weston's keyboard (only keys that reach a window
// say so) nor where a window is: a window is found by the colour it was given,
// or as all that is not the background.
class WaylandDriver final : public RealDriver {
public:
    ~WaylandDriver() override { std::remove(screen().c_str()); }
    std::string name() const override { return "Wayland"; }
    Host& host() override { return *wayland; }
    bool start(Modes& modes, std::string& why) override {
        const char* x = std::getenv("VELMAR_WESTON_X");
        outputDisplay = x != nullptr ? x : "";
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
    bool canType() const override { return !outputDisplay.empty(); }
    // F11 and F12 are the test compositor's (a protocol error, a close request).
    bool typable(const Key& key) const override {
        return std::strcmp(key.keysym, "F11") != 0 && std::strcmp(key.keysym, "F12") != 0;
    }
    void type(const std::vector<Stroke>& strokes) override { typeOn(outputDisplay, strokes); }
    // Weston gives the keyboard to the window clicked.
    void typeInto(WindowId window, const std::vector<Stroke>& strokes) override {
        click(window);
        type(strokes);
    }
    void holdAndRelease(const Key& key) override { pressKeys(outputDisplay, {{key, true}, {key, false}}, 1000); }
    // Weston gives the keyboard to another client's window as it shows, and back
    // to this one when it is clicked.
    void pressThenFocusElsewhere(WindowId window, const Key& key) override {
        pressKeys(outputDisplay, {{key, true}}, 0);
        host::wayland::WaylandHost other;
        host::WindowRequest request;
        request.title = request.className = "Another client";
        request.width = request.height = 100;
        WindowId id = 0;
        if (other.start() && other.createWindow(request, id)) {
            other.showWindow(id, true);
            host::Frame frame;
            frame.width = frame.height = 100;
            frame.uniform = true;
            frame.uniformRgba = 0xFF0000FF;
            other.present(id, frame, 0);
            for (int i = 0; i < 20; ++i) {
                Recorder ignored;
                other.pumpEvents(ignored);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            pressKeys(outputDisplay, {{key, false}}, 0);
            other.destroyWindow(id);
        }
        settle();
        click(window);
    }
    void requestClose(WindowId) override { xdotool("key F12"); }  // the test compositor's close
    void destroyFromOutside(WindowId) override {}                 // no client can (capabilities)
    void terminate() override { std::raise(SIGTERM); }
    void willShow(WindowId id, uint32_t rgba) override { colours[id] = rgba; }
    void titled(WindowId id, const std::string& title) override { titles[id] = title; }
    // What the output shows once it holds still: the compositor repaints in its own time
    // (later still on a loaded machine), so a picture counts once the next one agrees.
    Seen seen(WindowId id) override {
        Seen last = seenOnce(id);
        for (int i = 0; i < 100; ++i) {
            Seen next = seenOnce(id);
            if (next.x == last.x && next.y == last.y && next.width == last.width && next.height == last.height) {
                return next;
            }
            last = next;
        }
        return last;
    }
    bool cursorHiddenOver(WindowId id) override {
        Seen s = seen(id);
        xdotool("mousemove " + std::to_string(s.x + s.width / 2) + " " + std::to_string(s.y + s.height / 2));
        settle();
        grab();
        const bool hidden = uniformIn(s) != "";
        park();
        return hidden;
    }
    std::string colourShown(WindowId id) override { return uniformIn(seen(id)); }
    std::string pixelShown(WindowId id, int x, int y) override {
        const Seen s = seen(id);
        return firstColour(run("convert " + screen() + " -crop 1x1+" + std::to_string(s.x + x) + "+" +
                               std::to_string(s.y + y) + " txt:-"));
    }
    std::string modeShown() override {
        StatedOutput stated;
        if (!readStatedOutput(stated)) {
            return "no output";
        }
        return modeName(modes, static_cast<uint32_t>(stated.width), static_cast<uint32_t>(stated.height),
                        static_cast<uint64_t>(stated.millihertz));
    }
    bool refreshStated(uint64_t& numerator, uint64_t& denominator) override {
        StatedOutput stated;
        if (!readStatedOutput(stated) || stated.millihertz <= 0) {
            return false;
        }
        numerator = static_cast<uint64_t>(stated.millihertz);
        denominator = 1000;
        return true;
    }
    void dismissNextBox(const std::string&, Dismissal how) override {
        // The box's caption band (0x334d80) on the output; below it, down the box's
        // left edge, the black of its border.
        const std::string band = "shot | convert png:- -fill black +opaque '#334D80' -format '%@' info:- 2>/dev/null";
        const std::string bottom =
            "shot | convert png:- -crop 1x400+$((X + 2))+$((Y + BAND)) txt:- | "
            "grep -m1 '#000000' | sed -E 's/^0,([0-9]+):.*/\\1/'";
        run(boxWatcher(outputDisplay,
                       "shot() { " + shotCommand() + "; }; close_box() { xdotool key F12; }; box_is_there() { " + band +
                           " | grep -q '^[0-9][0-9][0-9]x'; }; for i in $(seq 200); do AREA=$(" + band +
                           "); case $AREA in [0-9][0-9][0-9]x*) break;; esac; AREA=; sleep 0.05; done; "
                           "[ -n \"$AREA\" ] && eval \"$(echo $AREA | sed -E "
                           "'s/([0-9]+)x([0-9]+)\\+([0-9]+)\\+([0-9]+)/WIDTH=\\1 BAND=\\2 X=\\3 Y=\\4/')\" && "
                           "HEIGHT=$((BAND + $(" +
                           bottom + ")))",
                       how));
    }
    // Weston 10 keeps a toplevel's minimum and maximum from its modules (they read
    // 0 x 0 for a window that set both): the fake compositor's test holds them.
    bool sizeTold(WindowId, SizeRange&, std::string& why) override {
        why = "the compositor tells no other client the sizes a toplevel gave";
        return false;
    }
    bool configure(WindowId id, int width, int height, Configure how, std::string& why) override {
        const uint32_t state = how == Configure::Maximized    ? test::shell::Maximized
                               : how == Configure::Fullscreen ? test::shell::Fullscreen
                                                              : test::shell::None;
        Described d;
        return askShell(test::shell::Configure, titles[id], width, height, state, d, why);
    }
    // All of the window that is not the background: its margins are black.
    Seen outline(WindowId id) override {
        Seen last;
        for (int i = 0; i < 100; ++i) {
            grab();
            Seen next;
            int w = 0, h = 0, x = 0, y = 0;
            const std::string box =
                run("convert " + screen() + " -fill white -opaque '#203040' -fill black +opaque white " +
                    "-bordercolor white -border 1 -format '%@' info:- 2>/dev/null");
            if (std::sscanf(box.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) == 4 && w > 0 && h > 0) {
                next = {x - 1, y - 1, w, h, true, {}};
            }
            if (i > 0 && next.x == last.x && next.y == last.y && next.width == last.width &&
                next.height == last.height) {
                return next;
            }
            last = next;
        }
        (void)id;
        return last;
    }
    std::string launchVariable() const override { return "XDG_ACTIVATION_TOKEN"; }
    // "activated" for each time a window's surface was activated with the token,
    // as the compositor (the tests' module) saw it.
    bool launchSeen(const std::vector<WindowId>& windows, Host&, const std::string& id,
                    std::vector<std::vector<std::string>>& uses, std::vector<std::string>& owed,
                    std::string& why) override {
        owed = {"activated"};
        for (WindowId w : windows) {
            Described d;
            if (!askShell(test::shell::Describe, titles[w], 0, 0, 0, d, why)) {
                return false;
            }
            if (d.activationBinds == 0) {
                why = "the compositor's own xdg_activation_v1 serves: what it activates is not seen";
                return false;
            }
            std::vector<std::string> seen;
            for (int32_t i = 0; i < d.activations; ++i) {
                seen.push_back(d.token == id ? "activated" : "activated with " + d.token);
            }
            uses.push_back(seen);
        }
        return true;
    }
    // The owner's frames held back by the compositor until a little later: a box
    // made at once is then made before its owner is shown.
    bool boxMadeAfterOwnerShown(const std::string& ownerTitle, const std::string& caption,
                                const std::function<void()>& showOwner, const std::function<void()>& showBox,
                                bool& after, std::string& why) override {
        Described box;
        if (!askShell(test::shell::Hold, ownerTitle, 0, 0, 0, box, why)) {
            return false;
        }
        showOwner();
        bool madeEarly = false;
        std::thread helper([&] {
            // Time for a box made at once to reach the compositor; far less than the
            // time the host waits for its owner's first frame.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::string ignored;
            askShell(test::shell::Describe, caption, 0, 0, 0, box, ignored);
            madeEarly = box.found;
            askShell(test::shell::Release, ownerTitle, 0, 0, 0, box, ignored);
            for (int i = 0; i < 1000 && !box.found; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                askShell(test::shell::Describe, caption, 0, 0, 0, box, ignored);
            }
            kill(getpid(), SIGTERM);  // the box's end
        });
        showBox();
        helper.join();
        after = !madeEarly && box.found;
        why = madeEarly ? "the box was made while its owner's frames were held" : box.found ? "" : "no box was made";
        return true;
    }
    std::unique_ptr<Host> freshHost(bool& started) override {
        auto fresh = std::make_unique<host::wayland::WaylandHost>();
        started = fresh->start();
        return fresh;
    }
    std::vector<std::string> serverVariables() const override { return {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"}; }
    bool relayTo(Relay& relay, bool silent, std::string& value) override {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const char* socket = std::getenv("WAYLAND_DISPLAY");
        if (runtime == nullptr || socket == nullptr) {
            return false;
        }
        value = std::string(runtime) + "/velmar-relay-" + std::to_string(getpid());
        const std::string server = socket[0] == '/' ? socket : std::string(runtime) + "/" + socket;
        return relay.listenUnix(value) && relay.start(silent ? "" : server);
    }

private:
    void xdotool(const std::string& arguments) { run("DISPLAY=" + outputDisplay + " xdotool " + arguments); }
    // Weston draws its cursor where the pointer was last in its output: out of
    // the way, in the output's corner, where grab() paints over it, and then out
    // of the output (the X screen is larger).
    void park() {
        if (canType()) {
            xdotool("mousemove 1270 1015 mousemove 1279 1023 mousemove 1500 1100");
        }
        settle();
    }
    void click(WindowId window) {
        const Seen s = seen(window);
        xdotool("mousemove " + std::to_string(s.x + s.width / 2) + " " + std::to_string(s.y + s.height / 2) +
                " click 1");
        park();
    }
    std::string screen() const { return "/tmp/velmar-conformance-screen-" + std::to_string(getpid()) + ".png"; }
    // A shell command that writes the output as it is now, as PNG, to standard output.
    std::string shotCommand() const {
        if (canType()) {
            return "DISPLAY=" + outputDisplay + " xwd -root -silent | convert xwd:- -crop 1280x1024+0+0 +repage png:-";
        }
        const std::string dir = screen() + ".d";
        return "(mkdir -p " + dir + " && cd " + dir + " && rm -f wayland-screenshot-*.png && " +
               "weston-screenshooter >/dev/null 2>&1 && cat wayland-screenshot-*.png && rm -f "
               "wayland-screenshot-*.png)";
    }
    // The output as it is now, in screen(), the parked cursor painted over.
    void grab() {
        settle();
        run(shotCommand() + " | convert png:- -fill '#203040' -draw 'rectangle 1248,992 1279,1023' " + screen());
    }
    // Where the window is: the pixels of the colour it was given, or all that is
    // not the background; all of the output where neither top corner is the background.
    Seen seenOnce(WindowId id) {
        Seen s;
        grab();
        auto known = colours.find(id);
        const std::string keep = known != colours.end() ? "-fill black +opaque '" + hex(known->second) + "' " : "";
        std::string box =
            run("convert " + screen() + " -format '%[pixel:p{0,0}]%[pixel:p{1279,0}] ' info:- && convert " + screen() +
                " " + keep + "-format '%@' info:- 2>/dev/null");
        int w = 0, h = 0, x = 0, y = 0;
        char corners[128] = {};
        if (std::sscanf(box.c_str(), "%127s %dx%d+%d+%d", corners, &w, &h, &x, &y) == 5) {
            if (known == colours.end() && std::string(corners).find(background) == std::string::npos) {
                s = {0, 0, 1280, 1024, true, {}};  // covered, as by a window full screen
            } else if (w > 0 && h > 0 && !(w == 1280 && h == 1024 && known == colours.end())) {
                s = {x, y, w, h, true, {}};
            }
        }
        return s;
    }
    std::string uniformIn(const Seen& s) {
        if (!s.viewable) {
            return "";
        }
        std::string colours =
            run("convert " + screen() + " -crop " + std::to_string(s.width) + "x" + std::to_string(s.height) + "+" +
                std::to_string(s.x) + "+" + std::to_string(s.y) + " -unique-colors txt:- | tail -n +2");
        if (colours.empty() || colours.find('\n') + 1 != colours.size()) {
            return "";
        }
        return firstColour("\n" + colours);
    }
    static std::string firstColour(const std::string& text) {
        const size_t line = text.find('\n');
        const size_t open = text.find('(', line == std::string::npos ? 0 : line);
        const size_t close = text.find(')', open);
        return open == std::string::npos || close == std::string::npos ? "" : text.substr(open, close - open + 1);
    }
    static std::string hex(uint32_t rgba) {
        char out[8];
        std::snprintf(out, sizeof out, "#%02X%02X%02X", rgba & 0xFF, (rgba >> 8) & 0xFF, (rgba >> 16) & 0xFF);
        return out;
    }
    // Lets the compositor take what was sent and paint it: what the host has to
    // answer (a pointer's entry) is answered meanwhile, and what it reports is
    // kept for the next pump.
    void settle() {
        for (int i = 0; i < 10; ++i) {
            wayland->pumpEvents(meanwhile);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void pumpInto(Host& h, Recorder& sink) override {
        if (&h == wayland.get()) {
            sink.lines.insert(sink.lines.end(), meanwhile.lines.begin(), meanwhile.lines.end());
            sink.keyWindows.insert(sink.keyWindows.end(), meanwhile.keyWindows.begin(), meanwhile.keyWindows.end());
            meanwhile.lines.clear();
            meanwhile.keyWindows.clear();
        }
        h.pumpEvents(sink);
    }
    std::unique_ptr<host::wayland::WaylandHost> wayland;
    Modes modes;
    std::string outputDisplay;
    std::map<WindowId, uint32_t> colours;
    std::map<WindowId, std::string> titles;
    Recorder meanwhile;
    static constexpr const char* background = "srgb(32,48,64)";  // 0x203040
};

}  // namespace

std::unique_ptr<Driver> makeWaylandDriver() { return std::make_unique<WaylandDriver>(); }

}  // namespace velmar::conformance
