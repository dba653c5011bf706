// The Wayland host's own key repeats against times it is handed (a virtual
// clock): the first after the compositor's delay, then on an exact grid at its
// rate with no drift over long holds, a stall counted at once and bounded, the
// release, another key and a rate of 0 ending the repeating, and timings no
// compositor should send taken safely.
#include "host/shared/key_repeat.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using velmar::host::shared::KeyRepeat;

constexpr int64_t ms = 1000000;
constexpr uint32_t unbounded = 1u << 30;

// Repeats taken by polling every `stepNs` from `fromNs` to `toNs`, summed.
uint64_t takenBetween(KeyRepeat& repeat, int64_t fromNs, int64_t toNs, int64_t stepNs) {
    uint64_t total = 0;
    for (int64_t t = fromNs; t <= toNs; t += stepNs) {
        total += repeat.takeDue(t, unbounded);
    }
    return total;
}

TEST(WaylandKeyRepeat, FirstAfterTheDelayThenAtTheRate) {
    KeyRepeat repeat;
    repeat.setTiming(40, 400);  // Weston's
    repeat.press(30, 1000 * ms);
    EXPECT_EQ(repeat.takeDue(1000 * ms + 399 * ms, unbounded), 0u);
    EXPECT_EQ(repeat.takeDue(1000 * ms + 400 * ms, unbounded), 1u) << "the first at the delay itself";
    EXPECT_EQ(repeat.takeDue(1000 * ms + 424 * ms, unbounded), 0u);
    EXPECT_EQ(repeat.takeDue(1000 * ms + 425 * ms, unbounded), 1u) << "every 25 ms after";
    EXPECT_EQ(repeat.takeDue(1000 * ms + 425 * ms, unbounded), 0u) << "none counted twice";
    EXPECT_EQ(repeat.key(), 30u);
}

TEST(WaylandKeyRepeat, ARateThatDoesNotDivideASecondKeepsItsGridOverAnHour) {
    struct Case {
        int32_t rate, delayMs;
        int64_t stepNs;
    };
    for (const Case& c : std::vector<Case>{{33, 250, 16666667}, {7, 600, 1 * ms}, {1000, 0, 3 * ms}, {3, 1, 7 * ms}}) {
        KeyRepeat repeat;
        repeat.setTiming(c.rate, c.delayMs);
        const int64_t pressed = 123456789;
        repeat.press(5, pressed);
        const int64_t hour = int64_t{3600} * 1000 * ms;
        // In steps of a frame the count never drifts: rate repeats a second, plus the first.
        const uint64_t taken = takenBetween(repeat, pressed, pressed + c.delayMs * ms + hour, c.stepNs);
        const int64_t last = pressed + c.delayMs * ms + hour;
        const uint64_t expected = static_cast<uint64_t>(3600) * static_cast<uint64_t>(c.rate) + 1;
        const uint64_t atTheEnd = repeat.takeDue(last, unbounded);  // the steps may stop short of the end
        EXPECT_EQ(taken + atTheEnd, expected) << "rate " << c.rate << ", step " << c.stepNs;
    }
}

TEST(WaylandKeyRepeat, AStallIsCountedAtOnceUpToTheLimitAndTheGridGoesOn) {
    KeyRepeat repeat;
    repeat.setTiming(25, 600);
    repeat.press(17, 0);
    EXPECT_EQ(repeat.takeDue(600 * ms + 999 * ms, unbounded), 25u) << "the first and 24 more within the second";
    EXPECT_EQ(repeat.takeDue(600 * ms + 10000 * ms, 100), 100u) << "a long stall gives at most the limit";
    EXPECT_EQ(repeat.takeDue(600 * ms + 10000 * ms, unbounded), 0u) << "the dropped ones do not come later";
    EXPECT_EQ(repeat.takeDue(600 * ms + 10040 * ms, unbounded), 1u);
}

TEST(WaylandKeyRepeat, ReleaseAnotherKeyOrNoRateEndsIt) {
    KeyRepeat repeat;
    repeat.setTiming(25, 100);
    repeat.press(1, 0);
    repeat.release(2);
    EXPECT_TRUE(repeat.repeating()) << "the release of another key";
    repeat.release(1);
    EXPECT_FALSE(repeat.repeating());
    EXPECT_EQ(repeat.takeDue(10000 * ms, unbounded), 0u);

    repeat.press(1, 0);
    repeat.press(2, 50 * ms);  // the newest key repeats in its place, from its own press
    EXPECT_EQ(repeat.takeDue(149 * ms, unbounded), 0u);
    EXPECT_EQ(repeat.takeDue(150 * ms, unbounded), 1u);
    EXPECT_EQ(repeat.key(), 2u);

    repeat.setTiming(0, 100);
    repeat.press(3, 0);
    EXPECT_FALSE(repeat.repeating()) << "a rate of 0 turns repeating off";
}

TEST(WaylandKeyRepeat, TimingsNoCompositorShouldSendAreTakenSafely) {
    struct Case {
        int32_t rate, delayMs;
        uint32_t inTheFirstSecond;  // after the delay as taken
    };
    for (const Case& c : std::vector<Case>{{-5, 100, 0}, {1 << 30, 0, KeyRepeat::highestRate + 1}, {10, -400, 11}}) {
        KeyRepeat repeat;
        repeat.setTiming(c.rate, c.delayMs);
        repeat.press(9, 0);
        EXPECT_EQ(repeat.takeDue((c.delayMs > 0 ? c.delayMs : 0) * ms + 1000 * ms, unbounded), c.inTheFirstSecond)
            << "rate " << c.rate << ", delay " << c.delayMs;
    }
}

}  // namespace
