// The Wayland host's connection to the compositor: connecting within a limit,
// the globals it binds (compositor, shared memory, the shell, decorations,
// activation, the viewporter and fractional scales, outputs, the seat), reading and dispatching events with a bounded
// wait, sending without ever blocking, and its faults. A lost connection or a
// protocol error is kept, never used again, and said in lostReason. Used by
// every other file of the Wayland host.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/shared/monotonic_clock.h"

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;
struct xdg_activation_v1;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;

namespace velmar::host::wayland {

// Lets go of `proxy` (libwayland's wl_proxy_destroy): the object's own
// destructor request is not sent.
void destroyProxyOnly(void* proxy);
// Sends `proxy`'s destructor request while `connected`, else lets go of the
// proxy only (nothing can be sent); then nulls it. Nothing where it is null.
template <typename Proxy, typename Destructor>
void dropProxy(Proxy*& proxy, Destructor destructor, bool connected) {
    if (proxy == nullptr) {
        return;
    }
    if (connected) {
        destructor(proxy);
    } else {
        destroyProxyOnly(proxy);
    }
    proxy = nullptr;
}

class Outputs;
class Seat;

class Connection {
public:
    // Reads `stop` (the termination flag): a wait ends early once it is set.
    explicit Connection(const volatile std::sig_atomic_t& stop);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to the compositor WAYLAND_SOCKET or WAYLAND_DISPLAY names and
    // binds the globals, waiting for its answers until `limitNs` has passed. False
    // (with `error`) when there is no compositor, it does not take the connection
    // or answer in time, or it lacks one of wl_compositor, wl_shm and xdg_wm_base.
    bool open(int64_t limitNs, std::string& error);
    // The same on a socket already connected, which the connection then owns.
    bool openOn(int fd, int64_t limitNs, std::string& error);

    // Reads and dispatches events until `done` holds, `deadlineNs` (monotonic)
    // passes, a termination signal comes or the connection is lost. True when
    // `done` held. A deadline in the past still dispatches what is waiting.
    bool dispatchUntil(int64_t deadlineNs, const std::function<bool()>& done);
    // Dispatches what has arrived, without waiting.
    void dispatchWaiting();
    // Dispatches only what has been read already: reads nothing from the socket.
    void dispatchRead();
    // Sends what is queued as far as the socket takes it, without waiting; what
    // the socket does not take stays queued.
    void flush();
    // True while requests are queued that the compositor has not read: frames
    // are then held rather than sent, so the queue never fills.
    bool backlogged() const { return unsent; }

    // True once the connection is lost or the compositor reported an error.
    bool lost();
    std::string lostReason() const { return reason; }

    wl_display* display() const { return wl; }
    wl_compositor* compositor() const { return compositorGlobal; }
    wl_shm* shm() const { return shmGlobal; }
    xdg_wm_base* shell() const { return shellGlobal; }
    zxdg_decoration_manager_v1* decorations() const { return decorationGlobal; }
    xdg_activation_v1* activation() const { return activationGlobal; }
    // Both, or neither where the compositor lacks one: fractional scales need both.
    wp_viewporter* viewporter() const { return fractionalGlobal != nullptr ? viewporterGlobal : nullptr; }
    wp_fractional_scale_manager_v1* fractionalScale() const {
        return viewporterGlobal != nullptr ? fractionalGlobal : nullptr;
    }
    uint32_t compositorVersion() const { return compositorGlobalVersion; }
    Outputs& outputs() { return *outputList; }
    Seat& seat() { return *seatState; }

    static int64_t nowNs() { return shared::monotonicNs(); }

    // The registry's events.
    void global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    void globalRemove(uint32_t name);

private:
    // Binds the globals on the connected display; false (with `error`) as open.
    bool bindGlobals(int64_t deadlineNs, std::string& error);
    // Notes a fault of the display; true when there is one.
    bool checkFault();
    // Sends a sync and waits for its answer; false when none came in time.
    bool roundTrip(int64_t deadlineNs);
    // Dispatches every event read (libwayland's dispatch_pending, whose result
    // it returns); then the outputs removed meanwhile go.
    int dispatchPending();

    const volatile std::sig_atomic_t& stop;
    wl_display* wl = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositorGlobal = nullptr;
    uint32_t compositorGlobalVersion = 0;
    wl_shm* shmGlobal = nullptr;
    xdg_wm_base* shellGlobal = nullptr;
    zxdg_decoration_manager_v1* decorationGlobal = nullptr;
    xdg_activation_v1* activationGlobal = nullptr;
    wp_viewporter* viewporterGlobal = nullptr;
    wp_fractional_scale_manager_v1* fractionalGlobal = nullptr;
    std::unique_ptr<Outputs> outputList;
    std::unique_ptr<Seat> seatState;
    bool faulted = false;
    bool unsent = false;
    std::string reason;
};

}  // namespace velmar::host::wayland
