// A stream of key presses through XTest at a steady rate, with Escape pressed
// and released in the middle of it: RATE presses (and releases) of KEYSYM a
// second, or with RATE "held" the key held down (the server repeats it), for
// BEFORE ms; then Escape, its moment printed as "escape NS" (CLOCK_REALTIME, as
// `date +%s%N` gives it); then the stream goes on for AFTER ms. The keyboard focus
// decides who receives the keys. Usage: xtest_stream RATE|held BEFORE AFTER [KEYSYM]
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

int64_t now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t{t.tv_sec} * kNsPerSecond + t.tv_nsec;
}

void sleepUntil(int64_t deadline) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(deadline / kNsPerSecond);
    t.tv_nsec = static_cast<long>(deadline % kNsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

void tap(Display* display, KeyCode key) {
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: xtest_stream RATE|held BEFORE_MS AFTER_MS [KEYSYM], with DISPLAY set\n");
        return 2;
    }
    bool held = std::strcmp(argv[1], "held") == 0;
    long rate = held ? 0 : std::strtol(argv[1], nullptr, 10);
    int64_t before = std::strtol(argv[2], nullptr, 10) * (kNsPerSecond / 1000);
    int64_t after = std::strtol(argv[3], nullptr, 10) * (kNsPerSecond / 1000);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || (!held && (rate <= 0 || rate > 100000))) {
        std::fprintf(stderr, "xtest_stream: no display, or a rate out of 1-100000\n");
        return 2;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argc > 4 ? argv[4] : "a"));
    KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    if (!XTestQueryExtension(display, &event, &error, &major, &minor) || key == 0 || escape == 0) {
        std::fprintf(stderr, "xtest_stream: no XTest, or no key for the names given\n");
        return 1;
    }
    int64_t start = now(CLOCK_MONOTONIC);
    int64_t escapeAt = start + before;
    int64_t end = escapeAt + after;
    bool escaped = false;
    if (held) {
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XFlush(display);
    }
    // Presses go out at their moments; a late one is sent at once, so the count
    // over the stream holds even where the sender is held up.
    int64_t period = held ? kNsPerSecond / 100 : kNsPerSecond / rate;
    for (int64_t next = start; next < end; next += period) {
        sleepUntil(next);
        if (!escaped && next >= escapeAt) {
            tap(display, escape);
            XSync(display, False);
            std::printf("escape %lld\n", static_cast<long long>(now(CLOCK_REALTIME)));
            std::fflush(stdout);
            escaped = true;
        }
        if (!held) {
            tap(display, key);
        }
        XFlush(display);
    }
    if (held) {
        XTestFakeKeyEvent(display, key, False, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
