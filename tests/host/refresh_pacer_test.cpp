// The real hosts' pacer against a virtual clock that jumps to each deadline:
// refreshes exactly on the rational grid over hours of frames, mode switches up
// and down re-anchored without a frozen gap, a late present followed by no burst,
// sync intervals, rates that cannot be a display's; and the monotonic clock's
// sleep ended by a stop signal.
#include "host/shared/refresh_pacer.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using velmar::host::shared::MonotonicClock;
using velmar::host::shared::Pacer;
using velmar::host::shared::PacingClock;

__extension__ using Wide = __int128;

// Nanoseconds from the grid's origin to refresh k at num/den Hz, rounded down.
int64_t exactNs(int64_t k, uint32_t num, uint32_t den) {
    return static_cast<int64_t>(static_cast<Wide>(k) * den * 1000000000 / num);
}

struct Rate {
    uint32_t num;
    uint32_t den;
};

constexpr Rate ntsc{60000, 1001};     // 59.94 Hz
constexpr Rate odd{8487500, 112463};  // 75.47 Hz
constexpr Rate fifty{50, 1};
constexpr Rate sixty{60, 1};
constexpr int64_t workNs = 100000;           // each frame's drawing before its present: a tenth of a millisecond
constexpr int64_t bootNs = 123456789012345;  // some 34 hours of uptime

// Moves only when told to, or to the deadline of a sleep.
class VirtualClock final : public PacingClock {
public:
    int64_t nowNs() override { return now; }
    bool sleepUntilNs(int64_t deadlineNs) override {
        ++sleeps;
        now = deadlineNs > now ? deadlineNs : now;
        return true;
    }
    int64_t now = bootNs;
    int sleeps = 0;
};

// A frame loop on the virtual clock: each frame draws for workNs, then waits.
class PacedLoop {
public:
    explicit PacedLoop(Rate rate) { pacer.setRate(rate.num, rate.den); }

    // The moments `frames` waits of `interval` refreshes return.
    std::vector<int64_t> run(int64_t frames, unsigned interval = 1) {
        std::vector<int64_t> returned;
        returned.reserve(static_cast<size_t>(frames));
        for (int64_t i = 0; i < frames; ++i) {
            clock.now += workNs;
            if (origin < 0 && interval > 0) {
                origin = clock.now;
            }
            pacer.waitForRefresh(interval);
            returned.push_back(clock.now);
        }
        return returned;
    }

    VirtualClock clock;
    Pacer pacer{clock};
    int64_t origin = -1;  // the first paced wait's start: the grid's refresh 0
};

// The first frame i (from 0) of `times` that is not at `anchor` + exactNs(first
// + i * step), or -1 when all are.
int64_t firstOffGrid(const std::vector<int64_t>& times, int64_t anchor, int64_t first, int64_t step, Rate rate) {
    for (size_t i = 0; i < times.size(); ++i) {
        if (times[i] != anchor + exactNs(first + static_cast<int64_t>(i) * step, rate.num, rate.den)) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

struct GridCase {
    const char* name;
    Rate rate;
    int64_t frames;
};

void PrintTo(const GridCase& c, std::ostream* out) { *out << c.name; }

class PacerGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(PacerGrid, EveryRefreshOfAnHourLiesExactlyOnTheRationalGrid) {
    const GridCase& c = GetParam();
    PacedLoop loop(c.rate);
    std::vector<int64_t> times = loop.run(c.frames);
    int64_t off = firstOffGrid(times, loop.origin, 1, 1, c.rate);
    EXPECT_EQ(off, -1) << "frame " << off << " at " << (off < 0 ? 0 : times[off] - loop.origin) << " ns, not "
                       << exactNs(off + 1, c.rate.num, c.rate.den);
    EXPECT_EQ(loop.clock.sleeps, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Rates, PacerGrid,
                         ::testing::Values(GridCase{"Ntsc", ntsc, 215784}, GridCase{"Odd", odd, 271692},
                                           GridCase{"Sixty", sixty, 216000}, GridCase{"Film", {24000, 1001}, 86314},
                                           // the limits, with numerators and denominators near 2^32
                                           GridCase{"Fastest", {4294967295u, 4294968u}, 3600000},
                                           GridCase{"Slowest", {4294967295u, 858993459u}, 18000}),
                         [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

TEST(PacerGridAtNtsc, FrameOfAnHourLandsWhereTheExactRateSays) {
    PacedLoop loop(ntsc);
    std::vector<int64_t> times = loop.run(215784);
    // 215784 * 1001 / 60000 s, exactly; a period rounded to 16683333 ns would be 71928 ns early.
    EXPECT_EQ(times.back() - loop.origin, 3599996400000);
}

struct SwitchCase {
    const char* name;
    Rate from;
    Rate to;
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class PacerModeSwitch : public ::testing::TestWithParam<SwitchCase> {};

// Ten seconds at one rate, ten at the other, and back: after each switch the next
// refresh is one new period after the last one under the old rate, and every
// later one is on the new rate's grid from there.
TEST_P(PacerModeSwitch, CountsTheNewRateFromTheLastRefreshOfTheOld) {
    const SwitchCase& c = GetParam();
    PacedLoop loop(c.from);
    const int64_t frames = 600;
    std::vector<int64_t> before = loop.run(frames);
    ASSERT_EQ(firstOffGrid(before, loop.origin, 1, 1, c.from), -1);
    const Rate steps[] = {c.to, c.from};
    int64_t anchor = before.back();
    for (const Rate& rate : steps) {
        loop.pacer.setRate(rate.num, rate.den);
        std::vector<int64_t> after = loop.run(frames);
        EXPECT_EQ(after.front() - anchor, exactNs(1, rate.num, rate.den))
            << "the first frame at " << rate.num << "/" << rate.den << " Hz";
        int64_t off = firstOffGrid(after, anchor, 1, 1, rate);
        EXPECT_EQ(off, -1) << "frame " << off << " after the switch to " << rate.num << "/" << rate.den << " Hz";
        anchor = after.back();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PacerModeSwitch,
                         ::testing::Values(SwitchCase{"NtscToOddAndBack", ntsc, odd},
                                           SwitchCase{"NtscToFiftyAndBack", ntsc, fifty},
                                           SwitchCase{"FiftyToNtscAndBack", fifty, ntsc},
                                           SwitchCase{"SixtyToNtscAndBack", sixty, ntsc}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST(PacerModeSwitchAfterAStall, WaitsNoLongerThanOneNewPeriod) {
    for (const Rate& slower : {fifty, Rate{24000, 1001}}) {
        PacedLoop loop(ntsc);
        loop.run(600);
        loop.clock.now += 5000000000;  // five seconds without a present
        loop.pacer.setRate(slower.num, slower.den);
        const int64_t start = loop.clock.now + workNs;
        std::vector<int64_t> after = loop.run(2);
        EXPECT_GT(after[0], start);
        EXPECT_LE(after[0] - start, exactNs(1, slower.num, slower.den)) << slower.num << "/" << slower.den;
        EXPECT_EQ(after[1] - after[0], exactNs(2, slower.num, slower.den) - exactNs(1, slower.num, slower.den));
    }
}

TEST(PacerModeSwitch, TheSameRateAgainMovesNothing) {
    PacedLoop steady(ntsc);
    PacedLoop told(ntsc);
    steady.run(300);
    told.run(300);
    told.pacer.setRate(ntsc.num, ntsc.den);
    EXPECT_EQ(steady.run(300), told.run(300));
}

struct StallCase {
    const char* name;
    unsigned interval;
    int64_t stallNs;       // the 101st frame's drawing takes this much longer
    int64_t firstRefresh;  // the refresh it is shown at
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class PacerStall : public ::testing::TestWithParam<StallCase> {};

// At 60 Hz, 100 frames at refreshes 1..100 (interval 1), then a late present:
// shown at the refresh the case names, and the frames after it follow one
// interval apart, never closer (no catching up).
TEST_P(PacerStall, ALateFrameTakesTheNextRefreshAndNoBurstFollows) {
    const StallCase& c = GetParam();
    PacedLoop loop(sixty);
    loop.run(100);
    loop.clock.now += c.stallNs;
    std::vector<int64_t> after = loop.run(50, c.interval);
    EXPECT_EQ(firstOffGrid(after, loop.origin, c.firstRefresh, c.interval, sixty), -1)
        << "shown " << after[0] - loop.origin << " ns after refresh 0, not "
        << exactNs(c.firstRefresh, sixty.num, sixty.den);
}

INSTANTIATE_TEST_SUITE_P(Stalls, PacerStall,
                         ::testing::Values(StallCase{"LateWithinItsPeriod", 1, 10000000, 101},
                                           StallCase{"LateByTenPeriods", 1, 175000000, 111},
                                           StallCase{"LateByAnHour", 1, 3600000000000, 216101},
                                           StallCase{"IntervalTwoLateWithinAPeriod", 2, 10000000, 102},
                                           StallCase{"IntervalTwoLateByTenPeriods", 2, 175000000, 111}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

TEST(PacerStall, AWorkloadLongerThanAPeriodTakesEveryOtherRefresh) {
    PacedLoop loop(sixty);
    std::vector<int64_t> times;
    for (int i = 0; i < 60; ++i) {
        loop.clock.now += 20000000;  // 1.2 periods of drawing
        if (loop.origin < 0) {
            loop.origin = loop.clock.now;
        }
        loop.pacer.waitForRefresh(1);
        times.push_back(loop.clock.now);
    }
    EXPECT_EQ(firstOffGrid(times, loop.origin, 1, 2, sixty), -1);
}

class PacerIntervals : public ::testing::TestWithParam<unsigned> {};

TEST_P(PacerIntervals, EachWaitEndsAtTheNthRefreshAfterTheLast) {
    const unsigned n = GetParam();
    PacedLoop loop(ntsc);
    std::vector<int64_t> times = loop.run(500, n);
    EXPECT_EQ(firstOffGrid(times, loop.origin, n, n, ntsc), -1);
}

INSTANTIATE_TEST_SUITE_P(Intervals, PacerIntervals, ::testing::Values(1u, 2u, 3u, 4u));

TEST(PacerIntervalZero, NeverWaitsAndLeavesTheGridAsItWas) {
    PacedLoop loop(ntsc);
    loop.run(1000, 0);
    EXPECT_EQ(loop.clock.sleeps, 0);
    EXPECT_EQ(loop.clock.now, bootNs + 1000 * workNs);

    std::vector<int64_t> paced = loop.run(10);
    const int64_t origin = loop.origin;
    loop.run(5, 0);  // five unpaced frames, within the 11th period
    EXPECT_EQ(loop.clock.sleeps, 10);
    std::vector<int64_t> again = loop.run(3);
    EXPECT_EQ(firstOffGrid(paced, origin, 1, 1, ntsc), -1);
    EXPECT_EQ(firstOffGrid(again, origin, 11, 1, ntsc), -1);
}

TEST(PacerRefreshSeen, TheNextWaitEndsAWholePeriodAfterIt) {
    PacedLoop loop(ntsc);
    loop.run(10);
    // Somewhere between two refreshes of the old grid, a refresh is seen.
    loop.clock.now += exactNs(1, ntsc.num, ntsc.den) / 3;
    const int64_t seen = loop.clock.now;
    loop.pacer.refreshSeenAt(seen);
    loop.pacer.waitForRefresh(1);
    EXPECT_EQ(loop.clock.now, seen + exactNs(1, ntsc.num, ntsc.den));
    loop.pacer.waitForRefresh(2);
    EXPECT_EQ(loop.clock.now, seen + exactNs(3, ntsc.num, ntsc.den));
}

// The compositor's word on when a frame was shown: the wait for interval k ends
// k - 1 of its refreshes after that, and never sleeps past a time gone by.
struct PresentedCase {
    const char* name;
    int64_t presentedAgoNs;  // before the wait starts; negative: still to come
    uint64_t refreshNs;      // as the compositor states it
    unsigned intervals;
    int64_t wakeAfterPresentedNs;  // -1: returns at once
};

void PrintTo(const PresentedCase& c, std::ostream* out) { *out << c.name; }

class PacerPresented : public ::testing::TestWithParam<PresentedCase> {};

TEST_P(PacerPresented, TheNextFrameIsDueIntervalsRefreshesAfterTheShownOne) {
    const PresentedCase& c = GetParam();
    PacedLoop loop(sixty);
    loop.run(3);
    const int64_t start = loop.clock.now;
    const int64_t presented = start - c.presentedAgoNs;
    const int sleeps = loop.clock.sleeps;
    loop.pacer.waitAfterPresented(presented, c.refreshNs, c.intervals);
    if (c.wakeAfterPresentedNs < 0) {
        EXPECT_EQ(loop.clock.now, start);
        EXPECT_EQ(loop.clock.sleeps, sleeps);
    } else {
        EXPECT_EQ(loop.clock.now, std::min(presented, start) + c.wakeAfterPresentedNs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Feedback, PacerPresented,
    ::testing::Values(PresentedCase{"one_at_once", 2000000, 16666667, 1, -1},
                      PresentedCase{"two_one_period_on", 2000000, 16666667, 2, 16666667},
                      PresentedCase{"three_two_periods_on", 500000, 13888889, 3, 2 * 13888889},
                      PresentedCase{"no_refresh_stated_the_rate", 1000000, 0, 2, exactNs(1, 60, 1)},
                      PresentedCase{"a_nonsense_refresh_the_rate", 1000000, 5, 2, exactNs(1, 60, 1)},
                      PresentedCase{"late_word_not_slept_past", 40000000, 16666667, 2, -1},
                      PresentedCase{"a_time_to_come_is_now", -9000000000000, 16666667, 2, 16666667}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PacerPresented, AClockPacedWaitAfterItKeepsItsGrid) {
    PacedLoop loop(sixty);
    loop.run(2);
    const int64_t presented = loop.clock.now - 3000000;
    loop.pacer.waitAfterPresented(presented, 0, 2);
    loop.pacer.waitForRefresh(2);
    EXPECT_EQ(loop.clock.now, presented + exactNs(3, 60, 1));
}

struct NonsenseCase {
    const char* name;
    Rate rate;
};

void PrintTo(const NonsenseCase& c, std::ostream* out) { *out << c.name; }

class PacerNonsenseRate : public ::testing::TestWithParam<NonsenseCase> {};

TEST_P(PacerNonsenseRate, IsTakenAsUnknownAndPacedAtSixty) {
    const NonsenseCase& c = GetParam();
    PacedLoop loop(c.rate);
    EXPECT_EQ(loop.pacer.rateNumerator(), 60u);
    EXPECT_EQ(loop.pacer.rateDenominator(), 1u);
    std::vector<int64_t> times = loop.run(600);
    EXPECT_EQ(firstOffGrid(times, loop.origin, 1, 1, sixty), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, PacerNonsenseRate,
    ::testing::Values(NonsenseCase{"NoRate", {0, 1}}, NonsenseCase{"NothingOverNothing", {0, 0}},
                      NonsenseCase{"NoDenominator", {60, 0}}, NonsenseCase{"HundredthOfAHertz", {1, 100}},
                      NonsenseCase{"FourHertz", {4, 1}}, NonsenseCase{"JustUnderFiveHertz", {4999999, 1000000}},
                      NonsenseCase{"ThousandAndOneHertz", {1001, 1}},
                      NonsenseCase{"JustOverAThousand", {4294967295u, 4294967u}},
                      NonsenseCase{"LargestNumerator", {4294967295u, 1}},
                      NonsenseCase{"LargestDenominator", {1, 4294967295u}}),
    [](const ::testing::TestParamInfo<NonsenseCase>& info) { return std::string(info.param.name); });

TEST(PacerNonsenseRate, AfterARealOneIsASwitchToSixty) {
    PacedLoop loop(fifty);
    std::vector<int64_t> before = loop.run(100);
    loop.pacer.setRate(0, 1);
    std::vector<int64_t> after = loop.run(100);
    EXPECT_EQ(firstOffGrid(after, before.back(), 1, 1, sixty), -1);
}

// The real clock, with signals sent to the sleeping thread until it wakes.
volatile std::sig_atomic_t stopFlag = 0;
volatile std::sig_atomic_t signalStops = 0;
void onSignal(int) {
    if (signalStops != 0) {
        stopFlag = 1;
    }
}

class MonotonicClockSignals : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;          // a sleep is interrupted all the same
        sigaction(SIGUSR1, &action, nullptr);  // kept: a signal still on its way finds it
        stopFlag = 0;
        signalStops = 0;
    }
    void TearDown() override {
        done = true;
        if (sender.joinable()) {
            sender.join();
        }
    }
    // SIGUSR1 to this thread every millisecond until the test ends.
    void keepSignalling() {
        pthread_t target = pthread_self();
        sender = std::thread([this, target] {
            while (!done) {
                pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    std::atomic<bool> done{false};
    std::thread sender;
};

TEST_F(MonotonicClockSignals, AnotherSignalLeavesTheDeadlineStanding) {
    MonotonicClock clock(&stopFlag);
    keepSignalling();
    const int64_t deadline = clock.nowNs() + 30000000;
    EXPECT_TRUE(clock.sleepUntilNs(deadline));
    EXPECT_GE(clock.nowNs(), deadline);
}

TEST_F(MonotonicClockSignals, AStopSignalEndsTheSleepEarly) {
    MonotonicClock clock(&stopFlag);
    signalStops = 1;
    keepSignalling();
    const int64_t deadline = clock.nowNs() + 20000000000;  // twenty seconds
    EXPECT_FALSE(clock.sleepUntilNs(deadline));
    EXPECT_LT(clock.nowNs(), deadline);
}

TEST_F(MonotonicClockSignals, AStopAlreadyAskedForSleepsNotAtAll) {
    MonotonicClock clock(&stopFlag);
    stopFlag = 1;
    const int64_t deadline = clock.nowNs() + 20000000000;
    EXPECT_FALSE(clock.sleepUntilNs(deadline));
    EXPECT_LT(clock.nowNs(), deadline);
}

TEST_F(MonotonicClockSignals, WithoutAFlagNothingEndsTheSleep) {
    MonotonicClock clock;
    signalStops = 1;
    keepSignalling();
    const int64_t deadline = clock.nowNs() + 30000000;
    EXPECT_TRUE(clock.sleepUntilNs(deadline));
    EXPECT_GE(clock.nowNs(), deadline);
}

TEST(MonotonicClock, APastDeadlineReturnsAtOnce) {
    MonotonicClock clock;
    EXPECT_TRUE(clock.sleepUntilNs(-5));
    EXPECT_TRUE(clock.sleepUntilNs(clock.nowNs() - 1000000000));
}

}  // namespace
