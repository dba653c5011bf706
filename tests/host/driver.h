// What the conformance table needs of each host: a driver that starts the host,
// acts on it from outside as a user, another client or the system would, and
// reads what a user would see. One driver per file (scripted, X11, Wayland);
// the rows in conformance_table.cpp read the host's own capability flags, and a
// driver says only what it cannot observe or cannot do from outside.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/relay.h"

namespace velmar::conformance {

using host::DisplayMode;
using host::Host;
using host::KeyEvent;
using host::WindowId;

// A key as a user presses it (an X keysym, as xdotool names it) and what every
// host owes for it: its Windows virtual-key code, set-1 scan code and whether
// the scan code has the extended prefix.
struct Key {
    const char* keysym;
    uint32_t virtualKey;
    uint32_t scanCode;
    bool extended;
};

// Every key of a standard keyboard but Shift and Control (which xdotool presses
// and lets go of around other keys on its own) and the two Alt keys.
const std::vector<Key>& keyboard();
// The key of that keysym, in keyboard() or Alt_L or Alt_R.
Key key(const std::string& keysym);

// A key pressed and let go, with `modifier` (an Alt key) held around it when
// set; the modifier is let go first, as xdotool does.
struct Stroke {
    Key key;
    std::optional<Key> modifier;
};

// The lines a host owes for `strokes`, as Recorder writes them.
std::vector<std::string> linesOf(const std::vector<Stroke>& strokes);
// "down VK SCAN[ ext][ alt][ repeat]" or "up VK SCAN[ ext][ alt]", VK in decimal
// and the scan code in hexadecimal.
std::string keyLine(bool down, uint32_t virtualKey, uint32_t scanCode, bool extended, bool alt, bool repeat);

// What the host reported, one line each: key lines, "close", "destroyed",
// "terminate"; and the window of each key line.
struct Recorder final : host::EventSink {
    void keyDown(const KeyEvent& e) override;
    void keyUp(const KeyEvent& e) override;
    void closeRequested(WindowId) override { lines.push_back("close"); }
    void windowDestroyed(WindowId) override { lines.push_back("destroyed"); }
    void terminationRequested() override { lines.push_back("terminate"); }
    std::vector<std::string> lines;
    std::vector<WindowId> keyWindows;
};

struct Seen {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    std::optional<bool> focused;  // none where the driver cannot see the keyboard focus
};

// The modes of display 0 a driver finds or puts there before the host starts:
// the current one and, where the host switches modes, two of another size, the
// faster listed after the slower.
struct Modes {
    DisplayMode current, slower, faster;
};

// Which of `modes` has this size and refresh (in millihertz), by its name, or
// the size and refresh.
std::string modeName(const Modes& modes, uint32_t width, uint32_t height, uint64_t millihertz);

// "(r,g,b)"
std::string colourName(uint32_t rgba);

enum class Dismissal { Return, Escape, ClickOnOk, CloseRequest, Termination };
const char* nameOf(Dismissal how);

class Driver {
public:
    virtual ~Driver() = default;
    // The host's name, as its messages begin: "X11", "Wayland", "scripted".
    virtual std::string name() const = 0;
    virtual Host& host() = 0;
    virtual bool start(Modes& modes, std::string& why) = 0;

    // Input. False from canType where no user can type or point (a compositor with
    // no seat); the rows on keys, clicks and the cursor then do not run.
    virtual bool canType() const { return true; }
    // False for a key the test compositor or server keeps for itself.
    virtual bool typable(const Key&) const { return true; }
    virtual void type(const std::vector<Stroke>& strokes) = 0;
    // Keys typed into `window`, which the program has not given the focus (a user
    // points at it, or clicks it, where the server gives keys so).
    virtual void typeInto(WindowId window, const std::vector<Stroke>& strokes) = 0;
    // A key held for as long as a user holds it to repeat (about a second), then let go.
    virtual void holdAndRelease(const Key& key) = 0;
    // A key pressed, the focus taken by a window of another client, the key let
    // go there, and the focus given back to `window` by the user.
    virtual void pressThenFocusElsewhere(WindowId window, const Key& key) = 0;
    virtual void requestClose(WindowId id) = 0;
    virtual void destroyFromOutside(WindowId id) = 0;
    // SIGTERM to the process, or the scripted host's stand-in for it.
    virtual void terminate() = 0;

    // What is seen. The fixture says which colour each window was last given,
    // for drivers of displays that name no windows.
    virtual void willShow(WindowId, uint32_t /*rgba*/) {}
    // And the title each window was made with.
    virtual void titled(WindowId, const std::string& /*title*/) {}
    virtual Seen seen(WindowId id) = 0;
    virtual bool cursorHiddenOver(WindowId id) = 0;
    // The one colour the window shows, as "(r,g,b)", or "" for several.
    virtual std::string colourShown(WindowId id) = 0;
    // The colour of the window's pixel (x, y), as "(r,g,b)".
    virtual std::string pixelShown(WindowId id, int x, int y) = 0;
    // Which of start's modes display 0 shows, as another client sees it.
    virtual std::string modeShown() = 0;
    // Display 0's refresh as the server or compositor states it; false for none.
    virtual bool refreshStated(uint64_t& numerator, uint64_t& denominator) = 0;

    // Arranges for the next box captioned `caption` to be dismissed `how`; a box
    // that stays is then dismissed with Return, and said so.
    virtual void dismissNextBox(const std::string& caption, Dismissal how) = 0;
    virtual bool boxWasShown() = 0;
    virtual bool boxStayed() = 0;

    // Refreshes since `beginPacing`: counted on the virtual clock, or the stated
    // rate's periods that passed on the real one, to the nearest whole number.
    virtual void beginPacing() = 0;
    virtual int64_t refreshesSince() = 0;
    virtual bool exactClock() const = 0;

    // What the window system was told and does beyond what a user sees. Each is
    // false with the reason where the driver cannot see or do it here.
    // The sizes the window system was told the window may take.
    struct SizeRange {
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
        bool operator==(const SizeRange&) const = default;
    };
    virtual bool sizeTold(WindowId, SizeRange&, std::string& why) {
        why = "no window system here to tell";
        return false;
    }
    // A configure with a size, as a shell sends one when it maximizes a window or
    // makes it full screen; `outline` then says where the whole window is (its
    // margins too).
    enum class Configure { Maximized, Fullscreen, SizeOnly };
    virtual bool configure(WindowId, int /*width*/, int /*height*/, Configure, std::string& why) {
        why = "no window system here to configure a size";
        return false;
    }
    virtual Seen outline(WindowId id) { return seen(id); }
    // The variable a launcher hands a program its launch in ("" for none), and
    // what the window system saw of launch `id` for each of a fresh host's
    // `windows`: one word for each use of it (the window naming it, handing it
    // on, ending it), and `owed` the words a launch owes there. False where the
    // uses cannot be seen.
    virtual std::string launchVariable() const { return ""; }
    virtual void listenForLaunch() {}
    virtual bool launchSeen(const std::vector<WindowId>&, Host&, const std::string& /*id*/,
                            std::vector<std::vector<std::string>>&, std::vector<std::string>& /*owed*/,
                            std::string& why) {
        why = "no launcher here";
        return false;
    }

    // Shows an owner (`showOwner`) and a box over it (`showBox`) with the server
    // made late to show the owner, as a compositor that places a window late is;
    // `after` says whether the box was made only once the owner had been shown.
    virtual bool boxMadeAfterOwnerShown(const std::string& /*ownerTitle*/, const std::string& /*caption*/,
                                        const std::function<void()>& /*showOwner*/,
                                        const std::function<void()>& /*showBox*/, bool& /*after*/, std::string& why) {
        why = "no server here to make late";
        return false;
    }

    // The connection. A fresh host of the driver's kind, started in the
    // environment as it is then, with `started` its start's result; null where the
    // host has no server to connect to.
    virtual std::unique_ptr<Host> freshHost(bool& started) {
        started = false;
        return nullptr;
    }
    // The variables that name the host's server.
    virtual std::vector<std::string> serverVariables() const { return {}; }
    // Makes `relay` listen where a fresh host can be pointed (`value`, for the
    // first of serverVariables) and pass its connection on to the server, or,
    // silent, never answer. False where the host has no server.
    virtual bool relayTo(Relay& relay, bool silent, std::string& value) {
        (void)relay;
        (void)silent;
        (void)value;
        return false;
    }

    // Pumps until `done` holds or the driver's patience ends.
    bool pumpUntil(Recorder& sink, const std::function<bool()>& done);
    bool pumpUntil(Host& other, Recorder& sink, const std::function<bool()>& done);

protected:
    virtual int patience() const = 0;
    virtual void idle() = 0;
    // What `h` reports, into `sink`; also what a driver took in meanwhile.
    virtual void pumpInto(Host& h, Recorder& sink) { h.pumpEvents(sink); }
};

// What the drivers of real hosts share: a box seen from outside leaves a marker
// file, refreshes are counted on the real clock at the stated rate, and keys are
// typed on an X display.
class RealDriver : public Driver {
public:
    bool boxWasShown() override { return takeMarker("shown"); }
    bool boxStayed() override;
    void beginPacing() override { began = std::chrono::steady_clock::now(); }
    int64_t refreshesSince() override;
    bool exactClock() const override { return false; }

protected:
    int patience() const override { return 400; }  // 5 ms apart: two seconds
    void idle() override;
    // Keys typed on the X display `display` (XTest), as a keyboard types them:
    // each stroke's modifier let go first. `pressKeys` waits `heldMs` before each
    // release.
    static void typeOn(const std::string& display, const std::vector<Stroke>& strokes);
    static void pressKeys(const std::string& display, const std::vector<std::pair<Key, bool>>& presses, int heldMs);
    // The path of a marker a box watcher touches ("shown", "stayed"), removed first.
    std::string freshMarker(const std::string& what);
    bool takeMarker(const std::string& what);
    // The watcher's shell commands for dismissing a box `how`: `display` is the
    // X display to act on, `find` a command that waits for the box and sets
    // X, Y, WIDTH, HEIGHT (on that display) and, where it can, BOX (an X window).
    std::string boxWatcher(const std::string& display, const std::string& find, Dismissal how);

private:
    std::chrono::steady_clock::time_point began;
};

// "300x200 to 300x200", as a failing row shows it.
void PrintTo(const Driver::SizeRange& range, std::ostream* out);

std::unique_ptr<Driver> makeScriptedDriver();
std::unique_ptr<Driver> makeX11Driver();
std::unique_ptr<Driver> makeWaylandDriver();

}  // namespace velmar::conformance
