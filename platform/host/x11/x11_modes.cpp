// RandR's view of the X screen: monitors, the primary one, the modes of their
// outputs and the current mode's exact rate; and the one change made on the
// server, the primary output's mode switched (setMode) and put back (restoreMode).
// Every reply is checked against its own length before its lists are read.
#include "host/x11/x11_modes.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <numeric>
#include <string>

#include "host/shared/limits.h"
#include "host/shared/linux_process.h"
#include "host/x11/x11_connection.h"
#include "host/x11/x11_requests.h"

namespace velmar::host::x11 {
namespace {

// More than any screen has; the rest of a longer list is not read.
constexpr size_t mostListed = 64;

unsigned askResources(xcb_connection_t* connection, xcb_window_t window) {
    return sendRequest(connection, randrExtension, randr::getScreenResourcesCurrent, RequestBody().u32(window), true);
}

// The active monitors of `window`.
unsigned askMonitors(xcb_connection_t* connection, xcb_window_t window) {
    return sendRequest(connection, randrExtension, randr::getMonitors, RequestBody().u32(window).u8(1).pad(3), true);
}

// The state of output or CRTC `id` (`minor` says which) as of the configuration `timestamp`.
unsigned askState(xcb_connection_t* connection, uint8_t minor, uint32_t id, uint32_t timestamp) {
    return sendRequest(connection, randrExtension, minor, RequestBody().u32(id).u32(timestamp), true);
}

// Sets `crtc` to show `mode` at `x`, `y` turned by `rotation` on `outputs`: the
// sequence number of the request, whose reply says whether it was done.
unsigned setCrtc(xcb_connection_t* connection, uint32_t crtc, uint32_t timestamp, int16_t x, int16_t y, uint32_t mode,
                 uint16_t rotation, const std::vector<uint32_t>& outputs) {
    RequestBody body;
    body.u32(crtc).u32(XCB_CURRENT_TIME).u32(timestamp);
    body.u16(static_cast<uint16_t>(x)).u16(static_cast<uint16_t>(y)).u32(mode).u16(rotation).pad(2);
    return sendRequest(connection, randrExtension, randr::setCrtcConfig, body, true, outputs.data(),
                       outputs.size() * sizeof(uint32_t));
}

// `count` 32-bit ids from byte `at` of `reply` (which holds them), no more than `most`.
std::vector<uint32_t> idsAt(const ReplyBytes& reply, size_t at, uint64_t count, size_t most) {
    std::vector<uint32_t> ids;
    for (uint64_t i = 0; i < count && i < most; ++i) {
        ids.push_back(reply.u32(at + 4 * i));
    }
    return ids;
}

DisplayMode modeOf(const X11Modes::ModeLine& info, bool turned, uint32_t bits) {
    DisplayMode mode;
    mode.width = turned ? info.height : info.width;
    mode.height = turned ? info.width : info.height;
    mode.bitsPerPixel = bits;
    modeLineRate(info.dotClock, info.hTotal, info.vTotal, info.flags, mode.refreshNumerator, mode.refreshDenominator);
    return mode;
}

bool turned(uint16_t rotation) { return (rotation & (randr::rotate90 | randr::rotate270)) != 0; }

// The order of a DXGI mode list: by width, height, then rate, so the last mode of
// a size is its fastest.
bool listedBefore(const DisplayMode& a, const DisplayMode& b) {
    if (a.width != b.width) {
        return a.width < b.width;
    }
    if (a.height != b.height) {
        return a.height < b.height;
    }
    // Cross-multiplied in 64 bits to compare the fractions exactly. 60000/1001 comes before 60/1,
    // as 60000 * 1 is less than 60 * 1001 = 60060. Equal rates give false both ways, which sorting
    // requires, and an unknown rate of 0/1 comes first.
    return static_cast<uint64_t>(a.refreshNumerator) * b.refreshDenominator <
           static_cast<uint64_t>(b.refreshNumerator) * a.refreshDenominator;
}

}  // namespace

void modeLineRate(uint64_t dotClock, uint32_t hTotal, uint32_t vTotal, uint64_t flags, uint32_t& numerator,
                  uint32_t& denominator) {
    uint64_t num = dotClock;
    uint64_t den = static_cast<uint64_t>(hTotal) * vTotal;
    if (num == 0 || den == 0) {
        numerator = 0;
        denominator = 1;
        return;
    }
    if ((flags & modeInterlaced) != 0) {
        num *= 2;
    }
    if ((flags & modeDoubleScan) != 0) {
        den *= 2;
    }
    uint64_t common = std::gcd(num, den);
    num /= common;
    den /= common;
    while (num > UINT32_MAX || den > UINT32_MAX) {
        num = (num + 1) / 2;
        den = (den + 1) / 2;
    }
    numerator = static_cast<uint32_t>(num);
    denominator = static_cast<uint32_t>(den);
}

namespace {

// The lists of a reply of RandR's, each read only where the counts the reply
// gives fit within its length; a reply whose counts run past it is not read
// at all (its fixed part then tells nothing either).

// The screen's resources: its CRTCs (up to `mostListed`) and its mode lines.
bool readResources(const ReplyBytes& reply, uint32_t& configTimestamp, std::vector<uint32_t>& crtcIds,
                   std::vector<X11Modes::ModeLine>& modeLines) {
    const uint64_t crtcCount = reply.u16(16), outputCount = reply.u16(18), modeCount = reply.u16(20);
    const uint64_t modesAt = 32 + 4 * (crtcCount + outputCount);
    if (reply.empty() || !reply.holds(modesAt, 32 * modeCount + reply.u16(22))) {
        return false;
    }
    configTimestamp = reply.u32(12);
    crtcIds = idsAt(reply, 32, crtcCount, mostListed);
    for (uint64_t i = 0; i < modeCount && i < 4 * mostListed; ++i) {
        const size_t at = modesAt + 32 * i;  // id, size, clock, h-timings, v-timings, name's length, flags
        modeLines.push_back(X11Modes::ModeLine{reply.u32(at), reply.u16(at + 4), reply.u16(at + 6), reply.u32(at + 8),
                                               reply.u16(at + 16), reply.u16(at + 24), reply.u32(at + 28)});
    }
    return true;
}

// An output's CRTC and modes.
bool readOutput(const ReplyBytes& reply, X11Modes::Output& output) {
    const uint64_t crtcCount = reply.u16(26), modeCount = reply.u16(28), cloneCount = reply.u16(32);
    if (reply.empty() || !reply.holds(36, 4 * (crtcCount + modeCount + cloneCount) + reply.u16(34))) {
        return false;
    }
    output.crtc = reply.u32(12);
    output.modes = idsAt(reply, 36 + 4 * crtcCount, modeCount, 4 * mostListed);
    return true;
}

// A CRTC's place, mode, rotation and outputs.
bool readCrtc(const ReplyBytes& reply, X11Modes::Crtc& crtc) {
    const uint64_t outputCount = reply.u16(28), possibleCount = reply.u16(30);
    if (reply.empty() || !reply.holds(32, 4 * (outputCount + possibleCount))) {
        return false;
    }
    crtc.x = reply.s16(12);
    crtc.y = reply.s16(14);
    crtc.width = reply.u16(16);
    crtc.height = reply.u16(18);
    crtc.mode = reply.u32(20);
    crtc.rotation = reply.u16(24);
    crtc.outputs = idsAt(reply, 32, outputCount, mostListed);
    return true;
}

// The monitors, each 24 bytes and its outputs: those that lie wholly within the
// reply, up to the first that does not.
std::vector<X11Modes::Monitor> readMonitors(const ReplyBytes& reply) {
    std::vector<X11Modes::Monitor> monitors;
    uint64_t at = 32;
    for (uint32_t m = 0; m < reply.u32(12) && m < mostListed && reply.holds(at, 24); ++m) {
        const uint64_t outputCount = reply.u16(at + 6);
        if (!reply.holds(at + 24, 4 * outputCount)) {
            break;
        }
        // name, primary, automatic, outputs' count, place and size, size in millimetres
        monitors.push_back(X11Modes::Monitor{reply.u8(at + 4) != 0, reply.s16(at + 8), reply.s16(at + 10),
                                             reply.u16(at + 12), reply.u16(at + 14),
                                             idsAt(reply, at + 24, outputCount, mostListed)});
        at += 24 + 4 * outputCount;
    }
    return monitors;
}

}  // namespace

void X11Modes::ask(xcb_connection_t* on, xcb_window_t window, uint32_t bitsPerPixel, QueueReader* events) {
    close();
    const xcb_query_extension_reply_t* offered = xcb_get_extension_data(on, &randrExtension);
    if (offered == nullptr || offered->present == 0) {
        return;
    }
    connection = on;
    root = window;
    bits = bitsPerPixel;
    reader = events;
    eventBase = offered->first_event;
    versionSequence = sendRequest(connection, randrExtension, randr::queryVersion, RequestBody().u32(1).u32(6), true);
    sendRequest(
        connection, randrExtension, randr::selectInput,
        RequestBody().u32(root).u16(randr::screenChangeMask | randr::crtcChangeMask | randr::outputChangeMask).pad(2),
        false);
    resourcesSequence = askResources(connection, root);
    monitorsSequence = askMonitors(connection, root);
}

bool X11Modes::askOutputs() {
    if (connection == nullptr) {
        return false;
    }
    if (versionSequence != 0) {
        void* version = takenReply(connection, versionSequence);
        const ReplyBytes answer(version);
        const uint32_t major = answer.u32(8), minor = answer.u32(12);
        const bool recent = !answer.empty() && (major > 1 || (major == 1 && minor >= 5));
        std::free(version);
        versionSequence = 0;
        if (!recent) {
            std::free(takenReply(connection, resourcesSequence));
            std::free(takenReply(connection, monitorsSequence));
            close();
            return false;
        }
    }
    void* resources = takenReply(connection, resourcesSequence);
    void* described = takenReply(connection, monitorsSequence);
    resourcesSequence = monitorsSequence = 0;
    modeLines.clear();
    crtcs.clear();
    outputs.clear();
    outputSequences.clear();
    crtcSequences.clear();
    std::vector<uint32_t> crtcIds;
    if (readResources(ReplyBytes(resources), configTimestamp, crtcIds, modeLines)) {
        for (uint32_t id : crtcIds) {
            crtcs.push_back(Crtc{id, 0, 0, 0, 0, 0, 0, {}});
            crtcSequences.push_back(askState(connection, randr::getCrtcInfo, id, configTimestamp));
        }
    }
    monitors = readMonitors(ReplyBytes(described));
    std::free(resources);
    std::free(described);
    for (const Monitor& monitor : monitors) {
        if (!monitor.outputs.empty() &&
            std::none_of(outputs.begin(), outputs.end(), [&](const Output& o) { return o.id == monitor.outputs[0]; })) {
            outputs.push_back(Output{monitor.outputs[0], 0, {}});
            outputSequences.push_back(askState(connection, randr::getOutputInfo, monitor.outputs[0], configTimestamp));
        }
    }
    return true;
}

bool X11Modes::takeOutputs() {
    if (connection == nullptr) {
        return false;
    }
    for (size_t i = 0; i < outputSequences.size(); ++i) {
        void* info = takenReply(connection, outputSequences[i]);
        readOutput(ReplyBytes(info), outputs[i]);
        std::free(info);
    }
    outputSequences.clear();
    for (size_t i = 0; i < crtcSequences.size(); ++i) {
        void* info = takenReply(connection, crtcSequences[i]);
        if (!readCrtc(ReplyBytes(info), crtcs[i])) {
            crtcs[i].id = 0;  // no state: never chosen
        }
        std::free(info);
    }
    crtcSequences.clear();
    return build();
}

const X11Modes::ModeLine* X11Modes::modeById(uint32_t id) const {
    for (const ModeLine& line : modeLines) {
        if (line.id == id) {
            return &line;
        }
    }
    return nullptr;
}

const X11Modes::Crtc* X11Modes::crtcOf(const Monitor& monitor, const Output*& output) const {
    output = nullptr;
    for (const Output& o : outputs) {
        if (!monitor.outputs.empty() && o.id == monitor.outputs[0]) {
            output = &o;
        }
    }
    for (const Crtc& crtc : crtcs) {
        if (output != nullptr && output->crtc != 0 && crtc.id == output->crtc) {
            return &crtc;
        }
    }
    if (output != nullptr && output->crtc != 0) {
        return nullptr;
    }
    for (const Crtc& crtc : crtcs) {
        if (crtc.id != 0 && crtc.mode != 0 && monitor.x >= crtc.x && monitor.y >= crtc.y &&
            monitor.x < crtc.x + static_cast<int>(crtc.width) && monitor.y < crtc.y + static_cast<int>(crtc.height)) {
            return &crtc;
        }
    }
    return nullptr;
}

void X11Modes::close() {
    open = false;
    changed = false;
    list.clear();
    places.clear();
}

bool X11Modes::note(int responseType) {
    if (!notices(responseType)) {
        return false;
    }
    changed = true;
    return true;
}

bool X11Modes::refreshIfChanged() {
    if (!open || !changed) {
        return false;
    }
    changed = false;
    return read();
}

bool X11Modes::sync() { return syncWithin(connection, shared::limits::firstShowNs, shared::terminationFlag(), reader); }

bool X11Modes::read() {
    if (connection == nullptr) {
        return false;
    }
    resourcesSequence = askResources(connection, root);
    monitorsSequence = askMonitors(connection, root);
    if (!sync()) {
        // Not answered in time: the replies are dropped when they come.
        xcb_discard_reply(connection, resourcesSequence);
        xcb_discard_reply(connection, monitorsSequence);
        resourcesSequence = monitorsSequence = 0;
        return false;
    }
    if (!askOutputs()) {
        return false;
    }
    if (!sync()) {
        for (unsigned sequence : outputSequences) {
            xcb_discard_reply(connection, sequence);
        }
        for (unsigned sequence : crtcSequences) {
            xcb_discard_reply(connection, sequence);
        }
        outputSequences.clear();
        crtcSequences.clear();
        return false;
    }
    return takeOutputs();
}

bool X11Modes::build() {
    // Replaces the lists only when the server gave at least one monitor; a
    // reconfiguration racing the reads makes their requests fail quietly.
    std::vector<Display> displays;
    std::vector<shared::DisplayBounds> bounds;
    for (const Monitor& monitor : monitors) {
        Display shown;
        shown.current.width = monitor.width;
        shown.current.height = monitor.height;
        shown.current.bitsPerPixel = bits;
        const Output* output = nullptr;
        const Crtc* crtc = crtcOf(monitor, output);
        const ModeLine* current = crtc != nullptr ? modeById(crtc->mode) : nullptr;
        if (current != nullptr) {
            const DisplayMode mode = modeOf(*current, turned(crtc->rotation), bits);
            shown.current.refreshNumerator = mode.refreshNumerator;
            shown.current.refreshDenominator = mode.refreshDenominator;
            // A monitor that is exactly one output's picture has that output's modes;
            // a part of one, or several outputs together, has only its own size.
            const bool wholeOutput = monitor.outputs.size() == 1 && output != nullptr && crtc->x == monitor.x &&
                                     crtc->y == monitor.y && mode.width == shown.current.width &&
                                     mode.height == shown.current.height;
            for (size_t m = 0; wholeOutput && m < output->modes.size(); ++m) {
                if (const ModeLine* info = modeById(output->modes[m])) {
                    shown.modes.push_back(modeOf(*info, turned(crtc->rotation), bits));
                }
            }
        }
        if (shown.modes.empty()) {
            shown.modes.push_back(shown.current);
        }
        std::stable_sort(shown.modes.begin(), shown.modes.end(), listedBefore);
        // The primary display first, the others in the server's order.
        const auto at = monitor.primary ? 0 : displays.size();
        displays.insert(displays.begin() + static_cast<std::ptrdiff_t>(at), shown);
        bounds.insert(bounds.begin() + static_cast<std::ptrdiff_t>(at),
                      shared::DisplayBounds{monitor.x, monitor.y, monitor.width, monitor.height});
    }
    if (displays.empty()) {
        return false;
    }
    list = std::move(displays);
    places = std::move(bounds);
    open = true;
    return true;
}

bool X11Modes::setMode(const DisplayMode& wanted, std::string& error) {
    if (!open || !read()) {
        error = open ? "X11: the display's modes could not be read"
                     : "X11: the display's modes are not known (no RandR 1.5)";
        return false;
    }
    size_t primary = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        primary = monitors[i].primary ? i : primary;
    }
    const Output* output = nullptr;
    const Crtc* crtc = monitors.empty() ? nullptr : crtcOf(monitors[primary], output);
    uint32_t chosen = 0;
    DisplayMode best;
    for (size_t m = 0; crtc != nullptr && output != nullptr && m < output->modes.size(); ++m) {
        const ModeLine* info = modeById(output->modes[m]);
        if (info == nullptr) {
            continue;
        }
        const DisplayMode mode = modeOf(*info, turned(crtc->rotation), bits);
        const bool sameRate = static_cast<uint64_t>(mode.refreshNumerator) * wanted.refreshDenominator ==
                              static_cast<uint64_t>(wanted.refreshNumerator) * mode.refreshDenominator;
        if (mode.width != wanted.width || mode.height != wanted.height || (wanted.refreshNumerator != 0 && !sameRate)) {
            continue;
        }
        if (chosen == 0 || listedBefore(best, mode)) {
            chosen = info->id;
            best = mode;
        }
    }
    if (chosen == 0) {
        error = "X11: the primary display has no " + std::to_string(wanted.width) + "x" +
                std::to_string(wanted.height) + " mode";
        return false;
    }
    if (chosen == crtc->mode) {
        return true;
    }
    const SavedCrtc before{crtc->id, crtc->mode, crtc->x, crtc->y, crtc->rotation, crtc->outputs};
    const unsigned sequence =
        setCrtc(connection, crtc->id, configTimestamp, crtc->x, crtc->y, chosen, crtc->rotation, crtc->outputs);
    xcb_flush(connection);
    void* reply =
        awaitReplyWithin(connection, sequence, shared::limits::firstShowNs, shared::terminationFlag(), reader);
    const bool done = reply != nullptr && ReplyBytes(reply).u8(1) == randr::setConfigSuccess;
    std::free(reply);
    if (!done) {
        error = "X11: the server refused the mode switch";
        return false;
    }
    if (saved.crtc == 0) {
        saved = before;
    }
    read();
    return true;
}

void X11Modes::restoreMode() {
    if (!open || saved.crtc == 0) {
        return;
    }
    if (read()) {
        const unsigned sequence = setCrtc(connection, saved.crtc, configTimestamp, saved.x, saved.y, saved.mode,
                                          saved.rotation, saved.outputs);
        xcb_flush(connection);
        std::free(
            awaitReplyWithin(connection, sequence, shared::limits::closeTripNs, shared::terminationFlag(), reader));
    }
    saved = SavedCrtc{};
    read();
}

}  // namespace velmar::host::x11
