// The host table and the chooser that walks it, as GLFW and SDL walk their
// platforms. Each row names a host, says how it is made (linked into the
// program, or from a module file in a trusted place, host/shared/
// host_module_loader.h) and which environment variable it is tried for. A row
// that cannot be made or cannot connect gives way to the next, said in one
// line; VELMAR_HOST names the one row to try. Adding a host is a folder and a
// row in host_table.cpp.
#pragma once

#include <span>
#include <string>

#include "entry/no_host.h"
#include "host/host.h"
#include "host/shared/host_module.h"

namespace velmar::entry {

struct HostRow {
    const char* name;                      // what VELMAR_HOST names it by
    const char* title;                     // what is said of it, and how its lastError begins
    const char* needs;                     // the environment variable it is tried for; null: always tried
    const char* module;                    // its module's file name; null for a linked host
    host::shared::HostEntryPoints linked;  // a linked host's
};

// The rows in the order they are tried (host_table.cpp).
std::span<const HostRow> hostTable();

// Where a module row's entry points come from: the trusted loader, or a test's.
class ModuleSource {
public:
    // False with `reason` where the module is missing, refused or broken.
    virtual bool load(const std::string& file, host::shared::HostEntryPoints& points, std::string& reason) = 0;
    // Lets go of a module whose host gave way (none it made is left).
    virtual void unload(const std::string& file) = 0;

protected:
    ~ModuleSource() = default;
};

class ChosenHost {
public:
    ChosenHost() = default;
    ~ChosenHost();
    ChosenHost(const ChosenHost&) = delete;
    ChosenHost& operator=(const ChosenHost&) = delete;

    // Walks the host table for the process environment, loading modules from
    // the trusted places only; what it has to say goes to standard error.
    bool start();
    // Walks `rows` for the environment `get` reads (std::getenv's signature),
    // appending each line it has to say to `said`. True when a host connected;
    // else the last row tried is in use, unconnected (it offers no output), or
    // a NoHost where it could not be made, whose box gives the last row's line
    // (not said apart). A termination signal on the way ends the walk. Call once.
    bool start(std::span<const HostRow> rows, const char* (*get)(const char*), ModuleSource& modules,
               std::string& said);

    host::Host& get();
    // The row of the host in use; null for the NoHost.
    const HostRow* row() const { return chosen; }

private:
    host::Host* made = nullptr;
    VelmarHostDestroy destroy = nullptr;
    const HostRow* chosen = nullptr;
    NoHost none;
};

}  // namespace velmar::entry
