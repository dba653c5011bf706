// Key repeats made by the client, for a window system that sends none (Wayland,
// a console): the key held last repeats after the given delay at the given rate,
// on an exact grid from the press (repeat k is at press + delay + k / rate
// seconds, computed afresh for each k). Pure arithmetic on the times it is
// given: no clock, no window system.
#pragma once

#include <cstdint>

namespace velmar::host::shared {

class KeyRepeat {
public:
    static constexpr int32_t highestRate = 1000;  // repeats per second; more is taken as this

    // As wl_keyboard.repeat_info gives them: a rate of 0 (or less) turns repeating off; a
    // negative delay counts as none. Applies from the next press.
    void setTiming(int32_t ratePerSecond, int32_t delayMs);
    // `key` went down at `nowNs` and repeats (the keymap says so): it now repeats
    // in place of any other.
    void press(uint32_t key, int64_t nowNs);
    // Ends the repeating when `key` is the one repeating.
    void release(uint32_t key);
    void stop() { active = false; }

    // The repeats due by `nowNs` that were not counted before; at most `limit`
    // (the rest are dropped, the grid going on from now).
    uint32_t takeDue(int64_t nowNs, uint32_t limit);
    bool repeating() const { return active; }
    uint32_t key() const { return held; }

private:
    int64_t dueAt(int64_t k) const;

    int32_t rate = 25;  // what a compositor that never says gives, as X servers do
    int32_t delayMs = 600;
    int32_t pressRate = 25;
    int32_t pressDelayMs = 600;
    bool active = false;
    uint32_t held = 0;
    int64_t pressedNs = 0;
    int64_t next = 0;  // index of the next repeat not yet taken
};

}  // namespace velmar::host::shared
