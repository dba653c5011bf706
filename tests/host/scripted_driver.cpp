// The scripted host's driver: its script is the user and the system, its record
// what a user would see, its refresh counter a virtual clock.
#include "host/driver.h"
#include "host/scripted/scripted_host.h"

namespace velmar::conformance {
namespace {

constexpr uint32_t kMenu = 0x12;

class ScriptedDriver final : public Driver {
public:
    Host& host() override { return scripted; }
    bool start(Modes& modes, std::string&) override {
        host::Display display;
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
    host::ScriptedHost scripted;
    Modes modes;
    uint64_t pacingFrom = 0;
};

}  // namespace

std::unique_ptr<Driver> makeScriptedDriver() { return std::make_unique<ScriptedDriver>(); }

}  // namespace velmar::conformance
