// RandR's view of the X screen: monitors, the primary one, the modes of their
// outputs and the current mode's exact rate; and the one change made on the
// server, the primary output's mode switched (setMode) and put back (restoreMode).
// Every reply is checked against its own length before its lists are read.
#include "host/x11/x11_modes.h"

#include <xcb/randr.h>
#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "host/shared/limits.h"
#include "host/shared/linux_process.h"
#include "host/x11/x11_connection.h"

namespace velmar::host::x11 {
namespace {

// More than any screen has; the rest of a longer list is not read.
constexpr size_t mostListed = 64;

// RandR's GetMonitors, asked for the active monitors of `window`. Made here rather
// than by libxcb-randr's own call, which sends the three bytes that pad its request
// as whatever its stack held (memcheck sees them on Debian 13's build).
unsigned askMonitors(xcb_connection_t* connection, xcb_window_t window) {
    xcb_randr_get_monitors_request_t request;
    std::memset(&request, 0, sizeof request);
    request.window = window;
    request.get_active = 1;
    static_assert(sizeof request % 4 == 0, "a request is whole words");
    static const xcb_protocol_request_t kind = {1, &xcb_randr_id, XCB_RANDR_GET_MONITORS, 0};
    // xcb_send_request writes its own header into the two entries before the request's.
    iovec parts[3] = {};
    parts[2] = {&request, sizeof request};
    return xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &kind);
}

// Whether a reply whose header says `length` holds `bytes` bytes in all.
bool holds(uint32_t length, uint64_t bytes) { return 32 + uint64_t{length} * 4 >= bytes; }

// The reply to the request of `sequence`, already in once a sync has returned.
template <class Reply>
Reply* taken(xcb_connection_t* connection, unsigned sequence) {
    void* reply = nullptr;
    xcb_generic_error_t* failure = nullptr;
    if (sequence == 0 || xcb_poll_for_reply(connection, sequence, &reply, &failure) == 0) {
        return nullptr;
    }
    std::free(failure);
    return static_cast<Reply*>(reply);
}

DisplayMode modeOf(const X11Modes::ModeLine& info, bool turned, uint32_t bits) {
    DisplayMode mode;
    mode.width = turned ? info.height : info.width;
    mode.height = turned ? info.width : info.height;
    mode.bitsPerPixel = bits;
    modeLineRate(info.dotClock, info.hTotal, info.vTotal, info.flags, mode.refreshNumerator, mode.refreshDenominator);
    return mode;
}

bool turned(uint16_t rotation) {
    return (rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0;
}

// The order of a DXGI mode list: by width, height, then rate, so the last mode of
// a size is its fastest.
bool listedBefore(const DisplayMode& a, const DisplayMode& b) {
    if (a.width != b.width) {
        return a.width < b.width;
    }
    if (a.height != b.height) {
        return a.height < b.height;
    }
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
    if ((flags & XCB_RANDR_MODE_FLAG_INTERLACE) != 0) {
        num *= 2;
    }
    if ((flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) != 0) {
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

void X11Modes::ask(xcb_connection_t* on, xcb_window_t window, uint32_t bitsPerPixel, QueueReader* events) {
    close();
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(on, &xcb_randr_id);
    if (randr == nullptr || randr->present == 0) {
        return;
    }
    connection = on;
    root = window;
    bits = bitsPerPixel;
    reader = events;
    eventBase = randr->first_event;
    versionSequence = xcb_randr_query_version(connection, 1, 6).sequence;
    xcb_randr_select_input(
        connection, root,
        XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    resourcesSequence = xcb_randr_get_screen_resources_current(connection, root).sequence;
    monitorsSequence = askMonitors(connection, root);
}

bool X11Modes::askOutputs() {
    if (connection == nullptr) {
        return false;
    }
    if (versionSequence != 0) {
        auto* version = taken<xcb_randr_query_version_reply_t>(connection, versionSequence);
        const bool recent = version != nullptr && (version->major_version > 1 ||
                                                   (version->major_version == 1 && version->minor_version >= 5));
        std::free(version);
        versionSequence = 0;
        if (!recent) {
            std::free(taken<void>(connection, resourcesSequence));
            std::free(taken<void>(connection, monitorsSequence));
            close();
            return false;
        }
    }
    auto* resources = taken<xcb_randr_get_screen_resources_current_reply_t>(connection, resourcesSequence);
    auto* described = taken<xcb_randr_get_monitors_reply_t>(connection, monitorsSequence);
    resourcesSequence = monitorsSequence = 0;
    modeLines.clear();
    crtcs.clear();
    outputs.clear();
    monitors.clear();
    outputSequences.clear();
    crtcSequences.clear();
    if (resources != nullptr &&
        holds(resources->length, 32 + 4 * (uint64_t{resources->num_crtcs} + resources->num_outputs) +
                                     32 * uint64_t{resources->num_modes} + resources->names_len)) {
        configTimestamp = resources->config_timestamp;
        const xcb_randr_mode_info_t* infos = xcb_randr_get_screen_resources_current_modes(resources);
        for (unsigned i = 0; i < resources->num_modes && i < 4 * mostListed; ++i) {
            modeLines.push_back(ModeLine{infos[i].id, infos[i].width, infos[i].height, infos[i].dot_clock,
                                         infos[i].htotal, infos[i].vtotal, infos[i].mode_flags});
        }
        const xcb_randr_crtc_t* ids = xcb_randr_get_screen_resources_current_crtcs(resources);
        for (unsigned i = 0; i < resources->num_crtcs && i < mostListed; ++i) {
            crtcs.push_back(Crtc{ids[i], 0, 0, 0, 0, 0, 0, {}});
            crtcSequences.push_back(xcb_randr_get_crtc_info(connection, ids[i], configTimestamp).sequence);
        }
    }
    if (described != nullptr) {
        // Each monitor is 24 bytes and its outputs, walked within the reply.
        const auto* at = reinterpret_cast<const uint8_t*>(described) + 32;
        const uint8_t* end = at + uint64_t{described->length} * 4;
        for (uint32_t m = 0; m < described->nMonitors && m < mostListed; ++m) {
            if (end - at < static_cast<std::ptrdiff_t>(sizeof(xcb_randr_monitor_info_t))) {
                break;
            }
            const auto* info = reinterpret_cast<const xcb_randr_monitor_info_t*>(at);
            at += sizeof *info;
            if (static_cast<uint64_t>(end - at) < uint64_t{info->nOutput} * 4) {
                break;
            }
            Monitor monitor{info->primary != 0, info->x, info->y, info->width, info->height, {}};
            const auto* ids = reinterpret_cast<const uint32_t*>(at);
            monitor.outputs.assign(ids, ids + std::min<size_t>(info->nOutput, mostListed));
            at += uint64_t{info->nOutput} * 4;
            monitors.push_back(std::move(monitor));
        }
    }
    std::free(resources);
    std::free(described);
    for (const Monitor& monitor : monitors) {
        if (!monitor.outputs.empty() &&
            std::none_of(outputs.begin(), outputs.end(), [&](const Output& o) { return o.id == monitor.outputs[0]; })) {
            outputs.push_back(Output{monitor.outputs[0], 0, {}});
            outputSequences.push_back(
                xcb_randr_get_output_info(connection, monitor.outputs[0], configTimestamp).sequence);
        }
    }
    return true;
}

bool X11Modes::takeOutputs() {
    if (connection == nullptr) {
        return false;
    }
    for (size_t i = 0; i < outputSequences.size(); ++i) {
        auto* info = taken<xcb_randr_get_output_info_reply_t>(connection, outputSequences[i]);
        if (info != nullptr &&
            holds(info->length, sizeof *info + 4 * (uint64_t{info->num_crtcs} + info->num_modes + info->num_clones) +
                                    info->name_len)) {
            outputs[i].crtc = info->crtc;
            const xcb_randr_mode_t* ids = xcb_randr_get_output_info_modes(info);
            outputs[i].modes.assign(ids, ids + std::min<size_t>(info->num_modes, 4 * mostListed));
        }
        std::free(info);
    }
    outputSequences.clear();
    for (size_t i = 0; i < crtcSequences.size(); ++i) {
        auto* info = taken<xcb_randr_get_crtc_info_reply_t>(connection, crtcSequences[i]);
        if (info != nullptr &&
            holds(info->length, sizeof *info + 4 * (uint64_t{info->num_outputs} + info->num_possible_outputs))) {
            Crtc& crtc = crtcs[i];
            crtc.x = info->x;
            crtc.y = info->y;
            crtc.width = info->width;
            crtc.height = info->height;
            crtc.mode = info->mode;
            crtc.rotation = info->rotation;
            const xcb_randr_output_t* ids = xcb_randr_get_crtc_info_outputs(info);
            crtc.outputs.assign(ids, ids + std::min<size_t>(info->num_outputs, mostListed));
        } else {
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
    resourcesSequence = xcb_randr_get_screen_resources_current(connection, root).sequence;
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
    const auto cookie =
        xcb_randr_set_crtc_config(connection, crtc->id, XCB_CURRENT_TIME, configTimestamp, crtc->x, crtc->y, chosen,
                                  crtc->rotation, static_cast<uint32_t>(crtc->outputs.size()), crtc->outputs.data());
    xcb_flush(connection);
    auto* reply = static_cast<xcb_randr_set_crtc_config_reply_t*>(
        awaitReplyWithin(connection, cookie.sequence, shared::limits::firstShowNs, shared::terminationFlag(), reader));
    const bool done = reply != nullptr && reply->status == XCB_RANDR_SET_CONFIG_SUCCESS;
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
        const auto cookie = xcb_randr_set_crtc_config(
            connection, saved.crtc, XCB_CURRENT_TIME, configTimestamp, saved.x, saved.y, saved.mode, saved.rotation,
            static_cast<uint32_t>(saved.outputs.size()), saved.outputs.data());
        xcb_flush(connection);
        std::free(awaitReplyWithin(connection, cookie.sequence, shared::limits::closeTripNs, shared::terminationFlag(),
                                   reader));
    }
    saved = SavedCrtc{};
    read();
}

}  // namespace velmar::host::x11
