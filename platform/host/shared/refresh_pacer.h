// Presentation pacing shared by the real hosts: refreshes on an exact rational
// grid at the display's rate and a wait for the n-th one, on the clock it is
// given. Knows no window system; a host tells it the rate and calls it after
// each present. Tests hand it a virtual clock.
#pragma once

#include <cstdint>

#include "host/shared/monotonic_clock.h"

namespace velmar::host::shared {

// Refresh k of the current rate is at origin + k * denominator * 1e9 / numerator
// nanoseconds, rounded down, computed afresh for every k: no rounding accumulates.
class Pacer {
public:
    static constexpr uint32_t fallbackHz = 60;
    static constexpr uint32_t lowestHz = 5;
    static constexpr uint32_t highestHz = 1000;

    explicit Pacer(PacingClock& clock) : clock(clock) {}

    // The display's rate from now on. Zero, or a rate outside lowestHz to
    // highestHz, is taken as unknown: fallbackHz then. Once pacing has begun, a
    // new rate counts from the last refresh waited for under the old one.
    void setRate(uint32_t numerator, uint32_t denominator);
    // Sleeps until the `intervals`-th refresh after the last one waited for, or
    // the next one from now when that has passed already; 0 returns at once. The
    // first wait starts the grid at the present moment.
    void waitForRefresh(unsigned intervals);
    // The same refresh's time, taken as waited for, without the sleep: for a
    // host that waits on something else until then (its display's own word).
    int64_t nextRefreshNs(unsigned intervals);
    // Takes `nowNs` as a refresh just seen from outside (a compositor's frame
    // callback): the grid starts again there, and the next wait ends a whole
    // period after it.
    void refreshSeenAt(int64_t nowNs);
    // Sleeps until the frame shown at `presentedNs` (the compositor's word, on
    // this clock) has been up `intervals` - 1 refreshes of `refreshNs` each (the
    // rate's where that is 0 or no display's), so that the next frame is shown
    // `intervals` refreshes after it; returns at once where that has passed. A
    // time still to come is taken as now. The grid starts again there.
    void waitAfterPresented(int64_t presentedNs, uint64_t refreshNs, unsigned intervals);

    uint32_t rateNumerator() const { return numerator; }
    uint32_t rateDenominator() const { return denominator; }

private:
    // Nanoseconds from the origin to refresh `k` (k >= 0) at the current rate.
    int64_t offsetNs(int64_t k) const;
    // The last refresh at or before `elapsedNs` after the origin.
    int64_t refreshAt(int64_t elapsedNs) const;

    PacingClock& clock;
    uint32_t numerator = fallbackHz;
    uint32_t denominator = 1;
    // One refresh is wholeNs + partNs / numerator nanoseconds.
    uint64_t wholeNs = 1000000000 / fallbackHz;
    uint64_t partNs = 1000000000 % fallbackHz;
    bool started = false;
    int64_t originNs = 0;
    int64_t lastRefresh = 0;
};

}  // namespace velmar::host::shared
