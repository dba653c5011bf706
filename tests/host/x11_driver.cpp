// The X11 host's driver, on the Xvfb display with_xvfb.sh gives: keys through
// xdotool, windows read with xwininfo and xwd, modes with xrandr, the cursor
// through XFixes, a close request and a destruction from tests/support's
// x_close_request.
#include <csignal>
#include <cstdlib>

#include "host/driver.h"
#include "host/x11/x11_host.h"
#include "support/run_command.h"

// Last: Xlib's macros (None, Bool) would rewrite the names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace velmar::conformance {
namespace {

using velmar::testing::run;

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
        x11 = std::make_unique<host::x11::X11Host>();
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
    std::unique_ptr<host::x11::X11Host> x11;
    ::Display* watcher = nullptr;
};

}  // namespace

std::unique_ptr<Driver> makeX11Driver() { return std::make_unique<X11Driver>(); }

}  // namespace velmar::conformance
