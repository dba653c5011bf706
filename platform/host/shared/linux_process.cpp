// The process environment of the real hosts: descriptors, signals, the last
// resort's timer and the D-Bus session address. Touches only process-wide state
// (descriptors, dispositions, a timer, the environment); nothing here opens a
// window or a connection.
#include "host/shared/linux_process.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/shared/limits.h"

namespace velmar::host::shared {
namespace {

volatile std::sig_atomic_t terminationPending = 0;
volatile std::sig_atomic_t terminationOnce = 0;
bool lastResortReady = false;
timer_t lastResortTimer{};

void onTerminationSignal(int) {
    terminationPending = 1;
    if (terminationOnce == 0) {
        terminationOnce = 1;
        if (lastResortReady) {
            itimerspec when{};
            when.it_value.tv_sec = static_cast<time_t>(limits::lastResortNs / nsPerSecond);
            when.it_value.tv_nsec = static_cast<long>(limits::lastResortNs % nsPerSecond);
            timer_settime(lastResortTimer, 0, &when, nullptr);  // async-signal-safe
        }
    }
}

// Only async-signal-safe calls: the interrupted code may hold any lock.
void onLastResort(int) {
    static const char line[] = "velmar: ending now: the shutdown did not finish within a second of the signal\n";
    ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    (void)written;
    _exit(0);
}

// A descriptor closed at exec would be taken by the next file opened (an X
// socket, say) and written to as standard error.
void reopenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// Bytes a D-Bus address value may hold unescaped.
bool plainInAddress(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
           c == '/' || c == '.' || c == '*';
}

}  // namespace

bool enableLastResort() {
    if (!lastResortReady) {
        struct sigaction resort = {};
        resort.sa_handler = onLastResort;
        sigemptyset(&resort.sa_mask);
        sigaction(SIGALRM, &resort, nullptr);
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGALRM;
        // Made before it is armed: timer_create is not safe in a signal handler.
        lastResortReady = timer_create(CLOCK_MONOTONIC, &event, &lastResortTimer) == 0;
    }
    return lastResortReady;
}

void prepareProcess() {
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    reopenStandardDescriptors();
    std::signal(SIGPIPE, SIG_IGN);
}

volatile std::sig_atomic_t& terminationFlag() { return terminationPending; }

bool terminationSeen() { return terminationOnce != 0; }

void keepSessionBusFromAutolaunching() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return;
    }
    // libdbus's own first choice; only its fallback, "autolaunch:", is left out.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path = runtime != nullptr && *runtime != '\0' ? runtime : "/run/user/" + std::to_string(getuid());
    path += "/bus";
    std::string value = "unix:path=";
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (plainInAddress(byte)) {
            value += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", byte);
            value += escaped;
        }
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", value.c_str(), 1);
}

}  // namespace velmar::host::shared
