// The Wayland module's entry points (host/wayland/wayland_module.h). Everything
// else in the module is hidden: it shares nothing with the program but the Host
// interface and the termination flag it is given.
#include "host/wayland/wayland_module.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "host/wayland/wayland_host.h"

extern "C" {

__attribute__((visibility("default"))) velmar::host::Host* velmar_wayland_host_create(
    const char* version, volatile std::sig_atomic_t* termination, bool* started) {
    if (version == nullptr || termination == nullptr || started == nullptr ||
        std::strcmp(version, VELMAR_VERSION) != 0) {
        return nullptr;
    }
    auto* host = new (std::nothrow) velmar::host::wayland::WaylandHost(*termination);
    if (host != nullptr) {
        *started = host->start();
    }
    return host;
}

__attribute__((visibility("default"))) void velmar_wayland_host_destroy(velmar::host::Host* host) { delete host; }
}

static_assert(std::is_same_v<decltype(&velmar_wayland_host_create), VelmarWaylandCreate>);
static_assert(std::is_same_v<decltype(&velmar_wayland_host_destroy), VelmarWaylandDestroy>);
