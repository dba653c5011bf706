// The host table: the hosts Velmar runs on, in the order they are tried (rows
// and their fields in entry/host_choice.h), each a module of its own, so that a
// session maps only the libraries of the host it runs on. Wayland first where a
// compositor is named, as SDL 3, GLFW 3.4, GTK and Qt prefer it; X11 last,
// always tried, which says that no display is named where none is.
#include "entry/host_choice.h"

namespace velmar::entry {
namespace {

constexpr HostRow rows[] = {
    {"wayland", "Wayland", "WAYLAND_DISPLAY", "velmar-wayland.so", {}},
    {"x11", "X11", nullptr, "velmar-x11.so", {}},
};

}  // namespace

std::span<const HostRow> hostTable() { return rows; }

}  // namespace velmar::entry
