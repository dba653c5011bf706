// The host chooser.
#include "entry/host_choice.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/shared/linux_process.h"
#include "host/shared/library_symbols.h"

namespace velmar::entry {
namespace {

const char* processEnvironment(const char* name) { return std::getenv(name); }

bool named(const char* (*get)(const char*), const char* variable) {
    const char* value = get(variable);
    return value != nullptr && *value != '\0';
}

void add(std::string& warning, const std::string& line) { warning += (warning.empty() ? "" : "\n") + line; }

// Where the Wayland module may be, by absolute path (nothing the environment or
// the working folder names): in lib/velmar/hosts beside the executable's folder
// (bin/ under a prefix, or the build's test and benchmark folders), then beside
// the executable (the build's top).
std::vector<std::string> waylandModulePaths() {
    std::string self(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || static_cast<size_t>(length) >= self.size()) {
        return {};
    }
    self.resize(static_cast<size_t>(length));
    const std::string folder = self.substr(0, self.rfind('/'));
    const std::string relative = std::string("/" VELMAR_MODULE_DIR "/") + VELMAR_WAYLAND_MODULE;
    return {folder.substr(0, folder.rfind('/')) + relative, folder + relative};
}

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
    if (chosen == HostKind::Wayland) {
        bool started = false;
        std::string reason;
        if (loadWayland(started, reason)) {
            return started;
        }
        std::fprintf(stderr, "velmar: the Wayland host could not be loaded (%s); using X11\n", reason.c_str());
        chosen = HostKind::X11;
    }
    return x11.start();
}

bool ChosenHost::loadWayland(bool& started, std::string& reason) {
    // Never unloaded: the module's code may still be named in late reports
    // (a sanitizer's, at exit) after the host is gone.
    void* module = nullptr;
    for (const std::string& path : waylandModulePaths()) {
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) {
            break;
        }
        const char* why = dlerror();
        const bool there = access(path.c_str(), F_OK) == 0;
        if (there || reason.empty()) {
            reason = why != nullptr ? why : path + " cannot be loaded";
        }
        if (there) {
            return false;  // a module that is there but broken is what to say, not a later miss
        }
    }
    if (module == nullptr) {
        if (reason.empty()) {
            reason = "the executable's own path is not known";
        }
        return false;
    }
    VelmarWaylandCreate create = nullptr;
    if (!host::shared::bindSymbol(module, VELMAR_WAYLAND_CREATE, create) ||
        !host::shared::bindSymbol(module, VELMAR_WAYLAND_DESTROY, destroyWayland)) {
        reason = VELMAR_WAYLAND_MODULE " lacks its entry points";
        return false;
    }
    wayland = create(VELMAR_VERSION, &host::shared::terminationFlag(), &started);
    if (wayland == nullptr) {
        reason = VELMAR_WAYLAND_MODULE " made no host: it is not Velmar " VELMAR_VERSION "'s, or memory ran out";
        return false;
    }
    return true;
}

ChosenHost::~ChosenHost() {
    if (wayland != nullptr) {
        destroyWayland(wayland);
    }
}

host::Host& ChosenHost::get() {
    if (chosen == HostKind::Wayland && wayland != nullptr) {
        return *wayland;
    }
    return x11;
}

}  // namespace velmar::entry
