// What a host built as a module of its own shares with the program: three C
// symbols, the same for every host. The program reads the module's version and
// refuses one of another version before it makes a host; a linked host offers
// the same two calls, so the host table makes every row's host alike.
#pragma once

#include <csignal>
#include <cstring>
#include <new>
#include <type_traits>

#include "host/shared/linux_process.h"

namespace velmar::host {
class Host;
}

#define VELMAR_HOST_MODULE_VERSION "velmar_host_module_version"
#define VELMAR_HOST_MODULE_CREATE "velmar_host_module_create"
#define VELMAR_HOST_MODULE_DESTROY "velmar_host_module_destroy"

extern "C" {
// A new host, started, that reports and clears `termination` (the flag the
// program's termination signals set). `started` says whether it reached its
// display; the host is usable either way. Null when `version` is not the host's
// own version or memory ran out.
using VelmarHostCreate = velmar::host::Host* (*)(const char* version, volatile std::sig_atomic_t* termination,
                                                 bool* started);
// Destroys a host the same module (or linked row) made.
using VelmarHostDestroy = void (*)(velmar::host::Host* host);
}

namespace velmar::host::shared {

struct HostEntryPoints {
    VelmarHostCreate create = nullptr;
    VelmarHostDestroy destroy = nullptr;
};

// The body of a create entry point for `H`, whose start() returns whether it
// reached its display. `own` is the version the host was built as. The shared
// layer's termination flag is `termination` from then on, whichever way the
// host reads it.
template <class H>
Host* createStartedHost(const char* own, const char* version, volatile std::sig_atomic_t* termination, bool* started) {
    if (version == nullptr || termination == nullptr || started == nullptr || std::strcmp(version, own) != 0) {
        return nullptr;
    }
    useTerminationFlag(*termination);  // in a module, this layer's own copy reports the program's
    H* host = nullptr;
    if constexpr (std::is_constructible_v<H, volatile std::sig_atomic_t&>) {
        host = new (std::nothrow) H(*termination);
    } else {
        host = new (std::nothrow) H;
    }
    if (host != nullptr) {
        *started = host->start();
    }
    return host;
}

template <class H>
void destroyHost(Host* host) {
    delete static_cast<H*>(host);
}

}  // namespace velmar::host::shared

// Defines a module's three entry points for the host class `H` (a complete
// type here), of Velmar `version`. Everything else in a module stays hidden.
#define VELMAR_HOST_MODULE_ENTRY_POINTS(H, version)                                                    \
    extern "C" {                                                                                       \
    __attribute__((visibility("default"))) extern const char velmar_host_module_version[] = version;   \
    __attribute__((visibility("default"))) velmar::host::Host* velmar_host_module_create(              \
        const char* asked, volatile std::sig_atomic_t* termination, bool* started) {                   \
        return velmar::host::shared::createStartedHost<H>(version, asked, termination, started);       \
    }                                                                                                  \
    __attribute__((visibility("default"))) void velmar_host_module_destroy(velmar::host::Host* host) { \
        velmar::host::shared::destroyHost<H>(host);                                                    \
    }                                                                                                  \
    }                                                                                                  \
    static_assert(std::is_same_v<decltype(&velmar_host_module_create), VelmarHostCreate>);             \
    static_assert(std::is_same_v<decltype(&velmar_host_module_destroy), VelmarHostDestroy>)
