// Opening the display aside in a thread of its own, with standard error caught
// for the attempt, and round trips over Xlib's XCB connection polled with limits.
#include "host/x11/x11_connection.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include "host/shared/monotonic_clock.h"
#include "host/x11/x11_faults.h"

namespace velmar::host::x11 {
namespace {

// Shared with the attempt's thread, which may outlive the wait: then it is never freed.
struct Attempt {
    ::Display* display = nullptr;
    int failure = 0;
    int cause = 0;
    int done[2] = {-1, -1};
    int caught = -1;     // what standard error took meanwhile, to read
    bool stuck = false;  // its thread met the loss inside Xlib and stays there
    std::string said;    // the server's refusal, as XCB wrote it
};

// What the attempt wrote to standard error (libxcb 1.15 writes the server's refusal
// there), as one line.
std::string drain(int fd) {
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<size_t>(n));
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
        out.pop_back();
    }
    for (char& c : out) {
        c = c == '\n' || c == '\r' ? ' ' : c;
    }
    return out;
}

// Attempts given up on, kept reachable (their threads may still finish), also
// after static destructors have run at exit: the list itself is never freed.
std::vector<Attempt*>& abandonedAttempts = *new std::vector<Attempt*>;

void* signalDone(Attempt* attempt) {
    char byte = 1;
    ssize_t written = write(attempt->done[1], &byte, 1);
    (void)written;
    return nullptr;
}

// The attempt this thread (one of its own) is making, while Xlib opens the display.
// In the static TLS block although the host is a loaded module: LeakSanitizer's
// scan at exit of a thread still inside Xlib faults on a module's dynamic TLS.
thread_local Attempt* opening __attribute__((tls_model("initial-exec"))) = nullptr;

void* attemptConnection(void* data) {
    auto* attempt = static_cast<Attempt*>(data);
    errno = 0;
    attempt->display = XOpenDisplay(nullptr);
    opening = nullptr;
    attempt->cause = errno;
    if (attempt->display != nullptr) {
        return signalDone(attempt);
    }
    attempt->said = drain(attempt->caught);
    if (!attempt->said.empty()) {
        attempt->failure = XCB_CONN_ERROR;  // the server refused, and said why
    } else {
        // Xlib (1.8.4) says nothing of why; XCB's own attempt does.
        errno = 0;
        int screen = 0;  // asked for, so that XCB checks the screen exists
        xcb_connection_t* connection = xcb_connect(nullptr, &screen);
        attempt->failure = xcb_connection_has_error(connection);
        attempt->cause = errno;
        xcb_disconnect(connection);
    }
    return signalDone(attempt);
}

// Why the authority file the X library reads (XAUTHORITY, else ~/.Xauthority) holds
// any attempt for ever, or empty: a device whose reads never end (/dev/zero) is read
// entry by entry without end. An empty one (/dev/null) ends at once and stands for none.
std::string endlessAuthority() {
    const char* named = std::getenv("XAUTHORITY");
    const char* home = std::getenv("HOME");
    const std::string path = named != nullptr && *named != '\0' ? named
                             : home != nullptr                  ? std::string(home) + "/.Xauthority"
                                                                : "";
    struct stat about{};
    if (path.empty() || stat(path.c_str(), &about) != 0 || !(S_ISCHR(about.st_mode) || S_ISBLK(about.st_mode))) {
        return "";
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return "";  // the X library will not read it either
    }
    constexpr size_t mostRead = 1 << 20;  // far more than any authority file holds
    char buffer[4096];
    size_t total = 0;
    ssize_t n = 0;
    while (total < mostRead && (n = read(fd, buffer, sizeof buffer)) > 0) {
        total += static_cast<size_t>(n);
    }
    close(fd);
    if (n == 0 && total < mostRead) {
        return "";
    }
    return "its authority file \"" + path + "\" (" + (named != nullptr && *named != '\0' ? "XAUTHORITY" : "HOME") +
           ") is a device that never ends, not an authority file";
}

}  // namespace

void leaveOpening(::Display*) {
    Attempt* attempt = opening;
    if (attempt == nullptr) {
        return;
    }
    opening = nullptr;
    attempt->display = nullptr;
    attempt->failure = XCB_CONN_ERROR;
    attempt->cause = 0;  // said as the server closing the connection
    attempt->stuck = true;
    signalDone(attempt);
    // Xlib would end the process once this returned; the thread stays here instead,
    // holding what Xlib had begun to make, until the process ends.
    for (;;) {
        pause();
    }
}

::Display* openDisplay(int64_t limitNs, const volatile std::sig_atomic_t& stop, std::string& error) {
    const char* name = XDisplayName(nullptr);
    const std::string display = name != nullptr ? name : "";
    const std::string endless = endlessAuthority();
    if (!endless.empty()) {
        error = "X11: X display \"" + display + "\" could not be opened: " + endless;
        return nullptr;
    }
    auto* attempt = new (std::nothrow) Attempt;
    int caught[2] = {-1, -1};
    if (attempt == nullptr || pipe2(attempt->done, O_CLOEXEC) != 0 || pipe2(caught, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "X11: could not start the connection to X display \"" + display + "\"";
        return nullptr;
    }
    attempt->caught = caught[0];
    const int savedError = dup(STDERR_FILENO);
    dup2(caught[1], STDERR_FILENO);
    pthread_t thread{};
    bool started = pthread_create(
                       &thread, nullptr,
                       [](void* data) -> void* {
                           opening = static_cast<Attempt*>(data);  // only on a thread of its own
                           return attemptConnection(data);
                       },
                       attempt) == 0;
    if (!started) {
        attemptConnection(attempt);
    }
    const int64_t deadline = shared::monotonicNs() + limitNs;
    bool done = false;
    while (!done && stop == 0) {
        const int left = shared::pollTimeoutMs(deadline);
        if (left <= 0) {
            break;
        }
        pollfd waiting{attempt->done[0], POLLIN, 0};
        done = poll(&waiting, 1, left) > 0;
    }
    dup2(savedError, STDERR_FILENO);
    close(savedError);
    close(caught[1]);
    if (!done) {
        if (started) {
            pthread_detach(thread);  // still waiting on the server; it ends with the process
        }
        abandonedAttempts.push_back(attempt);  // the thread still writes to it
        error = "X11: X display \"" + display + "\" could not be opened: " +
                (stop != 0 ? "it did not answer before the program was asked to end"
                           : "it accepts connections but does not answer");
        return nullptr;
    }
    if (started && attempt->stuck) {
        pthread_detach(thread);  // it stays inside Xlib until the process ends
    } else if (started) {
        pthread_join(thread, nullptr);
    }
    close(caught[0]);
    ::Display* opened = attempt->display;
    if (opened == nullptr) {
        error = "X11: " + openFailure(name, attempt->failure, attempt->cause, attempt->said);
    }
    close(attempt->done[0]);
    close(attempt->done[1]);
    if (attempt->stuck) {
        abandonedAttempts.push_back(attempt);
    } else {
        delete attempt;
    }
    return opened;
}

void RoundTrip::send(::Display* display) {
    if (pending) {
        return;
    }
    // Xlib's own queued requests go first, with XCB's and this one in the same write.
    xcb_connection_t* connection = XGetXCBConnection(display);
    sequence = xcb_get_input_focus(connection).sequence;
    xcb_flush(connection);
    pending = true;
}

bool RoundTrip::wait(::Display* display, int64_t limitNs, const volatile std::sig_atomic_t& stop, QueueReader* reader) {
    if (!pending) {
        return true;
    }
    xcb_connection_t* connection = XGetXCBConnection(display);
    const int64_t deadline = shared::monotonicNs() + limitNs;
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* failure = nullptr;
        if (xcb_poll_for_reply(connection, sequence, &reply, &failure) != 0) {
            std::free(reply);
            std::free(failure);
            pending = false;
            if (reader != nullptr) {
                reader->takeQueued();
            }
            return true;
        }
        if (reader != nullptr) {
            reader->takeQueued();  // one read of XCB's (a few kilobytes) at most
        }
        const int left = shared::pollTimeoutMs(deadline);
        if (xcb_connection_has_error(connection) != 0 || left <= 0 || stop != 0) {
            return false;
        }
        pollfd waiting{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&waiting, 1, left);
    }
}

void RoundTrip::abandon(::Display* display) {
    if (pending) {
        xcb_discard_reply(XGetXCBConnection(display), sequence);
        pending = false;
    }
}

bool syncWithin(::Display* display, int64_t limitNs, const volatile std::sig_atomic_t& stop, QueueReader* reader) {
    RoundTrip trip;
    trip.send(display);
    if (trip.wait(display, limitNs, stop, reader)) {
        return true;
    }
    trip.abandon(display);
    return false;
}

}  // namespace velmar::host::x11
