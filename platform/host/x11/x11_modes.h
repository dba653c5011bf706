// The displays of an X screen as RandR describes them: one per monitor, the
// primary first, each with its output's modes at their exact rational rates.
// Reads on the X11 host's connection, whose events tell it of changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/shared/display_bounds.h"

struct _XDisplay;

namespace velmar::host::x11 {

// A mode line's exact rate, dot clock / (htotal x vtotal), doubled for an
// interlaced mode and halved for a double-scanned one, in lowest terms. 0 / 1
// for a mode with no timings; a fraction too big for 32 bits is scaled down.
void modeLineRate(uint64_t dotClock, uint32_t hTotal, uint32_t vTotal, uint64_t flags, uint32_t& numerator,
                  uint32_t& denominator);

class X11Modes {
public:
    X11Modes() = default;
    ~X11Modes();
    X11Modes(const X11Modes&) = delete;
    X11Modes& operator=(const X11Modes&) = delete;

    // Reads the displays of `screen` on `display` (which it does not own) and asks
    // for notice of changes; false (and closed) with no RandR 1.5 or no monitor.
    bool open(_XDisplay* display, int screen);
    void close();
    bool isOpen() const { return connection != nullptr; }
    // The first RandR event number, for the host's event loop.
    int firstEvent() const { return eventBase; }
    // Whether an event of `responseType` (the wire's, sent flag cleared) is one of RandR's.
    bool notices(int responseType) const {
        return connection != nullptr && responseType >= eventBase && responseType <= eventBase + 1;
    }
    // Takes note of an event of `responseType` if it is one of RandR's; true when it was.
    bool note(int responseType);

    // Re-reads the displays if the server reported a change (an event noted)
    // since the last read; true when it did.
    bool refreshIfChanged();
    const std::vector<Display>& displays() const { return list; }

    // Switches the primary display's output to the mode of `mode`'s size (and
    // rate, when it names one; else the fastest of that size), keeping what it
    // showed before for restoreMode. False, with `error`, where no such mode exists
    // or the server refuses; the displays are read again on success.
    bool setMode(const DisplayMode& mode, std::string& error);
    // Puts the output back as setMode found it; nothing when setMode never changed it.
    void restoreMode();
    bool modeChanged() const { return saved.crtc != 0; }
    // Where each display of displays() lies, in the same order.
    const std::vector<shared::DisplayBounds>& bounds() const { return places; }

private:
    bool read();

    // A CRTC as it was before setMode changed it.
    struct SavedCrtc {
        unsigned long crtc = 0;
        unsigned long mode = 0;
        int x = 0, y = 0;
        unsigned short rotation = 0;
        std::vector<unsigned long> outputs;
    };

    _XDisplay* connection = nullptr;
    bool changed = false;
    SavedCrtc saved;
    int screenNumber = 0;
    int eventBase = 0;
    std::vector<Display> list;
    std::vector<shared::DisplayBounds> places;
};

}  // namespace velmar::host::x11
