// The message box where no box can be shown: its caption and text on standard
// error, with the reason no box could be shown. Shared by the real hosts.
#pragma once

#include <string>

namespace velmar::host::shared {

// Writes "CAPTION: TEXT" and then `reason` (when there is one), a line each.
void writeBoxToStandardError(const std::string& caption, const std::string& text, const std::string& reason);

}  // namespace velmar::host::shared
