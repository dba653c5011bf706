// The host chooser.
#include "entry/host_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmar::entry {
namespace {

const char* processEnvironment(const char* name) { return std::getenv(name); }

bool named(const char* (*get)(const char*), const char* variable) {
    const char* value = get(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

HostKind chooseHost(const char* (*get)(const char*), std::string& warning) {
    warning.clear();
    if (named(get, "VELMAR_HOST")) {
        const char* asked = get("VELMAR_HOST");
        if (std::strcmp(asked, "x11") == 0) {
            return HostKind::X11;
        }
        if (std::strcmp(asked, "wayland") == 0) {
            return HostKind::Wayland;
        }
        if (std::strcmp(asked, "sdl") == 0) {
            return HostKind::Sdl;
        }
        warning = std::string("velmar: VELMAR_HOST=") + asked +
                  " names no host (x11, wayland or sdl); choosing by the display";
    }
    if (named(get, "SDL_VIDEODRIVER")) {
        return HostKind::Sdl;
    }
    if (named(get, "WAYLAND_DISPLAY")) {
        return HostKind::Wayland;
    }
    return HostKind::X11;
}

bool ChosenHost::start() {
    std::string warning;
    chosen = chooseHost(processEnvironment, warning);
    if (!warning.empty()) {
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
    switch (chosen) {
        case HostKind::X11: return x11.start();
        case HostKind::Wayland: return wayland.start();
        case HostKind::Sdl: return sdl.start();
    }
    return false;
}

host::Host& ChosenHost::get() {
    switch (chosen) {
        case HostKind::X11: return x11;
        case HostKind::Wayland: return wayland;
        case HostKind::Sdl: return sdl;
    }
    return x11;
}

}  // namespace velmar::entry
