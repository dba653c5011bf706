// What the conformance table needs of each host: a driver that starts the host,
// acts on it from outside as a user, another client or the system would, and
// reads what a user would see. One driver per file (scripted, X11, Wayland);
// the rows in conformance_table.cpp read the host's own capability flags, and a
// driver says only what it cannot observe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace velmar::conformance {

using host::DisplayMode;
using host::Host;
using host::KeyEvent;
using host::WindowId;

// What the host reported, one line each: "down VK[ alt][ repeat]", "up VK[ alt]",
// "close", "destroyed", "terminate".
struct Recorder final : host::EventSink {
    void keyDown(const KeyEvent& e) override;
    void keyUp(const KeyEvent& e) override;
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

// Which of `modes` has this size and refresh, by its name, or the size and refresh.
std::string modeName(const Modes& modes, uint32_t width, uint32_t height, uint64_t millihertz);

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
    bool pumpUntil(Recorder& sink, const std::function<bool()>& done);

protected:
    virtual int patience() const = 0;
    virtual void idle() = 0;
};

// What the drivers of real hosts share: a box seen from outside leaves a marker
// file, refreshes are counted on the real clock at display 0's rate, and keys are
// typed with xdotool.
class RealDriver : public Driver {
public:
    bool boxWasShown(const std::string&) override;
    void beginPacing() override { began = std::chrono::steady_clock::now(); }
    int64_t refreshesSince() override;
    bool exactClock() const override { return false; }

protected:
    int patience() const override { return 400; }  // 5 ms apart: two seconds
    void idle() override;
    // xdotool's arguments that type `strokes`.
    static std::string keyCommand(const std::vector<Stroke>& strokes);
    // A fresh marker's path, for a watcher that touches it when the box shows.
    const std::string& freshMarker();

private:
    std::string marker;
    std::chrono::steady_clock::time_point began;
};

std::unique_ptr<Driver> makeScriptedDriver();
std::unique_ptr<Driver> makeX11Driver();
std::unique_ptr<Driver> makeWaylandDriver();

}  // namespace velmar::conformance
