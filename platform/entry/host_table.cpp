// The host table: the hosts Velmar runs on, in the order they are tried (rows
// and their fields in entry/host_choice.h). Wayland first where a compositor is
// named, as SDL 3, GLFW 3.4, GTK and Qt prefer it; X11 last, always tried, which
// says that no display is named where none is.
#include "entry/host_choice.h"
#include "host/x11/x11_host.h"

namespace velmar::entry {
namespace {

host::Host* createX11(const char* version, volatile std::sig_atomic_t* termination, bool* started) {
    return host::shared::createStartedHost<host::x11::X11Host>(VELMAR_VERSION, version, termination, started);
}

constexpr HostRow rows[] = {
    {"wayland", "Wayland", "WAYLAND_DISPLAY", "velmar-wayland.so", {}},
    {"x11", "X11", nullptr, nullptr, {createX11, host::shared::destroyHost<host::x11::X11Host>}},
};

}  // namespace

std::span<const HostRow> hostTable() { return rows; }

}  // namespace velmar::entry
