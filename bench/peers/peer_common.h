// What every peer shares: its options, stopping on SIGTERM or SIGINT, pacing to
// absolute deadlines of a 60 Hz period, and reporting its own frame count.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace peer {

inline volatile std::sig_atomic_t stopRequested = 0;

inline void onStop(int) { stopRequested = 1; }

// True unless the command line says --no-vsync.
inline bool setUp(int argc, char** argv) {
    std::signal(SIGTERM, onStop);
    std::signal(SIGINT, onStop);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-vsync") == 0) {
            return false;
        }
    }
    return true;
}

inline long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Sleeps until the next 60 Hz deadline after the previous one, never drifting.
class Pacer {
public:
    void wait() {
        long long now = nowNs();
        if (next == 0 || now - next > kPeriod) {
            next = now;  // first frame, or fell behind: start afresh
        }
        next += kPeriod;
        timespec until{static_cast<time_t>(next / 1000000000LL), static_cast<long>(next % 1000000000LL)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0 && !stopRequested) {
        }
    }

private:
    static constexpr long long kPeriod = 1000000000LL / 60;
    long long next = 0;
};

inline void report(long long frames) {
    std::printf("frames %lld\n", frames);
    std::fflush(stdout);
}

}  // namespace peer
