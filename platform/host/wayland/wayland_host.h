// The Wayland host: one connection to the compositor (libwayland-client) and
// every window on it as an xdg_toplevel of a fixed size, borderless where the
// compositor lets the client decide. Frames in shared memory, paced by frame
// callbacks at the output's refresh with a clock behind them, the keyboard by
// Linux input codes with the host's own repeats, the hidden cursor and a message
// box of its own. It never waits on the compositor without a limit. A client
// cannot place windows, raise or focus them, or change an output's mode here.
#pragma once

#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/shared/refresh_pacer.h"
#include "host/shared/linux_process.h"
#include "host/wayland/wayland_connection.h"

namespace velmar::host::wayland {

class Toplevel;

class WaylandHost final : public Host {
public:
    // `termination` is the flag a termination signal sets; the host reports and clears it.
    explicit WaylandHost(volatile std::sig_atomic_t& termination = shared::terminationFlag());
    ~WaylandHost() override;
    WaylandHost(const WaylandHost&) = delete;
    WaylandHost& operator=(const WaylandHost&) = delete;

    // Connects to the compositor WAYLAND_DISPLAY names; false (with lastError)
    // when none is named or found, it does not answer within limits::connectNs, or it
    // lacks what the host needs.
    bool start();

    std::vector<Display> displays() override;
    AdapterDescription adapter() override;
    // Wayland lets no client place, raise or focus its own window, nor change an
    // output's mode, and no other client can destroy it.
    Capabilities capabilities() const override { return {false, false, false, false}; }
    bool createWindow(const WindowRequest& request, WindowId& id) override;
    void destroyWindow(WindowId id) override;
    void showWindow(WindowId id, bool visible) override;
    void raiseAndFocus(WindowId id) override;
    void setCursorVisible(bool visible) override;
    bool setWindowFullscreen(WindowId id, bool fullscreen) override;
    bool setDisplayMode(const DisplayMode& mode) override;
    void restoreDisplayMode() override;
    void pumpEvents(EventSink& sink) override;
    PresentResult present(WindowId id, const Frame& frame, unsigned syncInterval) override;
    void messageBox(WindowId owner, const std::string& caption, const std::string& text) override;
    std::string lastError() const override { return error; }

private:
    Toplevel* find(WindowId id);
    bool usable();
    // Waits for `intervals` refreshes: the frame callback of `window`'s last
    // commit where callbacks come, else the pacer's clock.
    void waitForRefresh(Toplevel* window, unsigned intervals);
    // Paces at the rate of the output `window` is on (display 0's when none).
    void followRate(Toplevel* window);
    // Forgets every window (the connection is lost); with a sink, reports each destroyed.
    void forgetAll(EventSink* sink);

    volatile std::sig_atomic_t& termination;
    Connection connection;
    bool started = false;
    std::string error;
    std::map<WindowId, std::unique_ptr<Toplevel>> windows;
    WindowId nextId = 1;
    bool cursorHidden = false;
    shared::MonotonicClock clock;  // its sleeps end early on a termination signal
    shared::Pacer pacer;
    uint64_t rateGeneration = ~uint64_t{0};
    void* rateOutput = nullptr;
    bool callbacksCome = true;  // frame callbacks are answered (the window is seen)
    uint64_t framesSeen = 0;
};

}  // namespace velmar::host::wayland
