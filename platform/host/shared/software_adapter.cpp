// The software adapter's description.
#include "host/shared/software_adapter.h"

#include <unistd.h>

namespace velmar::host::shared {

AdapterDescription softwareAdapter(const std::string& where) {
    AdapterDescription about;
    for (char c : "Velmar software device (" + where + ")") {
        about.description += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    // Everything lives in system memory: nothing is dedicated.
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        about.sharedSystemMemory = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 2;
    }
    return about;
}

}  // namespace velmar::host::shared
