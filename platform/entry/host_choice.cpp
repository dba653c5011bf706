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

void add(std::string& warning, const std::string& line) { warning += (warning.empty() ? "" : "\n") + line; }

}  // namespace

HostKind chooseHost(const char* (*get)(const char*), std::string& warning) {
    warning.clear();
    if (named(get, "SDL_VIDEODRIVER")) {
        const char* driver = get("SDL_VIDEODRIVER");
        for (const char* hidden : {"dummy", "offscreen", "evdev"}) {
            if (std::strcmp(driver, hidden) == 0) {
                add(warning, std::string("velmar: SDL_VIDEODRIVER=") + driver +
                                 " asks for a video driver that shows nothing on screen; Velmar uses no SDL and "
                                 "shows its window on the display");
            }
        }
    }
    if (named(get, "VELMAR_HOST")) {
        const char* asked = get("VELMAR_HOST");
        if (std::strcmp(asked, "x11") == 0) {
            return HostKind::X11;
        }
        if (std::strcmp(asked, "wayland") == 0) {
            return HostKind::Wayland;
        }
        add(warning,
            std::string("velmar: VELMAR_HOST=") + asked + " names no host (x11 or wayland); choosing by the display");
    }
    return named(get, "WAYLAND_DISPLAY") ? HostKind::Wayland : HostKind::X11;
}

bool ChosenHost::start() {
    std::string warning;
    chosen = chooseHost(processEnvironment, warning);
    if (!warning.empty()) {
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
    return chosen == HostKind::X11 ? x11.start() : wayland.start();
}

host::Host& ChosenHost::get() {
    if (chosen == HostKind::Wayland) {
        return wayland;
    }
    return x11;
}

}  // namespace velmar::entry
