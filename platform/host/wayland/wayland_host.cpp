// The Wayland host's seam calls: windows by id, input reported to the sink,
// presents and their pacing per window, faults ending in each window's
// destruction with the reason said once.
#include "host/wayland/wayland_host.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/shared/limits.h"
#include "host/shared/linux_keys.h"
#include "host/shared/software_adapter.h"
#include "host/shared/stderr_box.h"
#include "host/wayland/wayland_message_box.h"
#include "host/wayland/wayland_outputs.h"
#include "host/wayland/wayland_seat.h"
#include "host/wayland/wayland_toplevel.h"

namespace velmar::host::wayland {

namespace {

// A token longer than this is no launcher's: it is dropped, not sent (a request
// past the library's message size would end the connection).
constexpr size_t longestToken = 1024;

}  // namespace

WaylandHost::Window::Window(Connection& connection, shared::PacingClock& pacingClock)
    : toplevel(std::make_unique<Toplevel>(connection)), pacer(pacingClock) {}

WaylandHost::WaylandHost(volatile std::sig_atomic_t& flag)
    : termination(flag), connection(flag), clock(&flag), lostPacer(clock) {}

WaylandHost::~WaylandHost() {
    windows.clear();  // each toplevel before the connection
}

bool WaylandHost::start() {
    started = connection.open(shared::limits::connectNs, error);
    return finishStart();
}

bool WaylandHost::startOn(int fd) {
    started = connection.openOn(fd, shared::limits::connectNs, error);
    return finishStart();
}

bool WaylandHost::finishStart() {
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) {
        activationToken = std::strlen(token) <= longestToken ? token : "";
        unsetenv("XDG_ACTIVATION_TOKEN");
    }
    DisplayMode mode;
    if (started && connection.outputs().currentMode(nullptr, mode)) {
        lostPacer.setRate(mode.refreshNumerator, mode.refreshDenominator);
    }
    return started;
}

bool WaylandHost::usable() { return started && !connection.lost(); }

void WaylandHost::say(const std::string& line) {
    if (line != said) {
        said = line;
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

WaylandHost::Window* WaylandHost::findWindow(WindowId id) {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
}

Toplevel* WaylandHost::find(WindowId id) {
    Window* window = findWindow(id);
    return window == nullptr ? nullptr : window->toplevel.get();
}

std::vector<Display> WaylandHost::displays() {
    if (!usable()) {
        return {};
    }
    return connection.outputs().displays();
}

AdapterDescription WaylandHost::adapter() {
    return shared::softwareAdapter(usable() ? "Wayland, shared memory" : "Wayland, no compositor");
}

bool WaylandHost::createWindow(const WindowRequest& request, WindowId& id) {
    if (!usable()) {
        error = started ? "Wayland: " + connection.lostReason() : error;
        return false;
    }
    auto window = std::make_unique<Window>(connection, clock);
    // Wayland windows are not placed by their clients: x and y are not used.
    const auto width = static_cast<uint32_t>(request.width > 0 ? request.width : 1);
    const auto height = static_cast<uint32_t>(request.height > 0 ? request.height : 1);
    const std::string& appId = request.className.empty() ? request.title : request.className;
    if (!window->toplevel->create(request.title, appId, width, height, nullptr, error)) {
        return false;
    }
    id = nextId++;
    windows[id] = std::move(window);
    return true;
}

void WaylandHost::destroyWindow(WindowId id) {
    auto it = windows.find(id);
    if (it != windows.end()) {
        windows.erase(it);  // its toplevel's objects go, children first
    }
}

void WaylandHost::showWindow(WindowId id, bool visible) {
    Toplevel* window = find(id);
    if (window == nullptr || !usable()) {
        return;
    }
    if (visible) {
        if (!window->shown() && !activationToken.empty()) {
            // The launcher's token, for the first window shown: the compositor
            // gives it the focus as the launch was granted it. Used once.
            window->activate(activationToken);
            activationToken.clear();
        }
        // Its first configure, and black until the first frame.
        window->show(Connection::nowNs() + shared::limits::firstShowNs, true);
    } else {
        window->hide();
    }
}

void WaylandHost::raiseAndFocus(WindowId) {
    // A client cannot raise or focus itself: a new toplevel gets the focus the compositor gives it.
}

void WaylandHost::setCursorVisible(bool visible) {
    cursorHidden = !visible;
    if (usable()) {
        connection.seat().setCursorHidden(cursorHidden);
        connection.flush();
    }
}

bool WaylandHost::setWindowFullscreen(WindowId id, bool fullscreen) {
    Toplevel* window = find(id);
    if (window == nullptr || !usable()) {
        error = "Wayland: no such window";
        return false;
    }
    window->setFullscreen(fullscreen, connection.outputs().first());
    return true;
}

bool WaylandHost::setDisplayMode(const DisplayMode& mode) {
    const std::vector<Display> all = displays();
    if (all.empty()) {
        error = "Wayland: no output";
        return false;
    }
    const DisplayMode& current = all.front().current;
    // Refresh rate is not compared: a request that differs from the first output's mode only there
    // counts as met.
    if (mode.width == current.width && mode.height == current.height && mode.bitsPerPixel == current.bitsPerPixel) {
        return true;  // the output already is so
    }
    error = "Wayland: a client cannot change an output's mode";
    return false;
}

void WaylandHost::restoreDisplayMode() {}

void WaylandHost::forgetAll(EventSink* sink) {
    while (!windows.empty()) {
        // Begins afresh at each turn and erases before reporting, because the sink may call back
        // into the host and change the map. The id is copied first, since erasing frees the entry
        // it lives in.
        auto it = windows.begin();
        const WindowId id = it->first;
        windows.erase(it);  // the connection is lost: only the proxies go
        if (sink != nullptr) {
            sink->windowDestroyed(id);
        }
    }
}

void WaylandHost::pumpEvents(EventSink& sink) {
    if (termination != 0) {
        termination = 0;
        sink.terminationRequested();
    }
    if (!started) {
        return;
    }
    // Right after a present's wait, what it read is dispatched already (what comes
    // meanwhile is read at the next wait, and taken at the next pump); else what
    // has arrived is read and dispatched, and what its listeners asked is sent.
    const bool waited = justRead;
    if (!waited) {
        connection.dispatchWaiting();
    }
    justRead = false;
    if (connection.lost()) {
        error = "Wayland: " + connection.lostReason();
        if (!windows.empty()) {
            say(error);  // the program ends because its windows go: this is why
        }
        forgetAll(&sink);
        return;
    }
    std::vector<WindowId> failed;
    for (const auto& [id, window] : windows) {
        window->toplevel->sendHeld();
        if (window->failed) {
            failed.push_back(id);
        }
    }
    for (WindowId id : failed) {
        windows.erase(id);  // it can show nothing: gone, as a window destroyed from outside
        sink.windowDestroyed(id);
    }
    // The arrow shown again, over a window that outlived the call that showed it.
    if (connection.seat().showDueArrow() || !waited) {
        connection.flush();
    }
    std::vector<KeyInput> keys;
    if (connection.seat().keysWaiting()) {
        connection.seat().takeKeys(Connection::nowNs(), keys);
    }
    for (const KeyInput& key : keys) {
        WindowId id = 0;
        for (const auto& [windowId, window] : windows) {
            if (window->toplevel->surface() == key.surface) {
                id = windowId;
            }
        }
        if (id != 0) {
            shared::reportLinuxKey(sink, id, key.linuxCode, key.down, key.repeat, key.altDown);
        }
    }
    std::vector<Click> clicks;
    connection.seat().takeClicks(clicks);  // the program's windows take no clicks
    std::vector<WindowId> closing;
    for (const auto& [id, window] : windows) {
        if (window->toplevel->takeCloseRequest()) {
            closing.push_back(id);
        }
    }
    for (WindowId id : closing) {
        sink.closeRequested(id);
    }
}

void WaylandHost::followRate(Window& window) {
    wl_output* output = window.toplevel->output();
    const uint64_t generation = connection.outputs().generation();
    if (generation == window.rateGeneration && static_cast<void*>(output) == window.rateOutput) {
        return;
    }
    window.rateGeneration = generation;
    window.rateOutput = output;
    DisplayMode mode;
    if (connection.outputs().currentMode(output, mode)) {
        window.pacer.setRate(mode.refreshNumerator, mode.refreshDenominator);
    }
}

void WaylandHost::waitForRefresh(Window& paced, unsigned intervals, bool shown) {
    followRate(paced);
    shared::Pacer& pacer = paced.pacer;
    Toplevel& window = *paced.toplevel;
    const int64_t periodNs =
        static_cast<int64_t>(uint64_t{pacer.rateDenominator()} * 1000000000 / pacer.rateNumerator());
    if (window.framesDone() != paced.framesSeen) {
        paced.callbacksCome = true;  // answered since the last look: the window is seen again
    }
    // True when the frame callback came by `deadlineNs`: the refresh that answered,
    // a further interval a whole period after it.
    auto answeredBy = [&](int64_t deadlineNs) {
        const uint64_t before = window.framesDone();
        if (!connection.dispatchUntil(deadlineNs, [&] { return window.framesDone() != before; })) {
            return false;
        }
        pacer.refreshSeenAt(Connection::nowNs());
        paced.callbacksCome = true;
        return true;
    };
    justRead = false;
    if (intervals > 1 && shown && connection.presentation() != nullptr) {
        // The compositor says when the frame was shown: the next is due `intervals`
        // of its refreshes after that. No word within three refreshes (or a
        // frame not shown): the callbacks and the clock below.
        if (connection.dispatchUntil(Connection::nowNs() + 3 * periodNs, [&] { return window.presentedWordIn(); }) &&
            window.wasPresented()) {
            pacer.waitAfterPresented(window.presentedNs(), window.presentedRefreshNs(), intervals);
            paced.callbacksCome = true;
            paced.framesSeen = window.framesDone();
            return;
        }
        if (termination != 0 || connection.lost()) {
            return;
        }
    }
    for (unsigned i = 0; i < intervals && termination == 0; ++i) {
        justRead = false;
        if (!window.framePending()) {
            pacer.waitForRefresh(1);
            continue;
        }
        if (paced.callbacksCome) {
            // The compositor answers at its next repaint, which a large output can
            // put a little past a refresh or two; three refreshes without one mean
            // it does not paint us (hidden, or stopped): the clock paces then.
            if (answeredBy(Connection::nowNs() + 3 * periodNs)) {
                justRead = true;
                continue;
            }
            if (termination != 0 || connection.lost()) {
                break;
            }
            paced.callbacksCome = false;
        }
        // The clock's refresh, or the callback where it comes first.
        justRead = answeredBy(pacer.nextRefreshNs(1));
        if (!justRead && (termination != 0 || connection.lost())) {
            break;
        }
    }
    paced.framesSeen = window.framesDone();
}

PresentResult WaylandHost::present(WindowId id, const Frame& frame, unsigned syncInterval) {
    Window* window = findWindow(id);
    if (window == nullptr) {
        return PresentResult::Failed;
    }
    PresentResult result = PresentResult::Occluded;
    if (usable()) {
        window->toplevel->askWhenPresented(syncInterval > 1);
        result = window->toplevel->present(frame, error);
        if (result == PresentResult::Failed && !window->failed) {
            window->failed = true;  // it cannot show: said once, and ended at the next pump
            say(error);
        }
    }
    if (syncInterval > 0) {
        // Also when nothing was shown.
        if (usable()) {
            waitForRefresh(*window, syncInterval, result == PresentResult::Shown);
        } else {
            lostPacer.waitForRefresh(syncInterval);
        }
    }
    return result;
}

void WaylandHost::messageBox(WindowId owner, const std::string& caption, const std::string& text) {
    justRead = false;
    if (usable()) {
        connection.seat().showDueArrow();  // the box's own loop does not pump
    }
    if (usable() && showMessageBox(connection, find(owner), caption, text, termination, error)) {
        return;
    }
    if (started && connection.lost()) {
        error = "Wayland: " + connection.lostReason();  // why there is no box
    }
    shared::writeBoxToStandardError(caption, text, error);
}

}  // namespace velmar::host::wayland
