// Host modules loaded only from a trusted place. A candidate is refused, with
// its reason, when it or any folder above it belongs to someone other than root
// or the running user, or may be written by another user (a root-owned sticky
// folder, like /tmp, does not count as writable); its image is checked against
// its size before it is mapped, and a module of another version is refused.
// Names no host: the host table's chooser uses it for any module row.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/shared/host_module.h"

namespace velmar::host::shared {

// Why `path`, as `fstat` or `stat` described it, is not to be trusted for
// `user`; empty when it is.
std::string distrust(const std::string& path, const struct stat& status, uid_t user);

// Why the file open as `fd`, `size` bytes long, is no shared object this process
// can map: not ELF, another class, byte order or machine, or headers or segments
// that end past its size (a cut-short file would fault when touched). Empty when
// it is one. Reads at most its headers.
std::string checkModuleImage(int fd, uint64_t size);

// Opens `file` in the folder `place` to be loaded: every folder from the root
// down and the file itself trusted for `user`, the file a regular one (never
// through a symbolic link) whose image passes checkModuleImage. The descriptor
// (close-on-exec), or -1 with `reason`; `missing` is set when the folder or the
// file is not there, which is no refusal.
int openTrustedModule(const std::string& place, const std::string& file, uid_t user, bool& missing,
                      std::string& reason);

// Where modules are looked for, fixed when Velmar is built.
struct ModulePlaces {
    std::vector<std::string> installed;  // the install prefix's and the package's library folders
    std::string buildTree;               // the build's top folder
    std::string buildModules;            // its own module folder
};

// The places for the executable at `self` (its real path): the build's own
// module folder where `self` lies in the build tree, the installed ones
// everywhere else. Never a place found from where the executable is.
std::vector<std::string> modulePlaces(const std::string& self, const ModulePlaces& places);

class HostModuleLoader {
public:
    // `version` is the program's: a module of another is refused.
    HostModuleLoader(std::vector<std::string> places, std::string version, uid_t user);

    // Loads `file` from the first place that holds one and binds its entry
    // points; false with `reason` where no place holds it, or where the first
    // that does holds one that is refused or broken (no later place is tried:
    // that is what to say). A loaded module stays until it is unloaded.
    bool load(const std::string& file, HostEntryPoints& points, std::string& reason);
    // Lets go of the module load() gave for `file`, once no host it made is
    // left: a host that gave way leaves none of its libraries mapped.
    void unload(const std::string& file);

private:
    struct Loaded {
        std::string file;
        void* module;
        int fd;
    };
    std::vector<Loaded> loaded;
    std::vector<std::string> places;
    std::string version;
    uid_t user;
};

}  // namespace velmar::host::shared
