// The process environment of the real hosts: descriptors, signals, the last
// resort's timer and the D-Bus session address. Touches only process-wide state
// (descriptors, dispositions, a timer, the environment); nothing here opens a
// window or a connection.
#include "host/shared/linux_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
// The flag terminationFlag() gives: this copy's own, or in a host module the
// program's, handed over when the module makes its host.
volatile std::sig_atomic_t* terminationInUse = &terminationPending;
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

// Only async-signal-safe calls: the interrupted code may hold any lock. The line
// is written only where it cannot wait (standard error may be a full pipe that
// could not be made non-blocking, or a terminal stopped by flow control).
void onLastResort(int) {
    static const char line[] = "velmar: ending now: the shutdown did not finish within a second of the signal\n";
    pollfd out{STDERR_FILENO, POLLOUT, 0};
    if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0) {
        ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
        (void)written;
    }
    _exit(0);
}

// Writes to standard error through stdio where it is a socket (a journal's stream,
// a supervisor's socket pair): sent without waiting, and what the socket does not
// take at once is dropped, as a full pipe's line is. Standard error moved for a
// while to what is not a socket (the X11 host catches what XCB writes there) is
// written to as it is.
ssize_t sendWithoutWaiting(void*, const char* bytes, size_t size) {
    if (send(STDERR_FILENO, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == ENOTSOCK) {
        ssize_t written = write(STDERR_FILENO, bytes, size);
        (void)written;
    }
    return static_cast<ssize_t>(size);
}

// A socket's description cannot be reopened as a pipe's can, and its flags are
// shared with whoever else holds it: stdio's standard error becomes a stream of
// ours that sends without waiting instead, for every library that writes through
// stdio too (libwayland's log, fontconfig's warnings).
void keepSocketFromBlocking() {
    if (fileno(stderr) != STDERR_FILENO) {
        return;  // already ours
    }
    const cookie_io_functions_t calls{nullptr, sendWithoutWaiting, nullptr, nullptr};
    FILE* own = fopencookie(nullptr, "w", calls);
    if (own != nullptr) {
        setvbuf(own, nullptr, _IONBF, 0);  // each message sent as it is written, as stdio's own
        stderr = own;
    }
}

// Standard error as a description of its own that never blocks, where it is a
// pipe, a FIFO or a terminal: a write that does not fit is dropped (a line of
// up to PIPE_BUF bytes goes whole or not at all), so a reader that has stopped
// cannot hold the program up. The description inherited is left as it was: it
// may be shared (a terminal with the shell). A file or a system with no /proc
// keeps the one inherited; a socket's stream is made to send without waiting.
void keepStandardErrorFromBlocking() {
    int flags = fcntl(STDERR_FILENO, F_GETFL);
    struct stat about{};
    if (flags < 0 || (flags & O_NONBLOCK) != 0 || fstat(STDERR_FILENO, &about) != 0) {
        return;
    }
    if (S_ISSOCK(about.st_mode)) {
        keepSocketFromBlocking();
        return;
    }
    if (!(S_ISFIFO(about.st_mode) || S_ISCHR(about.st_mode))) {
        return;
    }
    int own = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (flags & O_APPEND));
    if (own < 0) {
        return;
    }
    struct stat reopened{};
    if (fstat(own, &reopened) == 0 && reopened.st_dev == about.st_dev && reopened.st_ino == about.st_ino) {
        dup2(own, STDERR_FILENO);  // the copy at 2 is not closed at exec
    }
    close(own);
}

// A signal ignored at exec (nohup's SIGHUP, a background job's SIGINT) stays
// ignored, as the convention is.
void catchUnlessIgnored(int signal, const struct sigaction& action) {
    struct sigaction inherited = {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
        return;
    }
    sigaction(signal, &action, nullptr);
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
    catchUnlessIgnored(SIGINT, action);
    catchUnlessIgnored(SIGTERM, action);
    catchUnlessIgnored(SIGHUP, action);
    reopenStandardDescriptors();
    keepStandardErrorFromBlocking();
    std::signal(SIGPIPE, SIG_IGN);
    // A write past a file-size limit fails with EFBIG, said as any failure is.
    std::signal(SIGXFSZ, SIG_IGN);
}

volatile std::sig_atomic_t& terminationFlag() { return *terminationInUse; }

void useTerminationFlag(volatile std::sig_atomic_t& flag) { terminationInUse = &flag; }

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
