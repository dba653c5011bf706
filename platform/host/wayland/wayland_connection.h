// The Wayland host's connection to the compositor: connecting within a limit,
// the globals it binds (compositor, shared memory, the shell, decorations,
// activation, the viewporter, fractional scales and single-pixel buffers,
// outputs, the seat), reading and dispatching events with a bounded
// wait, sending without ever blocking, and its faults. A lost connection or a
// protocol error is kept, never used again, and said in lostReason. Used by
// every other file of the Wayland host.
#pragma once

#include <csignal>
#include <cstdint>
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
struct wp_presentation;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;
struct wp_single_pixel_buffer_manager_v1;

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

// A condition borrowed for the length of a call (a lambda at the call): what a
// wait asks after each dispatch.
class Condition {
public:
    template <typename Check>
    Condition(const Check& check)  // NOLINT: made from any lambda, as std::function is
        : object(&check), ask([](const void* o) { return (*static_cast<const Check*>(o))(); }) {}
    bool operator()() const { return ask(object); }

private:
    const void* object;
    bool (*ask)(const void*);
};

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
    bool dispatchUntil(int64_t deadlineNs, Condition done);
    // Dispatches what has arrived, without waiting.
    void dispatchWaiting();
    // Sends what is queued as far as the socket takes it, without waiting; what
    // the socket does not take stays queued. Whoever asks the compositor for
    // something flushes; a wait flushes first only what listeners may have asked
    // since the last flush (events were dispatched), or what the socket refused.
    void flush();
    // True while requests are queued that the compositor has not read: frames
    // are then held rather than sent, so the queue never fills.
    bool backlogged() const { return unsent; }

    // True once the connection is lost or the compositor reported an error (as
    // far as the calls made since tell: see checkFault).
    bool lost() { return wl == nullptr || faulted || (suspect && checkFault()); }
    // The same, the display asked whatever the calls said: before objects are let go.
    bool lostAsked() {
        suspect = true;
        return lost();
    }
    std::string lostReason() const { return reason; }

    wl_display* display() const { return wl; }
    wl_compositor* compositor() const { return compositorGlobal; }
    wl_shm* shm() const { return shmGlobal; }
    xdg_wm_base* shell() const { return shellGlobal; }
    zxdg_decoration_manager_v1* decorations() const { return decorationGlobal; }
    xdg_activation_v1* activation() const { return activationGlobal; }
    wp_viewporter* viewporter() const { return viewporterGlobal; }
    // Null where the compositor lacks it or the viewporter: fractional scales need both.
    wp_fractional_scale_manager_v1* fractionalScale() const {
        return viewporterGlobal != nullptr ? fractionalGlobal : nullptr;
    }
    // Null where the compositor lacks it or the viewporter, which lays a pixel over a surface.
    wp_single_pixel_buffer_manager_v1* singlePixel() const {
        return viewporterGlobal != nullptr ? singlePixelGlobal : nullptr;
    }
    // Null where the compositor lacks it or tells its times on a clock not monotonic.
    wp_presentation* presentation() const { return presentationClockId >= 0 ? presentationGlobal : nullptr; }
    void presentationClock(uint32_t clockId);
    // A time the compositor told on its presentation clock, on ours (the two read now).
    int64_t fromPresentationClock(int64_t theirNs) const;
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
    // Dispatches the events queued; false at a fault.
    bool dispatchQueued();
    // Notes a fault of the display; true when there is one. The display is asked
    // only after a call of the library's has failed (`suspect`): a fault shows
    // in the next dispatch, read or flush, each of which fails once there is one.
    bool checkFault() { return faulted || (suspect && askFault()); }
    // The display asked for its fault, `suspect` cleared.
    bool askFault();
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
    wp_single_pixel_buffer_manager_v1* singlePixelGlobal = nullptr;
    wp_presentation* presentationGlobal = nullptr;
    int presentationClockId = -1;  // one of the monotonic clocks, -1 until told
    std::unique_ptr<Outputs> outputList;
    std::unique_ptr<Seat> seatState;
    bool faulted = false;
    bool listenersAsked = false;  // events dispatched since the last flush: their listeners may have asked something
    bool suspect = true;          // a call has failed since the display was last asked (or none has been made)
    bool unsent = false;
    std::string reason;
};

}  // namespace velmar::host::wayland
