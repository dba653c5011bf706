// Counts the frames a program puts on the X server, from outside it: follows the
// 800 x 600 top-level windows created after it starts, and counts their
// damage reports (one per drawing request). Prints "first NS" when the first
// frame arrives, "count N NS SPREAD-US MEAN-US" on SIGUSR1 (the standard
// deviation and mean of frame-to-frame intervals since the last one), and "total N" on SIGTERM, then exits.
// With --each it also prints "frame NS" for every frame. Times are CLOCK_MONOTONIC nanoseconds.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

int wakeup[2];

void onSignal(int number) {
    char c = static_cast<char>(number);
    (void)!write(wakeup[1], &c, 1);
}

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    const bool each = argc > 1 && std::strcmp(argv[1], "--each") == 0;
    Display* display = XOpenDisplay(nullptr);
    int damageEvent = 0, damageError = 0;
    if (display == nullptr || !XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "damage_counter: no display with the DAMAGE extension\n");
        return 1;
    }
    (void)!pipe(wakeup);
    std::signal(SIGUSR1, onSignal);
    std::signal(SIGTERM, onSignal);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    long long frames = 0;
    bool first = true;
    // Frame-to-frame intervals since the last report, for their spread.
    long long last = 0;
    double sum = 0, squares = 0;
    long long intervals = 0;
    auto frame = [&] {
        ++frames;
        long long now = nowNs();
        if (last != 0) {
            double us = static_cast<double>(now - last) / 1000.0;
            sum += us;
            squares += us * us;
            ++intervals;
        }
        last = now;
        if (each) {
            std::printf("frame %lld\n", now);
        }
    };
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Every 800 x 600 top-level window: some toolkits replace their first window.
            if (event.type == CreateNotify && event.xcreatewindow.width == 800 && event.xcreatewindow.height == 600 &&
                !event.xcreatewindow.override_redirect) {
                XDamageCreate(display, event.xcreatewindow.window, XDamageReportRawRectangles);
            } else if (event.type == damageEvent + XDamageNotify) {
                auto& damage = reinterpret_cast<XDamageNotifyEvent&>(event);
                if (!damage.more) {
                    frame();
                    if (first) {
                        first = false;
                        std::printf("first %lld\n", nowNs());
                        std::fflush(stdout);
                    }
                }
            }
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeup[0], POLLIN, 0}};
        poll(fds, 2, 100);
        if ((fds[1].revents & POLLIN) != 0) {
            char c = 0;
            (void)!read(wakeup[0], &c, 1);
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == damageEvent + XDamageNotify && !reinterpret_cast<XDamageNotifyEvent&>(event).more) {
                    frame();
                }
            }
            if (c == SIGUSR1) {
                double mean = intervals > 0 ? sum / static_cast<double>(intervals) : 0;
                double variance = intervals > 1 ? squares / static_cast<double>(intervals) - mean * mean : 0;
                std::printf("count %lld %lld %.1f %.1f\n", frames, nowNs(),
                            variance > 0 ? __builtin_sqrt(variance) : 0.0, mean);
                sum = squares = 0;
                intervals = 0;
                std::fflush(stdout);
            } else {
                std::printf("total %lld\n", frames);
                std::fflush(stdout);
                return 0;
            }
        }
    }
}
