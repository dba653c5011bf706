// What every driver shares: the key table, the recorder, the pump; and what the
// drivers of real hosts share.
#include "host/driver.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <thread>

// Last: Xlib's macros (None, Bool) would rewrite the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace velmar::conformance {

// Builds the key table and the expected event lines that hosts are measured against, records what
// a host reports in the same form, and pumps a host until a condition holds. Expected and reported
// key lines both go through keyLine, so comparing strings is enough. For real hosts it also types
// keys through XTest and writes the shell commands that dismiss a message box. That watcher runs
// in a shell of its own and answers through marker files: boxWatcher clears them, the shell
// touches them, and takeMarker and boxStayed read and remove them, so boxWatcher must come first.
const std::vector<Key>& keyboard() {
    // Built once, on the first call; the returned reference stays good until the program ends.
    static const std::vector<Key> keys = [] {
        std::vector<Key> all = {
            {"Escape", 0x1B, 0x01, false},
            {"Return", 0x0D, 0x1C, false},
            {"Tab", 0x09, 0x0F, false},
            {"BackSpace", 0x08, 0x0E, false},
            {"space", 0x20, 0x39, false},
            {"Left", 0x25, 0x4B, true},
            {"Up", 0x26, 0x48, true},
            {"Right", 0x27, 0x4D, true},
            {"Down", 0x28, 0x50, true},
            {"Home", 0x24, 0x47, true},
            {"End", 0x23, 0x4F, true},
            {"Prior", 0x21, 0x49, true},
            {"Next", 0x22, 0x51, true},
            {"Insert", 0x2D, 0x52, true},
            {"Delete", 0x2E, 0x53, true},
            {"minus", 0xBD, 0x0C, false},
            {"equal", 0xBB, 0x0D, false},
            {"bracketleft", 0xDB, 0x1A, false},
            {"bracketright", 0xDD, 0x1B, false},
            {"backslash", 0xDC, 0x2B, false},
            {"semicolon", 0xBA, 0x27, false},
            {"apostrophe", 0xDE, 0x28, false},
            {"grave", 0xC0, 0x29, false},
            {"comma", 0xBC, 0x33, false},
            {"period", 0xBE, 0x34, false},
            {"slash", 0xBF, 0x35, false},
            {"KP_Add", 0x6B, 0x4E, false},
            {"KP_Subtract", 0x6D, 0x4A, false},
            {"KP_Multiply", 0x6A, 0x37, false},
            {"KP_Divide", 0x6F, 0x35, true},
            {"KP_Enter", 0x0D, 0x1C, true},
            {"Pause", 0x13, 0x45, false},
            {"Print", 0x2C, 0x37, true},
            {"Scroll_Lock", 0x91, 0x46, false},
            {"Menu", 0x5D, 0x5D, true},
            {"Super_L", 0x5B, 0x5B, true},
        };
        // Letters by their scan codes, row by row of the keyboard.
        static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
        static const uint32_t rowStarts[] = {0x10, 0x1E, 0x2C};
        // Static because Key keeps only the pointer: names local to the lambda would dangle once
        // the table is built.
        static const char letters[26][2] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                            "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
        for (int r = 0; r < 3; ++r) {
            for (int i = 0; rows[r][i] != 0; ++i) {
                const char c = rows[r][i];
                // The virtual-key code is the capital's character code, and the scan code counts
                // along the row. For 'e', third in the first row, that gives 0x45 and 0x10 + 2 =
                // 0x12.
                all.push_back({letters[c - 'a'], static_cast<uint32_t>(c - 'a' + 'A'), rowStarts[r] + i, false});
            }
        }
        static const char digits[10][2] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
        for (uint32_t d = 1; d <= 10; ++d) {  // 1 to 9, then 0
            // '1' gets scan code 0x02; d = 10 wraps round to '0' (0x30) but keeps its place after
            // 9, at 0x0B.
            all.push_back({digits[d % 10], '0' + d % 10, 0x01 + d, false});
        }
        static const char functions[12][4] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                              "F7", "F8", "F9", "F10", "F11", "F12"};
        for (uint32_t f = 0; f < 12; ++f) {
            // The scan codes run on only as far as F10 (f = 9, 0x44); F11 starts again at 0x57 and
            // F12 gets 0x58.
            all.push_back({functions[f], 0x70 + f, f < 10 ? 0x3B + f : 0x57 + (f - 10), false});
        }
        return all;
    }();
    return keys;
}

// Tries the Alt keys first, since keyboard() leaves them out; they differ only in name and
// extended flag. The match is exact, case included, and an unknown keysym gives an empty name and
// zeros, not an error.
Key key(const std::string& keysym) {
    if (keysym == "Alt_L") {
        return {"Alt_L", 0x12, 0x38, false};
    }
    if (keysym == "Alt_R") {
        return {"Alt_R", 0x12, 0x38, true};
    }
    for (const Key& k : keyboard()) {
        if (keysym == k.keysym) {
            return k;
        }
    }
    return {"", 0, 0, false};
}

// Left Alt pressed gives "down 18 0x38 alt". The order and spacing of the words matter, since
// whole lines are compared.
std::string keyLine(bool down, uint32_t virtualKey, uint32_t scanCode, bool extended, bool alt, bool repeat) {
    char scan[16];
    std::snprintf(scan, sizeof scan, "0x%02X", scanCode);
    return std::string(down ? "down " : "up ") + std::to_string(virtualKey) + " " + scan + (extended ? " ext" : "") +
           (alt ? " alt" : "") + (repeat ? " repeat" : "");
}

std::vector<std::string> linesOf(const std::vector<Stroke>& strokes) {
    std::vector<std::string> lines;
    for (const Stroke& s : strokes) {
        const Key& k = s.key;
        // Alt_L held around b gives "down 18 0x38 alt", "down 66 0x30 alt", "up 18 0x38", "up 66
        // 0x30". Alt goes up first, so neither release says alt. typeOn sends its presses in this
        // same order; change both together.
        if (s.modifier) {
            const Key& m = *s.modifier;
            lines.push_back(keyLine(true, m.virtualKey, m.scanCode, m.extended, true, false));
            lines.push_back(keyLine(true, k.virtualKey, k.scanCode, k.extended, true, false));
            lines.push_back(keyLine(false, m.virtualKey, m.scanCode, m.extended, false, false));
        } else {
            // An Alt key is held once it is down.
            lines.push_back(keyLine(true, k.virtualKey, k.scanCode, k.extended, k.virtualKey == 0x12, false));
        }
        lines.push_back(keyLine(false, k.virtualKey, k.scanCode, k.extended, false, false));
    }
    return lines;
}

void Recorder::keyDown(const KeyEvent& e) {
    lines.push_back(keyLine(true, e.virtualKey, e.scanCode, e.extended, e.altDown, e.repeat));
    // Grows with key lines only. Once a "close" or another such line is in `lines`, the two
    // vectors no longer share indices.
    keyWindows.push_back(e.window);
}

void Recorder::keyUp(const KeyEvent& e) {
    // A release never says repeat, whatever the event holds.
    lines.push_back(keyLine(false, e.virtualKey, e.scanCode, e.extended, e.altDown, false));
    keyWindows.push_back(e.window);
}

std::string modeName(const Modes& modes, uint32_t width, uint32_t height, uint64_t millihertz) {
    // Widened to 64 bits before the multiplication, and cut down to whole millihertz: 60000/1001
    // gives 59940. A zero denominator counts as no rate, 0, and is not divided by.
    auto mhz = [](const DisplayMode& m) {
        return m.refreshDenominator == 0 ? 0 : uint64_t{m.refreshNumerator} * 1000 / m.refreshDenominator;
    };
    // The first match wins, so a mode equal to the current one is called "current".
    for (auto [name, m] :
         {std::pair{"current", &modes.current}, {"slower", &modes.slower}, {"faster", &modes.faster}}) {
        if (m->width == width && m->height == height && mhz(*m) == millihertz) {
            return name;
        }
    }
    return std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(millihertz) + "mHz";
}

std::string colourName(uint32_t rgba) {
    // Reads the bytes in memory order, red first, so the result does not hang on how the machine
    // orders a uint32_t. The fourth byte is left out.
    const auto* b = reinterpret_cast<const uint8_t*>(&rgba);
    return "(" + std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]) + ")";
}

const char* nameOf(Dismissal how) {
    switch (how) {
        case Dismissal::Return: return "Return";
        case Dismissal::Escape: return "Escape";
        case Dismissal::ClickOnOk: return "a click on OK";
        case Dismissal::CloseRequest: return "a close request";
        case Dismissal::Termination: return "SIGTERM";
    }
    return "";
}

// GoogleTest finds this through the argument's namespace, so it has to stay in the one that holds
// Driver.
void PrintTo(const Driver::SizeRange& range, std::ostream* out) {
    *out << range.minWidth << "x" << range.minHeight << " to " << range.maxWidth << "x" << range.maxHeight;
}

// Pumps the driver's own host; the overload below takes another one, such as a fresh host, with
// the same patience.
bool Driver::pumpUntil(Recorder& sink, const std::function<bool()>& done) { return pumpUntil(host(), sink, done); }

bool Driver::pumpUntil(Host& other, Recorder& sink, const std::function<bool()>& done) {
    for (int i = 0; i < patience(); ++i) {
        // Pumped before `done` is asked, so events already waiting count even where patience() is
        // 1, and `done` sees what this round put into the sink.
        pumpInto(other, sink);
        if (done()) {
            return true;
        }
        idle();
    }
    return false;
}

int64_t RealDriver::refreshesSince() {
    auto elapsed = std::chrono::steady_clock::now() - began;
    // These values stand if refreshStated returns false without setting them.
    uint64_t numerator = 0, denominator = 1;
    // A mode with no rate (Xvfb's own): the hosts' 60 Hz then.
    const double hz = refreshStated(numerator, denominator) && numerator != 0 ? double(numerator) / denominator : 60.0;
    // To the nearest: n presents at interval k take between (n - 1) k + 1 and n k
    // periods, and a wake a little early must not count a whole one less.
    return std::llround(std::chrono::duration<double>(elapsed).count() * hz);
}

void RealDriver::idle() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

// Each key by the first key code of its keysym, through XTest; unlike xdotool, a
// modifier keysym (Alt_R) is its own key and brings no other.
void RealDriver::pressKeys(const std::string& display, const std::vector<std::pair<Key, bool>>& presses, int heldMs) {
    ::Display* x = XOpenDisplay(display.c_str());
    // No display means no keys and no error here; the caller notices only by the missing events.
    if (x == nullptr) {
        return;
    }
    for (const auto& [k, down] : presses) {
        const KeyCode code = XKeysymToKeycode(x, XStringToKeysym(k.keysym));
        // The hold comes before each release in the list, so a list with two releases waits twice.
        if (!down && heldMs > 0) {
            XSync(x, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
        }
        XTestFakeKeyEvent(x, code, down ? True : False, 0);
        // Sends the event and waits until the server has handled it, so that the pause below
        // separates events at the server and not just in Xlib's buffer.
        XSync(x, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XCloseDisplay(x);
}

// Flattens the strokes into single presses and releases. With a modifier the order is modifier
// down, key down, modifier up, key up, which linesOf expects.
void RealDriver::typeOn(const std::string& display, const std::vector<Stroke>& strokes) {
    std::vector<std::pair<Key, bool>> presses;
    for (const Stroke& s : strokes) {
        if (s.modifier) {
            presses.insert(presses.end(), {{*s.modifier, true}, {s.key, true}, {*s.modifier, false}});
        } else {
            presses.push_back({s.key, true});
        }
        presses.push_back({s.key, false});
    }
    pressKeys(display, presses, 0);
}

// The process id keeps test processes running side by side apart. Removing the file first stops an
// earlier box's marker from answering for the next one. takeMarker and boxStayed spell out the
// same path, so a change here belongs there too.
std::string RealDriver::freshMarker(const std::string& what) {
    const std::string path = "/tmp/velmar-conformance-box-" + what + "-" + std::to_string(getpid());
    std::remove(path.c_str());
    return path;
}

bool RealDriver::boxStayed() {
    // The watcher's last word comes once the box went, or three seconds after its way was tried.
    const std::string done = "/tmp/velmar-conformance-box-done-" + std::to_string(getpid());
    // Waits at least 20 seconds (4000 times 5 ms) before giving up. A watcher whose `find` fails
    // exits without touching "done", so this then runs its full length.
    for (int i = 0; i < 4000 && access(done.c_str(), F_OK) != 0; ++i) {
        idle();
    }
    // "stayed" is read only after "done", because the shell touches it earlier. Both are used up
    // here, so a second call for the same box would wait the whole time and return false.
    std::remove(done.c_str());
    return takeMarker("stayed");
}

bool RealDriver::takeMarker(const std::string& what) {
    const std::string path = "/tmp/velmar-conformance-box-" + what + "-" + std::to_string(getpid());
    const bool there = access(path.c_str(), F_OK) == 0;
    // Reading uses the marker up: a second call returns false until a watcher touches it again.
    std::remove(path.c_str());
    return there;
}

// Returns the commands without running them. They end in "&", so the caller can go on to open the
// box that they wait for. The shell must already know box_is_there, and close_box for a close
// request, as neither is defined here. The markers are cleared while the string is put together,
// before the shell can touch them.
std::string RealDriver::boxWatcher(const std::string& display, const std::string& find, Dismissal how) {
    std::string act;
    switch (how) {
        case Dismissal::Return: act = "xdotool key Return"; break;
        case Dismissal::Escape: act = "xdotool key Escape"; break;
        case Dismissal::ClickOnOk:
            // OK sits centred, its middle 33 pixels above the box's bottom edge.
            act = "xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 33)); sleep 0.2; xdotool click 1";
            break;
        case Dismissal::CloseRequest: act = "close_box"; break;
        // The id is this test process's own, filled in now; the signal comes from the shell while
        // the box is open.
        case Dismissal::Termination: act = "kill -TERM " + std::to_string(getpid()); break;
    }
    // Found, shown, acted on; where the box is still there three seconds later, Return.
    return "(export DISPLAY=" + display + "; " + find + " || exit; touch " + freshMarker("shown") + "; sleep 0.2; " +
           act + "; for i in $(seq 30); do box_is_there || break; sleep 0.1; done; if box_is_there; then touch " +
           freshMarker("stayed") + "; xdotool key Return; fi; touch " + freshMarker("done") + ") >/dev/null 2>&1 &";
}

}  // namespace velmar::conformance
