// Virtual time for the message queue's clock in tests against the scripted host:
// it stands still until a test moves it on, so the rate the queue measures is
// the one the test makes.
#pragma once

#include <cstdint>

#include "win32/window_system.h"

namespace velmar::testing {

class VirtualQueueClock final : public win32::QueueClock {
public:
    int64_t nowNs() override { return now; }
    void advance(int64_t ns) { now += ns; }

private:
    int64_t now = 0;
};

}  // namespace velmar::testing
