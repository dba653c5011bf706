// The host chooser: walks the host table (entry/host_choice.h).
#include "entry/host_choice.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/shared/host_module_loader.h"
#include "host/shared/linux_process.h"

namespace velmar::entry {
namespace {

// Chooses the host to run on by trying table rows in order until one connects. The environment
// first narrows the rows; each is then loaded if it is a module, asked to create its host, and let
// go again if it cannot connect and another row follows. The last row's host is kept even when
// unconnected, and the built-in NoHost stands in where none was made. Messages gather in one
// string that the caller prints or inspects. A variable set to an empty string counts as unset
// throughout.
bool named(const char* (*get)(const char*), const char* variable) {
    const char* value = get(variable);
    return value != nullptr && *value != '\0';
}

void say(std::string& said, const std::string& line) { said += line + "\n"; }

void sayHiddenVideoDriver(const char* (*get)(const char*), std::string& said) {
    if (!named(get, "SDL_VIDEODRIVER")) {
        return;
    }
    const char* driver = get("SDL_VIDEODRIVER");
    // The whole value must match: "dummy" gets the message, "x11,dummy" does not.
    for (const char* hidden : {"dummy", "offscreen", "evdev"}) {
        if (std::strcmp(driver, hidden) == 0) {
            say(said, std::string("velmar: SDL_VIDEODRIVER=") + driver +
                          " asks for a video driver that shows nothing on screen; Velmar uses no SDL and shows its "
                          "window on the display");
        }
    }
}

// The rows to try, in order: the one VELMAR_HOST names, else every row whose
// variable is set (and those that need none).
std::vector<const HostRow*> rowsToTry(std::span<const HostRow> rows, const char* (*get)(const char*),
                                      std::string& said) {
    std::vector<const HostRow*> tried;
    if (named(get, "VELMAR_HOST")) {
        const char* asked = get("VELMAR_HOST");
        std::string names;
        for (const HostRow& row : rows) {
            if (std::strcmp(row.name, asked) == 0) {
                // A row asked for by name is returned alone, whether or not the variable it needs
                // is set.
                return {&row};
            }
            names += (names.empty() ? "" : " or ") + std::string(row.name);
        }
        // With the rows wayland and x11, an unknown name is answered with "(wayland or x11)". The
        // walk then goes on as if VELMAR_HOST were unset.
        say(said,
            std::string("velmar: VELMAR_HOST=") + asked + " names no host (" + names + "); choosing by the display");
    }
    for (const HostRow& row : rows) {
        if (row.needs == nullptr || named(get, row.needs)) {
            tried.push_back(&row);
        }
    }
    return tried;
}

// A host's lastError without the host's own name in front: the line names it.
std::string withoutTitle(const HostRow& row, const std::string& error) {
    // For the title X11, "X11: no display" becomes "no display", since the line being built
    // already starts with the title. An error without that prefix is passed through whole.
    const std::string prefix = std::string(row.title) + ": ";
    return error.starts_with(prefix) ? error.substr(prefix.size()) : error;
}

// Puts the module loader behind the ModuleSource interface, so that the walk itself does not
// depend on where modules come from.
class TrustedModules final : public ModuleSource {
public:
    TrustedModules() : loader(places(), VELMAR_VERSION, geteuid()) {}
    bool load(const std::string& file, host::shared::HostEntryPoints& points, std::string& reason) override {
        return loader.load(file, points, reason);
    }
    void unload(const std::string& file) override { loader.unload(file); }

private:
    // Fixed when Velmar is built: the installed folders, and the build tree's
    // own for the executables that lie in it.
    static std::vector<std::string> places() {
        std::string self(4096, '\0');
        // readlink adds no terminator and cuts a long path silently, so a result that fills all
        // 4096 bytes may be incomplete. It is treated like a failure: no places are given.
        const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
        if (length <= 0 || static_cast<size_t>(length) >= self.size()) {
            return {};
        }
        // Cuts off the unused zeros, which would otherwise count as part of the path.
        self.resize(static_cast<size_t>(length));
        return host::shared::modulePlaces(
            self,
            {{VELMAR_INSTALLED_MODULE_DIR, VELMAR_PACKAGED_MODULE_DIR}, VELMAR_BUILD_TREE, VELMAR_BUILD_MODULE_DIR});
    }

    host::shared::HostModuleLoader loader;
};

}  // namespace

bool ChosenHost::start() {
    TrustedModules modules;
    std::string said;
    // The lambda is needed because std::getenv returns char*, and a pointer to it does not convert
    // to a pointer to a function returning const char*.
    const bool connected =
        start(hostTable(), [](const char* name) -> const char* { return std::getenv(name); }, modules, said);
    if (!said.empty()) {
        std::fputs(said.c_str(), stderr);
    }
    return connected;
}

// Returns true as soon as a host connects. On false, get() still gives a usable host: the last
// row's unconnected one, or the NoHost with its reason set.
bool ChosenHost::start(std::span<const HostRow> rows, const char* (*get)(const char*), ModuleSource& modules,
                       std::string& said) {
    said.clear();
    sayHiddenVideoDriver(get, said);
    const bool asked = named(get, "VELMAR_HOST");
    const std::vector<const HostRow*> tried = rowsToTry(rows, get, said);
    // Stands if no row qualifies and the loop never runs; otherwise later failures overwrite it.
    std::string reason = "the host table has no row for this environment";
    for (size_t i = 0; i < tried.size(); ++i) {
        const HostRow& row = *tried[i];
        const bool last = i + 1 == tried.size();
        const char* failure = "could not be loaded";
        host::shared::HostEntryPoints points = row.linked;
        // A linked row already has its entry points and skips the load. For a module row, load
        // fills them in, or gives the reason when it returns false.
        if (row.module == nullptr || modules.load(row.module, points, reason)) {
            bool connected = false;
            host::Host* host = points.create(VELMAR_VERSION, &host::shared::terminationFlag(), &connected);
            if (host == nullptr) {
                failure = "made no host";
                reason = std::string("it is not Velmar ") + VELMAR_VERSION + "'s, or memory ran out";
                if (row.module != nullptr) {
                    modules.unload(row.module);
                }
            } else if (connected || last) {
                // The destroy function is stored with the host, because the host must be destroyed
                // by the same module that created it.
                made = host;
                destroy = points.destroy;
                chosen = &row;
                if (connected) {
                    return true;
                }
                failure = "could not connect";
                reason = withoutTitle(row, host->lastError());
            } else {
                failure = "could not connect";
                reason = withoutTitle(row, host->lastError());
                // The order matters: destroy is code inside the module, so the module may be
                // unloaded only afterwards.
                points.destroy(host);
                if (row.module != nullptr) {
                    modules.unload(row.module);  // none of its libraries stays mapped for the next host
                }
            }
        }
        // Comes before the messages, so a walk that is cut short does not announce a next host it
        // will not try.
        if (host::shared::terminationSeen()) {
            break;  // asked to end on the way: no further host is tried
        }
        const std::string line = std::string("velmar: ") + row.title + " " + failure + " (" + reason + "); ";
        // One row left is not proof that it was asked for. With VELMAR_HOST=foo and no
        // WAYLAND_DISPLAY, x11 alone remains, yet the name differs, so the message must not claim
        // that VELMAR_HOST chose it.
        const bool onlyAsked = asked && tried.size() == 1 && std::strcmp(get("VELMAR_HOST"), row.name) == 0;
        if (!last) {
            say(said, line + "trying " + tried[i + 1]->title);
        } else if (made == nullptr) {
            // Said once, as the reason the box gives, as an unconnected host's is.
            none.setReason(line + (onlyAsked ? std::string("VELMAR_HOST=") + row.name + " asks for no other host"
                                             : std::string("no host is left")));
            return false;
        } else if (onlyAsked) {
            say(said, line + "VELMAR_HOST=" + row.name + " asks for no other host");
        }
    }
    // Reached without a host when no row qualified or a termination signal ended the walk early.
    if (made == nullptr) {
        none.setReason("velmar: no host could be made (" + reason + ")");
    }
    return false;
}

ChosenHost::~ChosenHost() {
    // A NoHost needs no destroy call, being a member of this object.
    if (made != nullptr) {
        destroy(made);
    }
}

// The reference is good only while this object lives, and should be fetched after start, which may
// change which host it names.
host::Host& ChosenHost::get() { return made != nullptr ? *made : static_cast<host::Host&>(none); }

}  // namespace velmar::entry
