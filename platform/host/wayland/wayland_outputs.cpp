// wl_output's events gathered into displays: what an output says is taken once
// its `done` comes (at once before version 2, which has no `done`).
#include "host/wayland/wayland_outputs.h"

#include <wayland-client.h>

#include <algorithm>

namespace velmar::host::wayland {

// Turns what each wl_output says into a Display in surface coordinates, and answers which displays
// there are, their current modes and their scales. The listener writes raw transform, scale and
// modes into an Output, and settle() then rebuilds its Display from them in one go, so a half-told
// description does not reach displays(). Each Output is the listener's data for its own proxy, so
// it has to live as long as that proxy does, even after its removal. Settling, adding, removing
// and releasing all raise the one change counter.
struct Outputs::Output {
    struct RawMode {
        uint32_t flags = 0;
        int32_t width = 0, height = 0, refreshMhz = 0;
    };

    uint64_t* changes = nullptr;
    uint32_t name = 0;
    uint32_t version = 0;
    wl_output* proxy = nullptr;
    int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    int32_t scale = 1;
    std::vector<RawMode> modes;  // as they came, so that a later scale or transform applies to all
    bool described = false;
    Display display;

    // The mode in surface coordinates: turned a quarter for a rotated output, divided by its scale.
    DisplayMode surfaceMode(const RawMode& m) const {
        const bool turned = (transform & 1) != 0;  // 90 and 270, flipped or not
        const int32_t by = scale > 0 ? scale : 1;
        DisplayMode mode;
        // Integer division, after the sides are swapped: 3840x2160 turned by 90 degrees at scale 2
        // gives 1080x1920. A negative size becomes 0.
        mode.width = static_cast<uint32_t>(std::max(0, turned ? m.height : m.width) / by);
        mode.height = static_cast<uint32_t>(std::max(0, turned ? m.width : m.height) / by);
        // Millihertz over 1000 keeps the rate exact: 59940 becomes 59940/1000. An unknown rate
        // becomes 0/1, so the denominator is never zero.
        mode.refreshNumerator = m.refreshMhz > 0 ? static_cast<uint32_t>(m.refreshMhz) : 0;
        mode.refreshDenominator = m.refreshMhz > 0 ? 1000 : 1;
        return mode;
    }

    void settle() {
        Display settled;
        bool current = false;
        for (const RawMode& m : modes) {
            const DisplayMode mode = surfaceMode(m);
            if ((m.flags & WL_OUTPUT_MODE_CURRENT) != 0) {
                settled.current = mode;
                current = true;
            }
            auto same = [&](const DisplayMode& d) {
                return d.width == mode.width && d.height == mode.height &&
                       d.refreshNumerator == mode.refreshNumerator && d.refreshDenominator == mode.refreshDenominator;
            };
            // Different raw modes can come out equal once divided: at scale 2, 1921x1080 and
            // 1920x1080 are both 960x540. Only the first is listed.
            if (std::none_of(settled.modes.begin(), settled.modes.end(), same)) {
                settled.modes.push_back(mode);
            }
        }
        // With no mode flagged as current, the last one listed stands in.
        if (!current && !settled.modes.empty()) {
            settled.current = settled.modes.back();
        }
        display = settled;
        // Without a mode the output stays undescribed, and displays() leaves it out.
        described = !settled.modes.empty();
        ++*changes;
    }
};

namespace {

using Output = Outputs::Output;

Output& of(void* data) { return *static_cast<Output*>(data); }

const wl_output_listener outputListener = {
    // geometry: only the transform matters here
    [](void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t transform) {
        of(data).transform = transform;
        if (of(data).version < 2) {
            of(data).settle();
        }
    },
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t refresh) {
        Output& output = of(data);
        // Only one mode may carry the flag: settle() takes the last flagged one in the list, so an
        // old flag would win when the compositor goes back to a mode listed earlier.
        if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
            for (auto& m : output.modes) {
                m.flags &= ~static_cast<uint32_t>(WL_OUTPUT_MODE_CURRENT);
            }
        }
        auto same = [&](const Output::RawMode& m) {
            return m.width == width && m.height == height && m.refreshMhz == refresh;
        };
        auto found = std::find_if(output.modes.begin(), output.modes.end(), same);
        if (found != output.modes.end()) {
            // A mode sent again keeps its place in the list and only takes the new flags.
            found->flags = flags;
        } else if (output.modes.size() < 1024) {  // a bound on what a compositor may list
            output.modes.push_back(Output::RawMode{flags, width, height, refresh});
        }
        if (output.version < 2) {
            output.settle();
        }
    },
    [](void* data, wl_output*) { of(data).settle(); },                        // done
    [](void* data, wl_output*, int32_t factor) { of(data).scale = factor; },  // scale
    [](void*, wl_output*, const char*) {},                                    // name, in libwayland 1.21 (Debian 12) on
    [](void*, wl_output*, const char*) {},                                    // description
};

// The output's proxy goes: by its destructor request where it has one and the
// connection stands, else the proxy only (versions 1 and 2 have no destructor request).
void letGo(Output& output, bool connected) {
    if (connected && output.version >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(output.proxy);
    } else {
        wl_output_destroy(output.proxy);
    }
}

}  // namespace

Outputs::Outputs() = default;
// Where the connection is lost, release(false) has to come first: it empties both lists, so
// nothing is left here to send a request for.
Outputs::~Outputs() { release(true); }

void Outputs::release(bool connected) {
    letGoOfRemoved(connected);
    for (auto& output : list) {
        letGo(*output, connected);
    }
    list.clear();
    ++changes;
}

void Outputs::add(wl_registry* registry, uint32_t name, uint32_t version) {
    auto output = std::make_unique<Output>();
    output->changes = &changes;
    output->name = name;
    // Version 3 is the first with the release request letGo() uses.
    output->version = std::min<uint32_t>(version, 3);
    output->proxy = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, output->version));
    // The listener keeps a plain pointer to the Output; it stays good while the unique_ptr moves
    // between the lists, as the object itself does not move.
    wl_output_add_listener(output->proxy, &outputListener, output.get());
    list.push_back(std::move(output));
    ++changes;
}

void Outputs::remove(uint32_t name) {
    // A name that belongs to no output here is ignored.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& output) { return output->name == name; });
    if (it == list.end()) {
        return;
    }
    removed.push_back(std::move(*it));
    list.erase(it);
    ++changes;
}

void Outputs::letGoOfRemoved(bool connected) {
    for (auto& output : removed) {
        letGo(*output, connected);
    }
    removed.clear();
}

// An index here counts described outputs only: if the second of three has not described itself,
// the third is display 1.
std::vector<Display> Outputs::displays() const {
    std::vector<Display> out;
    for (const auto& output : list) {
        if (output->described) {
            out.push_back(output->display);
        }
    }
    return out;
}

wl_output* Outputs::first() const {
    for (const auto& output : list) {
        if (output->described) {
            return output->proxy;
        }
    }
    // Before any output has described itself, the first one bound is given.
    return list.empty() ? nullptr : list.front()->proxy;
}

const Outputs::Output* Outputs::described(wl_output* proxy) const {
    const Output* chosen = nullptr;
    for (const auto& output : list) {
        // One pass serves both cases: the first described output is held as the fallback until an
        // exact match replaces it. A null or removed proxy matches none, so the fallback stands.
        if (output->described && (output->proxy == proxy || chosen == nullptr)) {
            chosen = output.get();
            if (output->proxy == proxy) {
                break;
            }
        }
    }
    return chosen;
}

bool Outputs::currentMode(wl_output* proxy, DisplayMode& mode) const {
    const Output* chosen = described(proxy);
    if (chosen == nullptr) {
        // `mode` is left as it was.
        return false;
    }
    mode = chosen->display.current;
    return true;
}

int32_t Outputs::scaleOf(wl_output* proxy) const {
    const Output* chosen = described(proxy);
    // Reads the scale as last sent, even before the `done` that settles it into the display's
    // modes. A scale of 0 gives 1, and 12 gives 8.
    return chosen == nullptr ? 1 : std::clamp(chosen->scale, 1, 8);
}

}  // namespace velmar::host::wayland
