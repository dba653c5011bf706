// Which host runs the program, chosen at run time from the environment, and the
// chosen host itself. VELMAR_HOST (x11 or wayland) names one outright; else
// Wayland where WAYLAND_DISPLAY names a session's compositor (also with DISPLAY
// set, as SDL 3, GLFW 3.4, GTK and Qt prefer it), and X11 everywhere else. With
// no display at all X11 is chosen and reports that. The Wayland host is a module
// (host/wayland/wayland_module.h) loaded only when chosen; where it cannot be
// loaded, that is said and X11 is used.
#pragma once

#include <string>

#include "host/wayland/wayland_module.h"
#include "host/x11/x11_host.h"

namespace velmar::entry {

enum class HostKind { X11, Wayland };

// The choice for the environment `get` reads (std::getenv's signature). A
// VELMAR_HOST naming no host is ignored, and said in `warning`; so is an
// SDL_VIDEODRIVER that asked SDL (which Velmar no longer uses) to show nothing.
HostKind chooseHost(const char* (*get)(const char*), std::string& warning);

class ChosenHost {
public:
    ChosenHost() = default;
    ~ChosenHost();
    ChosenHost(const ChosenHost&) = delete;
    ChosenHost& operator=(const ChosenHost&) = delete;

    // Chooses from the process environment (a warning is said on standard
    // error) and starts the host; false (with its lastError) when it could not
    // start, though it is still usable: it then offers no output.
    bool start();
    host::Host& get();
    HostKind kind() const { return chosen; }

private:
    // Loads the Wayland module and starts its host; false (with `reason`) where
    // the module cannot be loaded or made a host. `started` is the host's start.
    bool loadWayland(bool& started, std::string& reason);

    HostKind chosen = HostKind::X11;
    host::x11::X11Host x11;
    host::Host* wayland = nullptr;  // the module's, while chosen
    VelmarWaylandDestroy destroyWayland = nullptr;
};

}  // namespace velmar::entry
