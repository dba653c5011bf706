// The Wayland host: one connection to the compositor (libwayland-client) and
// every window on it as an xdg_toplevel of a fixed size, borderless where the
// compositor lets the client decide. Frames in shared memory, paced by frame
// callbacks at the output's refresh with a clock behind them (beyond one
// refresh, by the compositor's word on when a frame was shown), the keyboard by
// Linux input codes with the host's own repeats, the hidden cursor and a message
// box of its own. It never waits on the compositor without a limit, and a
// compositor that stops reading is waited out: frames are held, never piled up.
// A client cannot place windows, raise or focus them (it hands on the launcher's
// activation token), or change an output's mode here.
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
    // lacks what the host needs. Takes XDG_ACTIVATION_TOKEN out of the
    // environment (a token is for one window, not for the program's children).
    bool start();
    // The same on a socket already connected to a compositor (tests, fuzzers),
    // which the host then owns.
    bool startOn(int fd);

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
    // A window and its own pacing: a hidden or unpainted window makes no other wait.
    struct Window {
        explicit Window(Connection& connection, shared::PacingClock& clock);
        std::unique_ptr<Toplevel> toplevel;
        shared::Pacer pacer;
        uint64_t rateGeneration = ~uint64_t{0};
        void* rateOutput = nullptr;
        bool callbacksCome = true;  // frame callbacks are answered (the window is seen)
        uint64_t framesSeen = 0;
        bool failed = false;  // it can show nothing (no memory for its frames): ended at the next pump
    };

    Window* findWindow(WindowId id);
    Toplevel* find(WindowId id);
    bool usable();
    // Takes the launcher's token and the output's rate once connected; `started`.
    bool finishStart();
    // Waits for `intervals` refreshes: the frame callback of `window`'s last
    // commit where callbacks come, else its pacer's clock, watching for the
    // callback until the clock's refresh (a late one ends the wait as it comes).
    // Beyond one refresh, after a frame `shown`, the compositor's word on when it
    // was shown, where it tells that, sets the end.
    void waitForRefresh(Window& window, unsigned intervals, bool shown);
    // Paces `window` at the rate of the output it is on (display 0's when none).
    void followRate(Window& window);
    // Forgets every window (the connection is lost); with a sink, reports each destroyed.
    void forgetAll(EventSink* sink);
    // Writes `line` to standard error once: why the program cannot go on.
    void say(const std::string& line);

    volatile std::sig_atomic_t& termination;
    Connection connection;
    bool started = false;
    std::string error;
    std::map<WindowId, std::unique_ptr<Window>> windows;
    WindowId nextId = 1;
    bool cursorHidden = false;
    // The last present's wait ended as it read the compositor's answer: the pump
    // right after it dispatches what was read and reads no more.
    bool justRead = false;
    std::string activationToken;   // the launcher's, for the first window shown
    shared::MonotonicClock clock;  // its sleeps end early on a termination signal
    shared::Pacer lostPacer;       // presents after the connection is lost
    std::string said;
};

}  // namespace velmar::host::wayland
