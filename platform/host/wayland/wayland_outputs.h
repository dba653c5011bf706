// The compositor's outputs as the platform's displays: each output's modes and
// its current one, with the refresh rate in millihertz kept exact (as n / 1000),
// the size in the surface coordinates windows use (its transform and scale
// applied). The first output bound is display 0. Used by the Wayland host.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/host.h"

struct wl_output;
struct wl_registry;

namespace velmar::host::wayland {

class Outputs {
public:
    Outputs();
    ~Outputs();
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    void add(wl_registry* registry, uint32_t name, uint32_t version);
    // Lets go of every output; with `connected` false sends no request (the connection is lost).
    void release(bool connected);
    // Takes the output out of the displays at once; its proxy goes at the next
    // letGoOfRemoved.
    void remove(uint32_t name);
    // Lets go of the outputs removed since the last call. Called once a dispatch
    // has ended, when no event already read is left queued: libwayland (1.21 to
    // 1.23 at least) never frees a proxy destroyed while a queued event still
    // names it (a surface's enter or leave that came behind the output's removal).
    void letGoOfRemoved(bool connected);

    // The outputs that have described themselves, the first bound first.
    std::vector<Display> displays() const;
    // Display 0's output, or null.
    wl_output* first() const;
    // The current mode of `output` (display 0's where it is null or unknown);
    // false when no output has described itself.
    bool currentMode(wl_output* output, DisplayMode& mode) const;
    // The scale `output` (display 0's where it is null or unknown) gives its
    // surfaces' buffers, bounded to [1, 8]; 1 when no output has described itself.
    int32_t scaleOf(wl_output* output) const;
    // Changes each time an output is added, removed or describes itself anew.
    uint64_t generation() const { return changes; }

    struct Output;  // one wl_output and what it said (wayland_outputs.cpp)

private:
    // `output` where it has described itself, else display 0's output, or null.
    const Output* described(wl_output* output) const;

    std::vector<std::unique_ptr<Output>> list;
    std::vector<std::unique_ptr<Output>> removed;  // out of the list, their proxies kept until letGoOfRemoved
    uint64_t changes = 0;
};

}  // namespace velmar::host::wayland
