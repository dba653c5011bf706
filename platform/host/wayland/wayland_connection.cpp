// Connecting to the compositor, binding its globals and reading its events with
// bounded waits: a non-blocking connect, poll on the display's socket, never a
// blocking dispatch or send, so a compositor that is stopped, mute or not taking
// connections holds nothing back for longer than asked.
#include "host/wayland/wayland_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/wayland/wayland_outputs.h"
#include "host/wayland/wayland_seat.h"
#include "fractional-scale-v1-client-protocol.h"
#include "single-pixel-buffer-v1-client-protocol.h"
#include "presentation-time-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace velmar::host::wayland {
namespace {

// The compositor uses pings to tell whether a client still responds, and the pong must carry the
// ping's own serial. It goes out with a later flush, so it depends on the events being dispatched
// regularly.
void ping(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener shellListener = {ping};

// `data` is the `answered` flag on roundTrip's stack, so the callback must not outlive that call.
void syncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener syncListener = {syncDone};

const wp_presentation_listener presentationListener = {
    [](void* data, wp_presentation*, uint32_t clockId) { static_cast<Connection*>(data)->presentationClock(clockId); },
};

// Both handlers get the Connection as `data`, so it has to stay at the same address for as long as
// the registry proxy exists.
const wl_registry_listener registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        static_cast<Connection*>(data)->global(registry, name, interface, version);
    },
    [](void* data, wl_registry*, uint32_t name) { static_cast<Connection*>(data)->globalRemove(name); }};

uint32_t lower(uint32_t a, uint32_t b) { return a < b ? a : b; }

// How often a connect refused for a full backlog is tried again: a Unix socket
// gives no word when room is made.
constexpr int64_t connectRetryNs = 20 * shared::nsPerMs;

// A socket connected to `path`, or -1 (with `why`). libwayland's own connect
// blocks for as long as the compositor's listen backlog stays full; this one
// tries again until `deadlineNs` or a termination signal.
int connectBounded(const std::string& path, int64_t deadlineNs, const volatile std::sig_atomic_t& stop,
                   std::string& why) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        why = "its socket's path is longer than " + std::to_string(sizeof address.sun_path - 1) + " bytes";
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EISCONN) {
            return fd;
        }
        if (errno != EAGAIN && errno != EINPROGRESS && errno != EINTR) {
            why = std::strerror(errno);
            break;
        }
        const int64_t now = shared::monotonicNs();
        if (stop != 0) {
            why = "stopped while connecting";
            break;
        }
        if (now >= deadlineNs) {
            why = "it takes no connection: its socket's backlog stays full";
            break;
        }
        poll(nullptr, 0, shared::pollTimeoutMs(std::min(deadlineNs, now + connectRetryNs)));
    }
    close(fd);
    return -1;
}

// True when the process can open no further descriptor.
bool noDescriptorLeft(int any) {
    const int probe = fcntl(any, F_DUPFD_CLOEXEC, 0);
    if (probe < 0) {
        return errno == EMFILE || errno == ENFILE;
    }
    close(probe);
    return false;
}

}  // namespace

void destroyProxyOnly(void* proxy) { wl_proxy_destroy(static_cast<wl_proxy*>(proxy)); }

Connection::Connection(const volatile std::sig_atomic_t& stopFlag)
    : stop(stopFlag), outputList(std::make_unique<Outputs>()), seatState(std::make_unique<Seat>()) {}

Connection::~Connection() {
    if (wl == nullptr) {
        return;
    }
    // The proxies go; destructor requests are sent only while the connection stands.
    const bool connected = !lostAsked();
    seatState->release(connected);
    outputList->release(connected);
    dropProxy(presentationGlobal, wp_presentation_destroy, connected);
    dropProxy(singlePixelGlobal, wp_single_pixel_buffer_manager_v1_destroy, connected);
    dropProxy(fractionalGlobal, wp_fractional_scale_manager_v1_destroy, connected);
    dropProxy(viewporterGlobal, wp_viewporter_destroy, connected);
    dropProxy(activationGlobal, xdg_activation_v1_destroy, connected);
    dropProxy(decorationGlobal, zxdg_decoration_manager_v1_destroy, connected);
    dropProxy(shellGlobal, xdg_wm_base_destroy, connected);
    // wl_shm (version 1), wl_compositor and wl_registry have no destructor request.
    for (void* proxy :
         {static_cast<void*>(shmGlobal), static_cast<void*>(compositorGlobal), static_cast<void*>(registry)}) {
        if (proxy != nullptr) {
            wl_proxy_destroy(static_cast<wl_proxy*>(proxy));
        }
    }
    flush();
    wl_display_disconnect(wl);
}

void Connection::global(wl_registry* from, uint32_t name, const char* interface, uint32_t version) {
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && compositorGlobal == nullptr) {
        compositorGlobalVersion = lower(version, 4);
        compositorGlobal = static_cast<wl_compositor*>(
            wl_registry_bind(from, name, &wl_compositor_interface, compositorGlobalVersion));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && shmGlobal == nullptr) {
        shmGlobal = static_cast<wl_shm*>(wl_registry_bind(from, name, &wl_shm_interface, lower(version, 1)));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 && shellGlobal == nullptr) {
        // Version 2 tells the tiled states, whose size the window takes.
        shellGlobal =
            static_cast<xdg_wm_base*>(wl_registry_bind(from, name, &xdg_wm_base_interface, lower(version, 2)));
        xdg_wm_base_add_listener(shellGlobal, &shellListener, nullptr);
    } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0 && decorationGlobal == nullptr) {
        decorationGlobal = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(from, name, &zxdg_decoration_manager_v1_interface, 1));
    } else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 && activationGlobal == nullptr) {
        activationGlobal =
            static_cast<xdg_activation_v1*>(wl_registry_bind(from, name, &xdg_activation_v1_interface, 1));
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 && viewporterGlobal == nullptr) {
        viewporterGlobal = static_cast<wp_viewporter*>(wl_registry_bind(from, name, &wp_viewporter_interface, 1));
    } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0 &&
               fractionalGlobal == nullptr) {
        fractionalGlobal = static_cast<wp_fractional_scale_manager_v1*>(
            wl_registry_bind(from, name, &wp_fractional_scale_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wp_single_pixel_buffer_manager_v1_interface.name) == 0 &&
               singlePixelGlobal == nullptr) {
        singlePixelGlobal = static_cast<wp_single_pixel_buffer_manager_v1*>(
            wl_registry_bind(from, name, &wp_single_pixel_buffer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wp_presentation_interface.name) == 0 && presentationGlobal == nullptr) {
        presentationGlobal = static_cast<wp_presentation*>(wl_registry_bind(from, name, &wp_presentation_interface, 1));
        wp_presentation_add_listener(presentationGlobal, &presentationListener, this);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        outputList->add(from, name, version);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        seatState->bind(from, name, version);
    }
}

void Connection::presentationClock(uint32_t clockId) {
    // Software renderers tell times on the raw or coarse monotonic clock, which
    // keep pace with ours within parts in a million; a clock that can jump cannot be compared.
    switch (clockId) {
        case CLOCK_MONOTONIC:
        case CLOCK_MONOTONIC_RAW:
        case CLOCK_MONOTONIC_COARSE: presentationClockId = static_cast<int>(clockId); break;
        default: presentationClockId = -1; break;
    }
}

int64_t Connection::fromPresentationClock(int64_t theirNs) const {
    if (presentationClockId == CLOCK_MONOTONIC) {
        return theirNs;
    }
    timespec theirs{};
    clock_gettime(presentationClockId, &theirs);
    const int64_t theirNow = int64_t{theirs.tv_sec} * shared::nsPerSecond + theirs.tv_nsec;
    return theirNs - theirNow + nowNs();
}

// A removal carries only the global's number, not its interface, so both owners are told.
void Connection::globalRemove(uint32_t name) {
    outputList->remove(name);
    seatState->remove(name);
}

bool Connection::open(int64_t limitNs, std::string& error) {
    const int64_t deadline = nowNs() + limitNs;
    const char* named = std::getenv("WAYLAND_DISPLAY");
    const char* socket = std::getenv("WAYLAND_SOCKET");
    if (socket != nullptr && *socket != '\0') {
        // A descriptor handed down already connected: no connect to wait for.
        wl = wl_display_connect(nullptr);
        if (wl == nullptr) {
            error =
                std::string("Wayland: no compositor found (cannot use WAYLAND_SOCKET: ") + std::strerror(errno) + ")";
            return false;
        }
        return bindGlobals(deadline, error);
    }
    if (named == nullptr || *named == '\0') {
        // Not the library's fallback of "wayland-0": only a session that names its compositor is one.
        error = "Wayland: no compositor found (WAYLAND_DISPLAY is not set)";
        return false;
    }
    std::string path = named;
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') {
            error = "Wayland: no compositor found (XDG_RUNTIME_DIR is not set)";
            return false;
        }
        path = std::string(runtime) + "/" + path;
    }
    std::string why;
    const int fd = connectBounded(path, deadline, stop, why);
    if (fd < 0) {
        error =
            "Wayland: no compositor found (cannot connect to " + std::string(named).substr(0, 256) + ": " + why + ")";
        return false;
    }
    return openOn(fd, deadline - nowNs(), error);
}

bool Connection::openOn(int fd, int64_t limitNs, std::string& error) {
    const int64_t deadline = nowNs() + limitNs;
    wl = wl_display_connect_to_fd(fd);
    if (wl == nullptr) {
        error = std::string("Wayland: the connection cannot be set up (") + std::strerror(errno) + ")";
        close(fd);
        return false;
    }
    return bindGlobals(deadline, error);
}

bool Connection::bindGlobals(int64_t deadline, std::string& error) {
    // Sends never wait, however the socket came (WAYLAND_SOCKET's, a given one):
    // a compositor that stops reading fills it, and the rest stays queued.
    const int fd = wl_display_get_fd(wl);
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    registry = wl_display_get_registry(wl);
    wl_registry_add_listener(registry, &registryListener, this);
    // The first answer lists the globals; the second the first events of each bound.
    for (int i = 0; i < 2; ++i) {
        if (!roundTrip(deadline)) {
            error = lost()      ? "Wayland: " + reason
                    : stop != 0 ? std::string("Wayland: stopped while the compositor was asked for its globals")
                                : std::string("Wayland: the compositor does not answer");
            return false;
        }
    }
    std::string missing;
    for (auto [present, name] :
         {std::pair{compositorGlobal != nullptr, "wl_compositor"}, std::pair{shmGlobal != nullptr, "wl_shm"},
          std::pair{shellGlobal != nullptr, "xdg_wm_base"}}) {
        if (!present) {
            missing += missing.empty() ? name : std::string(", ") + name;
        }
    }
    if (!missing.empty()) {
        error = "Wayland: the compositor offers no " + missing;
        return false;
    }
    seatState->setCursorTools(compositorGlobal, shmGlobal);
    return true;
}

// The compositor answers a sync after handling the requests sent before it, so `answered` means
// their events have been dispatched too. The wait goes through dispatchUntil to keep it bounded by
// the deadline and the stop flag.
bool Connection::roundTrip(int64_t deadlineNs) {
    bool answered = false;
    wl_callback* sync = wl_display_sync(wl);
    wl_callback_add_listener(sync, &syncListener, &answered);
    flush();
    dispatchUntil(deadlineNs, [&] { return answered; });
    // Unanswered, its proxy goes (no request names it); an answer that comes
    // later finds no proxy and is dropped by the library.
    wl_callback_destroy(sync);
    return answered;
}

bool Connection::askFault() {
    suspect = false;
    const int code = wl_display_get_error(wl);
    if (code == 0) {
        return false;
    }
    faulted = true;
    if (code == EPROTO) {
        const wl_interface* interface = nullptr;
        uint32_t id = 0;
        const uint32_t protocolCode = wl_display_get_protocol_error(wl, &interface, &id);
        reason = "protocol error " + std::to_string(protocolCode) + " on " +
                 (interface != nullptr ? interface->name : "an unknown object") + "@" + std::to_string(id);
    } else if (code == EMFILE || code == ENFILE) {
        // The library could not copy a descriptor to send: a file or a frame's memory.
        reason = std::string("a descriptor cannot be sent to the compositor (") + std::strerror(code) +
                 ": the limit on open file descriptors is too low)";
    } else if (noDescriptorLeft(wl_display_get_fd(wl))) {
        // A descriptor the compositor sent (a keymap) found no room: the kernel
        // dropped it, and the library missed it in its message.
        reason = "a descriptor from the compositor cannot be taken (the limit on open file descriptors is too low)";
    } else if (code == EPIPE || code == ECONNRESET || code == ENOTCONN) {
        reason = std::string("the connection to the compositor is lost (") + std::strerror(code) + ")";
    } else {
        // The library stops at a message it cannot take apart (an event its
        // interface does not have, a size or string that is not one); the code
        // it leaves is whatever errno last held, so it is not said.
        reason = "the compositor sent a message that cannot be read";
    }
    return true;
}

void Connection::flush() {
    if (wl != nullptr && !checkFault()) {
        // The socket is non-blocking: EAGAIN leaves the rest queued for the next
        // flush, and nothing waits here.
        listenersAsked = false;
        const bool failed = wl_display_flush(wl) < 0;
        unsent = failed && errno == EAGAIN;
        suspect = suspect || (failed && !unsent);
    }
}

int Connection::dispatchPending() {
    const int dispatched = wl_display_dispatch_pending(wl);
    suspect = suspect || dispatched < 0;
    outputList->letGoOfRemoved(!checkFault());
    return dispatched;
}

void Connection::dispatchWaiting() {
    // A deadline of 0 is already past, so this dispatches what is queued, polls once without
    // waiting, dispatches what that read and returns.
    dispatchUntil(0, [] { return false; });
}

bool Connection::dispatchQueued() {
    const int dispatched = dispatchPending();
    if (dispatched < 0) {
        suspect = true;
        checkFault();
        return false;
    }
    listenersAsked = listenersAsked || dispatched > 0;
    return !checkFault();
}

bool Connection::dispatchUntil(int64_t deadlineNs, Condition done) {
    if (wl == nullptr) {
        return false;
    }
    // What is read is dispatched at once, so the queue is empty between reads
    // unless prepare_read says otherwise.
    for (;;) {
        if (checkFault()) {
            return false;
        }
        if (wl_display_prepare_read(wl) != 0) {
            if (!dispatchQueued()) {  // events were queued meanwhile: dispatched first
                return false;
            }
            if (done()) {
                return true;
            }
            continue;
        }
        if (done()) {
            wl_display_cancel_read(wl);
            return true;
        }
        if (listenersAsked || unsent) {
            flush();  // what the listeners asked, or what the socket did not take before
        }
        const int64_t left = deadlineNs - nowNs();
        if (stop != 0 && left > 0) {
            wl_display_cancel_read(wl);
            return false;
        }
        pollfd socket{wl_display_get_fd(wl), POLLIN, 0};
        const int64_t leftMs = left <= 0 ? 0 : (left + shared::nsPerMs - 1) / shared::nsPerMs;
        const int timeoutMs = leftMs > INT_MAX ? INT_MAX : static_cast<int>(leftMs);
        const int ready = poll(&socket, 1, timeoutMs);
        if (ready > 0) {
            if (wl_display_read_events(wl) < 0) {
                suspect = true;
                checkFault();
                return false;
            }
            if (!dispatchQueued()) {
                return false;
            }
            if (done()) {
                return true;
            }
        } else {
            wl_display_cancel_read(wl);
            if (ready < 0 && errno == EINTR) {
                continue;  // a signal: the stop flag is looked at above
            }
            if (ready < 0) {
                return false;
            }
        }
        if (nowNs() >= deadlineNs) {
            return done();
        }
    }
}

}  // namespace velmar::host::wayland
