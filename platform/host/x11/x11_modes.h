// The displays of an X screen as RandR describes them: one per monitor, the
// primary first, each with its output's modes at their exact rational rates.
// Reads on the X11 host's connection (its queries sent together, their replies
// awaited for bounded times), whose events tell it of changes.
#pragma once

#include <xcb/xcb.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/shared/display_bounds.h"

namespace velmar::host::x11 {

class QueueReader;

// A mode line's flags that bear on its rate.
constexpr uint64_t modeInterlaced = 1u << 4, modeDoubleScan = 1u << 5;

// A mode line's exact rate, dot clock / (htotal x vtotal), doubled for an
// interlaced mode and halved for a double-scanned one, in lowest terms. 0 / 1
// for a mode with no timings; a fraction too big for 32 bits is scaled down.
void modeLineRate(uint64_t dotClock, uint32_t hTotal, uint32_t vTotal, uint64_t flags, uint32_t& numerator,
                  uint32_t& denominator);

class X11Modes {
public:
    X11Modes() = default;
    X11Modes(const X11Modes&) = delete;
    X11Modes& operator=(const X11Modes&) = delete;

    // The start's first half, sent with the host's other requests once RandR's
    // query is answered: the version, the notices of changes, the screen's
    // resources and monitors. `reader` takes the events read while replies are
    // awaited. Nothing where the server has no RandR.
    void ask(xcb_connection_t* connection, xcb_window_t root, uint32_t bitsPerPixel, QueueReader* reader);
    // Once the server has answered the first half: sends the second (the outputs'
    // and CRTCs' states); false (and closed) with no RandR 1.5 or no monitor.
    bool askOutputs();
    // Once the server has answered the second half: the lists; false (and closed) where none.
    bool takeOutputs();
    void close();
    bool isOpen() const { return open; }
    // Whether an event of `responseType` (the wire's, sent flag cleared) is one of RandR's.
    bool notices(int responseType) const { return open && responseType >= eventBase && responseType <= eventBase + 1; }
    // Takes note of an event of `responseType` if it is one of RandR's; true when it was.
    bool note(int responseType);

    // Re-reads the displays if the server reported a change (an event noted)
    // since the last read; true when it did.
    bool refreshIfChanged();
    const std::vector<Display>& displays() const { return list; }

    // Switches the primary display's output to the mode of `mode`'s size (and
    // rate, when it names one; else the one listed last of that size), keeping what it
    // showed before for restoreMode. False, with `error`, where no such mode exists
    // or the server refuses; the displays are read again on success.
    bool setMode(const DisplayMode& mode, std::string& error);
    // Puts the output back as setMode found it; nothing when setMode never changed it.
    void restoreMode();
    bool modeChanged() const { return saved.crtc != 0; }
    // Where each display of displays() lies, in the same order.
    const std::vector<shared::DisplayBounds>& bounds() const { return places; }

    struct ModeLine {
        uint32_t id = 0;
        uint16_t width = 0, height = 0;
        uint32_t dotClock = 0;
        uint16_t hTotal = 0, vTotal = 0;
        uint32_t flags = 0;
    };
    struct Crtc {
        uint32_t id = 0;
        int16_t x = 0, y = 0;
        uint16_t width = 0, height = 0;
        uint32_t mode = 0;
        uint16_t rotation = 0;
        std::vector<uint32_t> outputs;
    };
    struct Output {
        uint32_t id = 0, crtc = 0;
        std::vector<uint32_t> modes;
    };
    struct Monitor {
        bool primary = false;
        int16_t x = 0, y = 0;
        uint16_t width = 0, height = 0;
        std::vector<uint32_t> outputs;
    };

private:
    // The whole read, both halves with a bounded wait after each.
    bool read();
    // The lists from what the last read took; false (and left as they were) with no monitor.
    bool build();
    bool sync();
    // The CRTC showing `monitor`: its first output's, else the one whose area holds
    // the monitor's top left corner; null when none does. `output` is its first output's state.
    const Crtc* crtcOf(const Monitor& monitor, const Output*& output) const;
    const ModeLine* modeById(uint32_t id) const;

    // A CRTC as it was before setMode changed it.
    struct SavedCrtc {
        uint32_t crtc = 0;
        uint32_t mode = 0;
        int16_t x = 0, y = 0;
        uint16_t rotation = 0;
        std::vector<uint32_t> outputs;
    };

    xcb_connection_t* connection = nullptr;
    QueueReader* reader = nullptr;
    xcb_window_t root = 0;
    uint32_t bits = 0;
    bool open = false;
    bool changed = false;
    int eventBase = 0;
    unsigned versionSequence = 0, resourcesSequence = 0, monitorsSequence = 0;
    std::vector<unsigned> outputSequences, crtcSequences;
    // What the last read took from the server.
    uint32_t configTimestamp = 0;
    std::vector<ModeLine> modeLines;
    std::vector<Crtc> crtcs;
    std::vector<Output> outputs;
    std::vector<Monitor> monitors;
    SavedCrtc saved;
    std::vector<Display> list;
    std::vector<shared::DisplayBounds> places;
};

}  // namespace velmar::host::x11
