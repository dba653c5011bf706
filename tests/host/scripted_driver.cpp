// The scripted host's driver: its script is the user and the system, its record
// what a user would see, its refresh counter a virtual clock. It has no server:
// the rows on the connection are not its.
#include "host/driver.h"
#include "host/scripted/scripted_host.h"

namespace velmar::conformance {
namespace {

// Drives a scripted host by queueing input and system events on it, then answers questions about
// the outcome from what it recorded. Events are stamped with now(), the number of frames presented
// so far, so script time advances with frames and not with real time. start() has to run before
// the mode queries, which read the display it sets up. Two small counters, for boxes and for
// refreshes, remember where the previous question left off.
class ScriptedDriver final : public Driver {
public:
    std::string name() const override { return "scripted"; }
    Host& host() override { return scripted; }
    bool start(Modes& modes, std::string&) override {
        host::Display display;
        // The current refresh is a fraction, 60000/1001 or about 59.94 Hz, so it stays distinct
        // from the slower mode's exact 60 Hz.
        modes.current = display.current = {1280, 1024, 32, 60000, 1001};
        modes.slower = {1024, 768, 32, 60, 1};
        modes.faster = {1024, 768, 32, 75, 1};
        display.modes = {modes.slower, modes.faster, display.current};
        scripted.setDisplays({display});
        // The parameter hides the member of the same name; the copy is what modeShown() later
        // matches against.
        this->modes = modes;
        return true;
    }
    void type(const std::vector<Stroke>& strokes) override { typeInto(0, strokes); }
    void typeInto(WindowId window, const std::vector<Stroke>& strokes) override {
        for (const Stroke& s : strokes) {
            if (s.modifier) {
                // The modifier goes up before the key does, so the key's down event carries
                // altDown true and its up event carries it false.
                press(window, *s.modifier, true, true);
                press(window, s.key, true, true);
                press(window, *s.modifier, false, false);
            } else {
                press(window, s.key, true, s.key.virtualKey == 0x12);  // an Alt key is held once down
            }
            press(window, s.key, false, false);
        }
    }
    void holdAndRelease(const Key& key) override {
        press(0, key, true, false);
        // Three repeats follow the first press, so the host gets four downs and one up for a
        // single hold.
        for (int i = 0; i < 3; ++i) {
            press(0, key, true, false, true);
        }
        press(0, key, false, false);
    }
    void pressThenFocusElsewhere(WindowId window, const Key& key) override {
        // Nothing here presents a frame between the calls, so all four events carry the same stamp
        // and only the order of the calls sets the key's release after the loss of focus.
        press(0, key, true, false);
        scripted.focusAwayAt(now());
        press(0, key, false, false);
        scripted.focusBackAt(now(), window);
    }
    void requestClose(WindowId) override { scripted.closeAt(now()); }
    void destroyFromOutside(WindowId) override { scripted.windowDestroyedAt(now()); }
    void terminate() override { scripted.terminateAt(now()); }
    Seen seen(WindowId id) override {
        Seen s;
        // An unknown or destroyed window leaves the default Seen.
        if (const auto* w = scripted.window(id); w != nullptr && w->alive) {
            s = {w->x, w->y, w->width, w->height, w->visible, scripted.focusedWindow() == id};
        }
        return s;
    }
    bool cursorHiddenOver(WindowId) override { return !scripted.cursorVisible(); }
    std::string colourShown(WindowId id) override {
        const auto* frame = lastFrameOf(id);
        // Only a frame of one uniform colour has an answer; a window with a mixed frame, or with
        // none yet, gives an empty string.
        return frame != nullptr && frame->uniform ? colourName(frame->rgba) : "";
    }
    std::string pixelShown(WindowId id, int x, int y) override {
        const auto& frames = scripted.frames();
        if (frames.empty() || frames.back().window != id) {
            return "";  // the record keeps the pixels of the last frame only
        }
        return colourName(scripted.lastFramePixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
    }
    std::string modeShown() override {
        const DisplayMode m = scripted.displays().front().current;
        // The rate is passed in thousandths of a hertz, multiplied before dividing to keep the
        // fraction: 60000 * 1000 / 1001 gives 59940, while 60/1 gives 60000. The 64-bit type keeps
        // the product from overflowing.
        return modeName(modes, m.width, m.height, uint64_t{m.refreshNumerator} * 1000 / m.refreshDenominator);
    }
    bool refreshStated(uint64_t& numerator, uint64_t& denominator) override {
        const DisplayMode m = scripted.displays().front().current;  // the record is the display
        numerator = m.refreshNumerator;
        denominator = m.refreshDenominator;
        return true;
    }
    void dismissNextBox(const std::string&, Dismissal how) override {
        // Only a termination needs an event in the script; for any other dismissal nothing is
        // queued.
        if (how == Dismissal::Termination) {
            scripted.terminateAt(now());
        }
    }
    bool boxWasShown() override {
        // Compares the record's length with its length at the previous call, so a box is reported
        // once: after two new boxes the first call returns true and the next false.
        const bool shown = scripted.boxes().size() > boxesSeen;
        boxesSeen = scripted.boxes().size();
        return shown;
    }
    bool boxStayed() override { return false; }
    void beginPacing() override { pacingFrom = scripted.refreshCounter(); }
    int64_t refreshesSince() override { return static_cast<int64_t>(scripted.refreshCounter() - pacingFrom); }
    bool exactClock() const override { return true; }

protected:
    int patience() const override { return 1; }
    void idle() override {}

private:
    // An event stamped here belongs to the present frame count: after three frames, it is 3.
    uint64_t now() const { return scripted.frames().size(); }
    // `alt` is what the event claims about the Alt key, given by the caller and not worked out
    // from earlier presses.
    void press(WindowId window, const Key& key, bool down, bool alt, bool repeat = false) {
        KeyEvent e;
        e.window = window;
        e.virtualKey = key.virtualKey;
        e.scanCode = key.scanCode;
        e.extended = key.extended;
        e.altDown = alt;
        e.repeat = repeat;
        scripted.keyAt(now(), e, down);
    }
    // Searches from the newest frame back, so frames of other windows presented later do not hide
    // this one's. Returns null if the window has presented none; the pointer refers into the
    // host's own record.
    const host::ScriptedHost::PresentedFrame* lastFrameOf(WindowId id) const {
        const auto& frames = scripted.frames();
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
            if (it->window == id) {
                return &*it;
            }
        }
        return nullptr;
    }
    host::ScriptedHost scripted;
    Modes modes;
    // The counter's value when pacing began; refreshesSince() subtracts it, so the count need not
    // start at zero.
    uint64_t pacingFrom = 0;
    size_t boxesSeen = 0;
};

}  // namespace

std::unique_ptr<Driver> makeScriptedDriver() { return std::make_unique<ScriptedDriver>(); }

}  // namespace velmar::conformance
