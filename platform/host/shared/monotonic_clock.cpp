// CLOCK_MONOTONIC, read and slept on. Touches no process-wide state: the stop
// flag is only read.
#include "host/shared/monotonic_clock.h"

#include <cerrno>
#include <climits>
#include <ctime>

namespace velmar::host::shared {

int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * nsPerSecond + now.tv_nsec;
}

int pollTimeoutMs(int64_t deadlineNs) { return pollTimeoutSpanMs(deadlineNs - monotonicNs()); }

int pollTimeoutSpanMs(int64_t spanNs) {
    if (spanNs <= 0) {
        return 0;
    }
    const int64_t ms = (spanNs + nsPerMs - 1) / nsPerMs;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool MonotonicClock::sleepUntilNs(int64_t deadlineNs) {
    if (deadlineNs < 0) {
        deadlineNs = 0;
    }
    timespec until{};
    until.tv_sec = static_cast<time_t>(deadlineNs / nsPerSecond);
    until.tv_nsec = static_cast<long>(deadlineNs % nsPerSecond);
    for (;;) {
        if (stop != nullptr && *stop != 0) {
            return false;
        }
        // Returns the error itself, EINTR when a signal handler ran.
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != EINTR) {
            return true;
        }
    }
}

}  // namespace velmar::host::shared
