// The displays of the X screen that DISPLAY names, as RandR describes them: one
// per monitor, the primary first, each with its output's modes at their exact
// rational rates. Keeps an X connection of its own to hear of changes. Used by
// the SDL host on X11; elsewhere it stays closed and the host asks SDL.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.h"

struct _XDisplay;

namespace velmar::host::sdl {

// A mode line's exact rate, dot clock / (htotal x vtotal), doubled for an
// interlaced mode and halved for a double-scanned one, in lowest terms. 0 / 1
// for a mode with no timings; a fraction too big for 32 bits is scaled down.
void modeLineRate(uint64_t dotClock, uint32_t hTotal, uint32_t vTotal, uint64_t flags, uint32_t& numerator,
                  uint32_t& denominator);

struct DisplayBounds {
    int x = 0, y = 0, width = 0, height = 0;  // in the screen's root coordinates
};

class X11Modes {
public:
    X11Modes() = default;
    ~X11Modes();
    X11Modes(const X11Modes&) = delete;
    X11Modes& operator=(const X11Modes&) = delete;

    // Connects and reads the displays; false (and closed) with no X server, no
    // RandR 1.5 or no monitor.
    bool open();
    void close();
    bool isOpen() const { return connection != nullptr; }
    // The X screen DISPLAY names.
    int screen() const { return screenNumber; }
    // The connection, for a short query on the same screen; null when closed or lost.
    _XDisplay* sharedConnection() const { return lost ? nullptr : connection; }

    // Re-reads the displays if the server reported a change since the last read;
    // true when it did. Never blocks.
    bool refreshIfChanged();
    const std::vector<Display>& displays() const { return list; }
    // Where each display of displays() lies, in the same order.
    const std::vector<DisplayBounds>& bounds() const { return places; }

private:
    bool read();

    _XDisplay* connection = nullptr;
    bool lost = false;  // the server went away: the connection is no longer read
    int screenNumber = 0;
    int eventBase = 0;
    std::vector<Display> list;
    std::vector<DisplayBounds> places;
};

}  // namespace velmar::host::sdl
