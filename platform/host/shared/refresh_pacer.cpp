// Refresh arithmetic in whole nanoseconds on a rational rate.
#include "host/shared/refresh_pacer.h"

namespace velmar::host::shared {
void Pacer::setRate(uint32_t num, uint32_t den) {
    const uint64_t wide = num;
    if (num == 0 || den == 0 || wide < uint64_t{lowestHz} * den || wide > uint64_t{highestHz} * den) {
        num = fallbackHz;
        den = 1;
    }
    if (num == numerator && den == denominator) {
        return;
    }
    if (started) {
        // The last refresh under the old rate is the new rate's refresh 0.
        originNs += offsetNs(lastRefresh);
        lastRefresh = 0;
    }
    numerator = num;
    denominator = den;
    // At most 2^32 * 1e9: within 64 bits.
    const uint64_t periodTimesNumerator = uint64_t{den} * static_cast<uint64_t>(nsPerSecond);
    wholeNs = periodTimesNumerator / num;
    partNs = periodTimesNumerator % num;
}

int64_t Pacer::offsetNs(int64_t k) const {
    // k * (whole + part / num) with k = q * num + r: the part's share is
    // q * part + r * part / num, where r * part < num^2 fits in 64 bits.
    const auto refresh = static_cast<uint64_t>(k);
    const uint64_t q = refresh / numerator;
    const uint64_t r = refresh % numerator;
    return static_cast<int64_t>(refresh * wholeNs + q * partNs + r * partNs / numerator);
}

int64_t Pacer::refreshAt(int64_t elapsedNs) const {
    // A floating-point estimate, then made exact on the integer grid.
    const long double period =
        static_cast<long double>(wholeNs) + static_cast<long double>(partNs) / static_cast<long double>(numerator);
    auto k = static_cast<int64_t>(static_cast<long double>(elapsedNs) / period);
    while (k > 0 && offsetNs(k) > elapsedNs) {
        --k;
    }
    while (offsetNs(k + 1) <= elapsedNs) {
        ++k;
    }
    return k;
}

void Pacer::refreshSeenAt(int64_t nowNs) {
    started = true;
    originNs = nowNs;
    lastRefresh = 0;
}

void Pacer::waitAfterPresented(int64_t presentedNs, uint64_t refreshNs, unsigned intervals) {
    const int64_t now = clock.nowNs();
    const int64_t shown = presentedNs < now ? presentedNs : now;
    const unsigned more = intervals > 0 ? intervals - 1 : 0;
    const bool stated = refreshNs >= uint64_t{nsPerSecond} / highestHz && refreshNs <= uint64_t{nsPerSecond} / lowestHz;
    started = true;
    originNs = shown;
    lastRefresh = more;
    const int64_t due = shown + (stated ? static_cast<int64_t>(refreshNs) * more : offsetNs(more));
    if (due > now) {
        clock.sleepUntilNs(due);
    }
}

void Pacer::waitForRefresh(unsigned intervals) {
    if (intervals > 0) {
        clock.sleepUntilNs(nextRefreshNs(intervals));
    }
}

int64_t Pacer::nextRefreshNs(unsigned intervals) {
    const int64_t now = clock.nowNs();
    if (intervals == 0) {
        return now;
    }
    if (!started) {
        started = true;
        originNs = now;
        lastRefresh = 0;
    }
    const int64_t elapsed = now > originNs ? now - originNs : 0;
    const int64_t wanted = lastRefresh + static_cast<int64_t>(intervals);
    // The refresh wanted is still ahead (each frame on time): it is the one.
    // Only a late frame needs the search for the next refresh from now.
    int64_t refresh = wanted;
    int64_t at = offsetNs(wanted);
    if (at <= elapsed) {
        refresh = refreshAt(elapsed) + 1;
        at = offsetNs(refresh);
    }
    lastRefresh = refresh;
    return originNs + at;
}

}  // namespace velmar::host::shared
