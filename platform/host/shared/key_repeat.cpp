// The repeat grid: whole nanoseconds, the k-th repeat computed from the press.
#include "host/shared/key_repeat.h"

namespace velmar::host::shared {
namespace {

constexpr int64_t nsPerSecond = 1000000000;

}  // namespace

void KeyRepeat::setTiming(int32_t ratePerSecond, int32_t delay) {
    rate = ratePerSecond <= 0 ? 0 : ratePerSecond > highestRate ? highestRate : ratePerSecond;
    delayMs = delay < 0 ? 0 : delay;
}

void KeyRepeat::press(uint32_t key, int64_t nowNs) {
    active = rate > 0;
    held = key;
    pressedNs = nowNs;
    pressRate = rate;
    pressDelayMs = delayMs;
    next = 0;
}

void KeyRepeat::release(uint32_t key) {
    if (active && key == held) {
        active = false;
    }
}

int64_t KeyRepeat::dueAt(int64_t k) const {
    // Whole seconds and the rest apart: no product outgrows 64 bits.
    return pressedNs + int64_t{pressDelayMs} * 1000000 + k / pressRate * nsPerSecond +
           k % pressRate * nsPerSecond / pressRate;
}

uint32_t KeyRepeat::takeDue(int64_t nowNs, uint32_t limit) {
    if (!active || nowNs < dueAt(next)) {
        return 0;
    }
    // The repeats at or before now: the last index k with dueAt(k) <= now.
    const int64_t sinceFirst = nowNs - dueAt(0);
    int64_t last = sinceFirst / nsPerSecond * pressRate + (sinceFirst % nsPerSecond) * pressRate / nsPerSecond;
    while (last > 0 && dueAt(last) > nowNs) {
        --last;
    }
    while (dueAt(last + 1) <= nowNs) {
        ++last;
    }
    const int64_t count = last - next + 1;
    next = last + 1;
    return count > int64_t{limit} ? limit : static_cast<uint32_t>(count);
}

}  // namespace velmar::host::shared
