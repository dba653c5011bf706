// The Wayland host as a module of its own (host/shared/host_module.h), loaded
// only where the host table tries Wayland: an X11 session then maps none of the
// Wayland client libraries. It shares nothing with the program but the Host
// interface and the termination flag it is given.
#include "host/shared/host_module.h"
#include "host/wayland/wayland_host.h"

VELMAR_HOST_MODULE_ENTRY_POINTS(velmar::host::wayland::WaylandHost, VELMAR_VERSION);
