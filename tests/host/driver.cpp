// What every driver shares, and what the drivers of real hosts share.
#include "host/driver.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

namespace velmar::conformance {

void Recorder::keyDown(const KeyEvent& e) {
    lines.push_back("down " + std::to_string(e.virtualKey) + (e.altDown ? " alt" : "") + (e.repeat ? " repeat" : ""));
}

void Recorder::keyUp(const KeyEvent& e) {
    lines.push_back("up " + std::to_string(e.virtualKey) + (e.altDown ? " alt" : ""));
}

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

bool Driver::pumpUntil(Recorder& sink, const std::function<bool()>& done) {
    for (int i = 0; i < patience(); ++i) {
        host().pumpEvents(sink);
        if (done()) {
            return true;
        }
        idle();
    }
    return false;
}

bool RealDriver::boxWasShown(const std::string&) {
    bool shown = access(marker.c_str(), F_OK) == 0;
    std::remove(marker.c_str());
    return shown;
}

int64_t RealDriver::refreshesSince() {
    auto elapsed = std::chrono::steady_clock::now() - began;
    const DisplayMode m = host().displays().front().current;
    // A mode with no rate (Xvfb's own): the hosts' 60 Hz then.
    double hz = m.refreshNumerator != 0 ? double(m.refreshNumerator) / m.refreshDenominator : 60.0;
    return static_cast<int64_t>(std::chrono::duration<double>(elapsed).count() * hz);
}

void RealDriver::idle() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

std::string RealDriver::keyCommand(const std::vector<Stroke>& strokes) {
    std::string command = "key --delay 2";
    for (const Stroke& s : strokes) {
        command += std::string(" ") + (s.alt ? "alt+" : "") + s.keysym;
    }
    return command;
}

const std::string& RealDriver::freshMarker() {
    marker = "/tmp/velmar-conformance-box-" + std::to_string(getpid());
    std::remove(marker.c_str());
    return marker;
}

}  // namespace velmar::conformance
