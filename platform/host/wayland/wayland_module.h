// The Wayland host as a module of its own, loaded only where Wayland is chosen:
// an X11 session then maps none of the Wayland client libraries. The program and
// the module meet at these two C entry points; a module from another version of
// Velmar refuses to make a host.
#pragma once

#include <csignal>

namespace velmar::host {
class Host;
}

// The module's file name.
#define VELMAR_WAYLAND_MODULE "velmar-wayland.so"
#define VELMAR_WAYLAND_CREATE "velmar_wayland_host_create"
#define VELMAR_WAYLAND_DESTROY "velmar_wayland_host_destroy"

extern "C" {
// A new Wayland host, started, that reports and clears `termination` (the flag
// the program's termination signals set). `started` says whether it reached the
// compositor; the host is usable either way, as after WaylandHost::start. Null
// when `version` is not the module's own version or memory ran out.
using VelmarWaylandCreate = velmar::host::Host* (*)(const char* version, volatile std::sig_atomic_t* termination,
                                                    bool* started);
// Destroys a host the module made.
using VelmarWaylandDestroy = void (*)(velmar::host::Host* host);
}
