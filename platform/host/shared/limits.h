// How long a real host waits on its peer, each in nanoseconds on the monotonic
// clock. A wait that runs out is a failure with its reason, never a hang; every
// wait is also cut short by a termination request.
#pragma once

#include <cstdint>

#include "host/shared/monotonic_clock.h"

namespace velmar::host::shared::limits {

constexpr int64_t connectNs = 5000 * nsPerMs;    // a display server's or compositor's connection set-up
constexpr int64_t firstShowNs = 2000 * nsPerMs;  // a new window's first map or configure
constexpr int64_t frameTripNs = 500 * nsPerMs;   // a frame's round trip: later frames are skipped until it is in
constexpr int64_t closeTripNs = 250 * nsPerMs;   // the last round trip before a connection or box is closed
constexpr int64_t boxStepNs = 50 * nsPerMs;      // how often a modal box looks at the termination flag at most
constexpr int64_t lastResortNs = 900 * nsPerMs;  // a termination request the normal shutdown has not ended

}  // namespace velmar::host::shared::limits
