// The adapter every real host describes: the stand-in's software device, with
// half the machine's memory as its shared system memory and nothing dedicated.
#pragma once

#include <string>

#include "host/host.h"

namespace velmar::host::shared {

// "Velmar software device (WHERE)": `where` names the host and what it runs on.
AdapterDescription softwareAdapter(const std::string& where);

}  // namespace velmar::host::shared
