// The standard-error box.
#include "host/shared/stderr_box.h"

#include <cstdio>

namespace velmar::host::shared {

// Prints the box's strings as arguments of fixed formats, so a percent sign in them comes out as
// it stands.
void writeBoxToStandardError(const std::string& caption, const std::string& text, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (!reason.empty()) {
        std::fprintf(stderr, "%s\n", reason.c_str());
    }
}

}  // namespace velmar::host::shared
