// The X11 host as a module of its own (host/shared/host_module.h), loaded only
// where the host table tries X11: a Wayland session then maps none of the X
// client libraries. It shares nothing with the program but the Host interface
// and the termination flag it is given.
#include "host/shared/host_module.h"
#include "host/x11/x11_host.h"

VELMAR_HOST_MODULE_ENTRY_POINTS(velmar::host::x11::X11Host, VELMAR_VERSION);
