// The X11 host's driver, on the Xvfb display with_xvfb.sh gives (no window
// manager): keys through xdotool, windows read with xwininfo and xwd, modes
// with xrandr, the cursor through XFixes, a close request and a destruction from
// tests/support's x_close_request, another client's window from a second host.
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "host/driver.h"
#include "host/x11/x11_host.h"
#include "support/run_command.h"

// Last: Xlib's macros (None, Bool) would rewrite the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace velmar::conformance {
namespace {

using velmar::testing::run;

// The colour of the first pixel `convert ... txt:-` lists, as "(r,g,b)".
std::string firstColour(const std::string& text) {
    // Skips the header line that ImageMagick's txt: output begins with, so the search starts at
    // the first pixel. From "# header\n0,0: (255,0,0) #FF0000 red" this gives "(255,0,0)". Text
    // without a newline is searched from its start, and text without a bracket pair gives an empty
    // string.
    const size_t line = text.find('\n');
    const size_t open = text.find('(', line == std::string::npos ? 0 : line);
    const size_t close = text.find(')', open);
    return open == std::string::npos || close == std::string::npos ? "" : text.substr(open, close - open + 1);
}

// Works over two connections: x11 is the host being tested, and watcher is the driver's own, so
// what is sent or read through it reaches the host as another client's doing. The resized, own and
// colours tables link the calls: configure() records a window there, and seen() and pixelShown()
// then measure the coloured frame instead of the whole window.
class X11Driver final : public RealDriver {
public:
    ~X11Driver() override {
        x11.reset();  // puts the mode back before the mode lines go
        // The output leaves the added modes first, because a mode must be detached with --delmode
        // before --rmmode can remove it. Errors are discarded, so this also runs after a start()
        // that failed halfway.
        run("xrandr --output screen --mode 1280x1024 >/dev/null 2>&1; for m in conformance-slower conformance-faster; "
            "do xrandr --delmode screen $m; xrandr --rmmode $m; done >/dev/null 2>&1");
        if (watcher != nullptr) {
            XCloseDisplay(watcher);
        }
    }
    std::string name() const override { return "X11"; }
    Host& host() override { return *x11; }
    bool start(Modes& modes, std::string& why) override {
        // Two mode lines of another size beside Xvfb's own (which has no rate): 60 and 75 Hz.
        run("(xrandr --newmode conformance-slower 65 1024 1048 1184 1344 768 771 777 806 && "
            "xrandr --addmode screen conformance-slower && "
            "xrandr --newmode conformance-faster 78.75 1024 1040 1136 1312 768 769 772 800 && "
            "xrandr --addmode screen conformance-faster) >/dev/null 2>&1");
        modes.current = {1280, 1024, 32, 0, 1};
        x11 = std::make_unique<host::x11::X11Host>();
        watcher = XOpenDisplay(nullptr);
        if (!x11->start() || watcher == nullptr) {
            why = x11->lastError();
            return false;
        }
        const auto displays = x11->displays();
        // Needs at least one display in the list, since front() of an empty one is undefined.
        for (const DisplayMode& m : displays.front().modes) {
            if (m.width == 1024 && m.height == 768 && m.refreshNumerator != 0) {
                // Their exact rates as the host reads them: 65 MHz / (1344 x 806), 78.75 MHz / (1312 x 800).
                (double(m.refreshNumerator) / m.refreshDenominator > 68 ? modes.faster : modes.slower) = m;
            }
        }
        return true;
    }
    void type(const std::vector<Stroke>& strokes) override { typeOn(display(), strokes); }
    void typeInto(WindowId window, const std::vector<Stroke>& strokes) override {
        // With no window given the focus, keys go to the window under the pointer.
        run("xdotool mousemove --sync --window " + xid(window) + " 10 10");
        typeOn(display(), strokes);
    }
    void holdAndRelease(const Key& key) override { pressKeys(display(), {{key, true}, {key, false}}, 1000); }
    // The key goes down in the given window and comes up while another client's window has the
    // focus, so the release is not delivered to the first window. The order of press, focus
    // change, release and focus return is what makes the case.
    void pressThenFocusElsewhere(WindowId window, const Key& key) override {
        pressKeys(display(), {{key, true}}, 0);
        host::x11::X11Host other;
        host::WindowRequest request;
        request.title = request.className = "Another client";
        request.x = 900;
        request.y = 800;
        request.width = request.height = 100;
        WindowId id = 0;
        if (!other.start() || !other.createWindow(request, id)) {
            return;
        }
        other.showWindow(id, true);
        other.raiseAndFocus(id);
        const std::string otherXid = std::to_string(other.nativeWindow(id));
        Recorder ignored;
        // The second host's events are pumped while waiting, and the release below is held back
        // until the server reports the new focus. run() keeps the command's final newline, hence
        // the one added to the id.
        pumpUntil(other, ignored, [&] { return run("xdotool getwindowfocus") == otherXid + "\n"; });
        pressKeys(display(), {{key, false}}, 0);
        // Focus is handed back by name before the other window goes, rather than left to the
        // server's fallback when a focused window is destroyed.
        run("xdotool windowfocus --sync " + xid(window));
        other.destroyWindow(id);
    }
    void requestClose(WindowId id) override { run(tool() + " " + xid(id)); }
    void destroyFromOutside(WindowId id) override { run(tool() + " --destroy " + xid(id)); }
    // The host lives in this process, so the signal is raised here; a handler, if one is
    // installed, has run by the time raise() returns.
    void terminate() override { std::raise(SIGTERM); }
    // The frame of a window given another size is where its colour is.
    void willShow(WindowId id, uint32_t rgba) override { colours[id] = rgba; }
    // Begins with the whole window and narrows it to the frame when configure() has resized the
    // window and willShow() has told its colour. Position stays in root coordinates.
    Seen seen(WindowId id) override {
        Seen s = outline(id);
        auto known = colours.find(id);
        if (resized.count(id) == 0 || known == colours.end()) {
            return s;
        }
        char colour[16];
        // Red is in the lowest byte: 0xFF204080 becomes "#804020". The shifts bind tighter than
        // the masks.
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", known->second & 0xFF, known->second >> 8 & 0xFF,
                      known->second >> 16 & 0xFF);
        // Paints everything but the frame's colour black, then asks for the trim box. The added
        // black pixel on each side gives the trim a black edge even where the frame touches the
        // window's border.
        const std::string box = run("xwd -silent -id " + xid(id) + " | convert xwd:- -fill black +opaque '" + colour +
                                    "' -bordercolor black -border 1 -format '%@' info:- 2>/dev/null");
        int w = 0, h = 0, x = 0, y = 0;
        if (std::sscanf(box.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) == 4) {
            // Takes off the one-pixel border: a frame 112 pixels into the window is listed at
            // +113. If the box could not be parsed, the whole window's outline stands.
            s.x += x - 1;
            s.y += y - 1;
            s.width = w;
            s.height = h;
        }
        return s;
    }
    // The whole window.
    Seen outline(WindowId id) override {
        Seen s;
        std::string info = run("xwininfo -id " + xid(id) + " 2>/dev/null");
        // Reads the number after a label, as 640 from "Width: 640"; atoi skips the blanks. A
        // missing label gives 0, so a window that is gone comes out as all zeros and not viewable.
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
        // This is the cursor the server shows at the moment, so the pointer has to be over the
        // window first.
        XFixesCursorImage* image = XFixesGetCursorImage(watcher);
        if (image == nullptr) {
            return false;
        }
        bool blank = true;
        for (int i = 0; i < image->width * image->height; ++i) {
            // The top byte of each ARGB pixel is its alpha; the cursor counts as hidden when no
            // pixel has any.
            blank = blank && (image->pixels[i] >> 24) == 0;
        }
        XFree(image);
        return blank;
    }
    std::string colourShown(WindowId id) override {
        std::string colours = run("xwd -silent -id " + xid(id) + " | convert xwd:- -unique-colors txt:- | tail -n +2");
        // One line is left per distinct colour, so the first newline must also be the last
        // character. With no newline, npos + 1 wraps to 0 and the test fails as well, giving an
        // empty string for several colours.
        if (colours.empty() || colours.find('\n') + 1 != colours.size()) {
            return "";
        }
        // tail has removed the header that firstColour() skips, so an empty line takes its place.
        return firstColour("\n" + colours);
    }
    std::string pixelShown(WindowId id, int x, int y) override {
        if (resized.count(id) != 0) {  // from the frame's corner
            // x and y count from the frame, but xwd captures the whole window. With the frame at
            // 212,134 and the window at 100,50, the pixel is looked up 112 further right and 84
            // further down.
            const Seen frame = seen(id), whole = outline(id);
            x += frame.x - whole.x;
            y += frame.y - whole.y;
        }
        return firstColour(run("xwd -silent -id " + xid(id) + " | convert xwd:- -crop 1x1+" + std::to_string(x) + "+" +
                               std::to_string(y) + " txt:-"));
    }
    std::string modeShown() override {
        const std::string name = run("xrandr --current | awk '/\\*/ { print $1 }'");
        // An unexpected name is returned as printed, newline included, so the caller can show what
        // was found.
        return name == "conformance-faster\n"   ? "faster"
               : name == "conformance-slower\n" ? "slower"
               : name == "1280x1024\n"          ? "current"
                                                : name;
    }
    // The current mode line's pixel clock and totals, as xrandr --verbose gives them.
    bool refreshStated(uint64_t& numerator, uint64_t& denominator) override {
        const std::string line =
            run("xrandr --verbose --current | awk '/\\*current/ { mhz = $3; getline; h = $9; "
                "getline; v = $9; print mhz, h, v; exit }'");
        double mhz = 0;
        unsigned long h = 0, v = 0;
        // Expects a line such as "65.000MHz 1344 806". A mode without a clock or totals has no
        // rate to state, and the zero checks keep the denominator usable.
        if (std::sscanf(line.c_str(), "%lfMHz %lu %lu", &mhz, &h, &v) != 3 || mhz <= 0 || h == 0 || v == 0) {
            return false;
        }
        // Adding 0.5 rounds to the nearest kilohertz before the cast truncates: 78.75 becomes
        // 78750, then 78750000 Hz, over 1312 x 800 = 1049600.
        numerator = static_cast<uint64_t>(mhz * 1000 + 0.5) * 1000;  // to the kilohertz xrandr gives
        denominator = uint64_t{h} * v;
        return true;
    }
    void dismissNextBox(const std::string& caption, Dismissal how) override {
        // The plain search answers at once and serves to ask whether the box is still there; the
        // one with --sync blocks until it appears, for at most ten seconds. Both read the caption
        // as a regular expression matched against the whole title.
        const std::string search = "xdotool search --onlyvisible --name '^" + caption + "$'";
        const std::string waitFor = "xdotool search --sync --onlyvisible --name '^" + caption + "$'";
        // The two shell functions use $BOX when called, so they may be defined before it is set.
        // The final eval turns the box's geometry into shell variables.
        run(boxWatcher(std::getenv("DISPLAY"),
                       "close_box() { " + tool() + " $BOX; }; box_is_there() { " + search + " >/dev/null; }; " +
                           "BOX=$(timeout 10 " + waitFor + " | head -n 1) && [ -n \"$BOX\" ] && " +
                           "eval \"$(xdotool getwindowgeometry --shell $BOX)\"",
                       how));
    }
    bool sizeTold(WindowId id, SizeRange& range, std::string& why) override {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(watcher, x11->nativeWindow(id), &hints, &supplied)) {
            why = "no WM_NORMAL_HINTS";
            return true;  // told nothing: the range stays empty
        }
        // A size in the hints means something only if its flag is set; otherwise that half of the
        // range is left as the caller gave it.
        if ((hints.flags & PMinSize) != 0) {
            range.minWidth = hints.min_width;
            range.minHeight = hints.min_height;
        }
        if ((hints.flags & PMaxSize) != 0) {
            range.maxWidth = hints.max_width;
            range.maxHeight = hints.max_height;
        }
        return true;
    }
    // Maximized: resized by another client, as a window manager does. A size alone:
    // its own size back, then only a synthetic ConfigureNotify telling another,
    // which gives the window no size.
    bool configure(WindowId id, int width, int height, Configure how, std::string& why) override {
        if (how == Configure::Fullscreen) {
            why = "the X11 host makes its windows full screen itself";
            return false;
        }
        const Window window = x11->nativeWindow(id);
        // Recorded once, before the first resize, so later calls still restore the original size
        // and not one given here.
        if (own.count(id) == 0) {
            own[id] = outline(id);
        }
        if (how == Configure::Maximized) {
            XResizeWindow(watcher, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        } else {
            // Its own size back first, as a window manager gives it on leaving the maximized state.
            XResizeWindow(watcher, window, static_cast<unsigned>(own[id].width), static_cast<unsigned>(own[id].height));
            XEvent told{};
            told.xconfigure.type = ConfigureNotify;
            told.xconfigure.event = told.xconfigure.window = window;
            told.xconfigure.width = width;
            told.xconfigure.height = height;
            XSendEvent(watcher, window, False, StructureNotifyMask, &told);
        }
        // Makes the server handle the requests above before the host is pumped, so the resulting
        // events are already on their way to it.
        XSync(watcher, False);
        Recorder none;
        x11->pumpEvents(none);  // reads what the server sent the host meanwhile, as the program's loop does
        resized.insert(id);
        return true;
    }
    std::string launchVariable() const override { return "DESKTOP_STARTUP_ID"; }
    // As a launcher listens: startup messages come to the root window.
    void listenForLaunch() override {
        // Startup messages are sent to the root window with this mask, so selecting it brings them
        // to the watcher. Call this before the launch; the sync below discards events already
        // queued, and launchSeen() reads what arrives afterwards.
        XSelectInput(watcher, DefaultRootWindow(watcher), PropertyChangeMask);
        XSync(watcher, True);
    }
    // "named" where the window names the startup; "ended" for each startup message
    // that ends it, sent from the window.
    bool launchSeen(const std::vector<WindowId>& windows, Host& fresh, const std::string& id,
                    std::vector<std::vector<std::string>>& uses, std::vector<std::string>& owed,
                    std::string&) override {
        owed = {"named", "ended"};
        // The cast is unchecked: fresh must be an X11Host, as freshHost() makes.
        auto& other = static_cast<host::x11::X11Host&>(fresh);
        XSync(watcher, False);
        const Atom begin = XInternAtom(watcher, "_NET_STARTUP_INFO_BEGIN", False);
        const Atom more = XInternAtom(watcher, "_NET_STARTUP_INFO", False);
        const Atom named = XInternAtom(watcher, "_NET_STARTUP_ID", False);
        // Text is gathered per sending window, so that messages arriving interleaved do not mix.
        std::map<Window, std::string> partial;
        std::vector<std::pair<Window, std::string>> messages;
        while (XPending(watcher) > 0) {
            XEvent event;
            XNextEvent(watcher, &event);
            const XClientMessageEvent& m = event.xclient;
            if (event.type != ClientMessage || m.format != 8 || (m.message_type != begin && m.message_type != more)) {
                continue;
            }
            std::string& text = partial[m.window];
            if (m.message_type == begin) {
                text.clear();
            }
            const char* bytes = m.data.b;
            // Each event carries up to 20 bytes, and a chunk with fewer ends the message. A
            // removal for a 10-character id is 23 bytes and takes two events, 20 and 3; one of
            // exactly 20 bytes is completed by an event holding just the terminator.
            const size_t length = strnlen(bytes, 20);
            text.append(bytes, length);
            if (length < 20) {
                messages.push_back({m.window, text});
                text.clear();
            }
        }
        for (WindowId w : windows) {
            const Window xwindow = other.nativeWindow(w);
            std::vector<std::string> seen;
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(watcher, xwindow, named, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                                   &after, &value) == Success &&
                value != nullptr) {
                // Compared over the full property length, so a longer or shorter id does not pass.
                if (std::string(reinterpret_cast<char*>(value), count) == id) {
                    seen.push_back("named");
                }
                XFree(value);
            }
            for (const auto& [from, text] : messages) {
                // Window ids are valid across connections, so the sender can be matched with the
                // fresh host's own window. A repeated message adds "ended" again.
                if (from == xwindow && text == "remove: ID=\"" + id + "\"") {
                    seen.push_back("ended");
                }
            }
            uses.push_back(seen);
        }
        // Ends the listening, so another launch needs listenForLaunch() again.
        XSelectInput(watcher, DefaultRootWindow(watcher), NoEventMask);
        return true;
    }
    bool boxMadeAfterOwnerShown(const std::string&, const std::string&, const std::function<void()>&,
                                const std::function<void()>&, bool&, std::string& why) override {
        why = "an X server shows a window as it maps it, and the host waits for the map";
        return false;
    }
    // The host is returned even when it failed to start; started tells which.
    std::unique_ptr<Host> freshHost(bool& started) override {
        auto fresh = std::make_unique<host::x11::X11Host>();
        started = fresh->start();
        return fresh;
    }
    std::vector<std::string> serverVariables() const override { return {"DISPLAY"}; }
    bool relayTo(Relay& relay, bool silent, std::string& value) override {
        // The display's own socket; the relay on a TCP port, which names display port - 6000.
        const char* display = std::getenv("DISPLAY");
        int port = 0;
        // Accepts a local display such as ":99", whose socket path can be built from its number.
        // Ports up to 6000 are refused, as the display number is the port less 6000.
        if (display == nullptr || display[0] != ':' || !relay.listenTcp(port) || port <= 6000) {
            return false;
        }
        // Drops the screen part: ":99.0" gives "99".
        const std::string number = std::string(display + 1).substr(0, std::strcspn(display + 1, "."));
        value = "127.0.0.1:" + std::to_string(port - 6000);
        return relay.start(silent ? "" : "/tmp/.X11-unix/X" + number);
    }

private:
    static std::string display() {
        const char* name = std::getenv("DISPLAY");
        return name != nullptr ? name : "";
    }
    // Decimal, as xdotool prints window ids, so the two can be compared as text.
    std::string xid(WindowId id) const { return std::to_string(x11->nativeWindow(id)); }
    static std::string tool() {
        const char* path = std::getenv("VELMAR_X_CLOSE_REQUEST");
        return path != nullptr ? path : "x_close_request";
    }
    std::unique_ptr<host::x11::X11Host> x11;
    ::Display* watcher = nullptr;
    std::map<WindowId, uint32_t> colours;
    std::set<WindowId> resized;    // given a size from outside
    std::map<WindowId, Seen> own;  // before that
};

}  // namespace

std::unique_ptr<Driver> makeX11Driver() { return std::make_unique<X11Driver>(); }

}  // namespace velmar::conformance
