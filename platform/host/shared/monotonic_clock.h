// The one clock the real hosts read: CLOCK_MONOTONIC in nanoseconds, the waits
// on it (absolute-deadline sleeps, poll timeouts toward a deadline), and the
// interface pacing reads it through, so that tests can hand in a virtual one.
#pragma once

#include <csignal>
#include <cstdint>

namespace velmar::host::shared {

constexpr int64_t nsPerMs = 1000000;
constexpr int64_t nsPerSecond = 1000000000;

// Nanoseconds on CLOCK_MONOTONIC.
int64_t monotonicNs();

// A poll() timeout in milliseconds that ends no earlier than `deadlineNs`: 0 once
// it has passed, never more than a poll() can take.
int pollTimeoutMs(int64_t deadlineNs);
// The same for a wait of `spanNs` from now, without reading the clock.
int pollTimeoutSpanMs(int64_t spanNs);

// Monotonic time in nanoseconds, and sleeping until a moment of it.
class PacingClock {
public:
    virtual int64_t nowNs() = 0;
    // Returns at `deadlineNs` or later; false when it returned earlier because
    // the program is being stopped.
    virtual bool sleepUntilNs(int64_t deadlineNs) = 0;

protected:
    ~PacingClock() = default;
};

// CLOCK_MONOTONIC with absolute-deadline sleeps. A signal that interrupts a sleep
// ends it early only once `stopFlag` (when given) is non-zero; a flag already set
// keeps it from sleeping at all. The flag is only read.
class MonotonicClock final : public PacingClock {
public:
    explicit MonotonicClock(const volatile std::sig_atomic_t* stopFlag = nullptr) : stop(stopFlag) {}
    int64_t nowNs() override { return monotonicNs(); }
    bool sleepUntilNs(int64_t deadlineNs) override;

private:
    const volatile std::sig_atomic_t* stop;
};

}  // namespace velmar::host::shared
