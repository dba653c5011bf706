// The scripted host's bookkeeping: windows, modes, input schedule, faults,
// virtual vertical sync and the frames a user would have seen.
#include "host/scripted/scripted_host.h"

#include <algorithm>
#include <cstdio>

namespace velmar::host {

// Plays the machine underneath entirely in memory, so a test can script what the user does and
// inspect what the program did. The number of frames recorded by present() is the clock: scheduled
// inputs wait in a list until pumpEvents() finds their frame number reached, then go to the sink.
// Window, focus and mode calls change plain records that present() copies into each frame's entry.
// Host operations and observed calls each have their own counters and fault tables, and an
// operation's count rises before its faults are looked up. A window can be created only while the
// display list is not empty.
ScriptedHost::ScriptedHost() {
    Display display;
    display.current = {1920, 1080, 32, 60, 1};
    display.modes = {{800, 600, 32, 60, 1}, {1280, 720, 32, 60, 1}, {1920, 1080, 32, 60, 1}};
    displayList = {display};
    originalMode = display.current;
    adapterDescription.description = L"Velmar scripted adapter";
    adapterDescription.dedicatedVideoMemory = 256ull * 1024 * 1024;
}

void ScriptedHost::setDisplays(std::vector<Display> displays) {
    displayList = std::move(displays);
    // The primary's mode at this point becomes what restoreDisplayMode() returns to; an empty list
    // leaves a default mode here.
    originalMode = displayList.empty() ? DisplayMode{} : displayList.front().current;
}

void ScriptedHost::setDisplay(uint32_t width, uint32_t height, uint32_t hz) {
    Display display;
    display.current = {width, height, 32, hz, 1};
    display.modes = {display.current};
    setDisplays({display});
}

void ScriptedHost::setAdapter(AdapterDescription adapter) { adapterDescription = std::move(adapter); }

// The reference points into the vector, so it holds only until the next input is scheduled;
// callers fill in the remaining fields at once.
ScriptedHost::Input& ScriptedHost::schedule(uint64_t frame, InputKind kind) {
    Input input;
    input.frame = frame;
    input.kind = kind;
    inputs.push_back(input);
    return inputs.back();
}

void ScriptedHost::keyDownAt(uint64_t frame, uint32_t virtualKey, bool alt, bool repeat) {
    Input& input = schedule(frame, InputKind::KeyDown);
    input.key.virtualKey = virtualKey;
    input.key.altDown = alt;
    input.key.repeat = repeat;
}

void ScriptedHost::keyUpAt(uint64_t frame, uint32_t virtualKey, bool alt) {
    Input& input = schedule(frame, InputKind::KeyUp);
    input.key.virtualKey = virtualKey;
    input.key.altDown = alt;
}

void ScriptedHost::keyAt(uint64_t frame, const KeyEvent& key, bool down) {
    schedule(frame, down ? InputKind::KeyDown : InputKind::KeyUp).key = key;
}

void ScriptedHost::focusAwayAt(uint64_t frame) { schedule(frame, InputKind::FocusAway); }

void ScriptedHost::focusBackAt(uint64_t frame, WindowId window) {
    schedule(frame, InputKind::FocusBack).window = window;
}

void ScriptedHost::closeAt(uint64_t frame) { schedule(frame, InputKind::Close); }

void ScriptedHost::windowDestroyedAt(uint64_t frame) { schedule(frame, InputKind::Destroyed); }

void ScriptedHost::keyRepeatsAt(uint64_t frame, uint32_t virtualKey, int count, bool alt) {
    keyDownAt(frame, virtualKey, alt, true);
    // Relies on keyDownAt() having just appended its input, so the last element is the one to
    // multiply.
    inputs.back().count = count;
}

void ScriptedHost::terminateAt(uint64_t frame) { schedule(frame, InputKind::Terminate); }

// The table is a multimap, so several faults can stand for one operation: nth 2 and nth 4 make the
// second and fourth calls fail and let the third through.
void ScriptedHost::failCall(Op op, int nth, HRESULT result) { faults.insert({op, Fault{nth, result}}); }

void ScriptedHost::failHost(HostOp op, int nth) { hostFaults.insert({op, nth}); }

int ScriptedHost::hostCount(HostOp op) const {
    auto it = hostCounts.find(op);
    return it == hostCounts.end() ? 0 : it->second;
}

std::vector<Call> ScriptedHost::callsOf(Op op) const {
    std::vector<Call> out;
    std::copy_if(record.begin(), record.end(), std::back_inserter(out), [op](const Call& c) { return c.op == op; });
    return out;
}

// Read from the counters, not the record, so it stays right when recording is off or the record
// has been cleared.
int ScriptedHost::count(Op op) const { return op < Op::Count ? callCounts[static_cast<size_t>(op)] : 0; }

// Also finds windows that are gone, since entries are never removed; a test can still inspect one
// after its destruction. The pointer is good only until another window is created.
const ScriptedHost::WindowState* ScriptedHost::window(WindowId id) const {
    for (const auto& w : windowStates) {
        if (w.id == id) {
            return &w;
        }
    }
    return nullptr;
}

// Unlike window(), this sees live windows only, so operations on a destroyed id fall through as if
// it had never existed.
ScriptedHost::WindowState* ScriptedHost::find(WindowId id) {
    for (auto& w : windowStates) {
        if (w.id == id && w.alive) {
            return &w;
        }
    }
    return nullptr;
}

uint32_t ScriptedHost::lastFramePixel(uint32_t x, uint32_t y) const {
    if (presented.empty()) {
        return 0;
    }
    const PresentedFrame& frame = presented.back();
    if (x >= frame.width || y >= frame.height) {
        return 0;
    }
    // A uniform frame is answered from its one colour because present() may not have stored pixels
    // for it. Otherwise rows are packed without padding: in a frame 800 wide, pixel (5, 2) is
    // element 2 * 800 + 5 = 1605. The cast keeps the product from wrapping at 32 bits.
    return frame.uniform ? frame.rgba : lastPixels[static_cast<size_t>(y) * frame.width + x];
}

// Counts the attempt as well as judging it, so it must run exactly once per operation. The count
// rises first, which makes nth 1-based.
bool ScriptedHost::hostFails(HostOp op) {
    int n = ++hostCounts[op];
    auto [first, last] = hostFaults.equal_range(op);
    for (auto it = first; it != last; ++it) {
        if (it->second == 0 || it->second == n) {
            return true;
        }
    }
    return false;
}

bool ScriptedHost::createWindow(const WindowRequest& request, WindowId& id) {
    // The fault check stands first so that an attempt is counted even with no display. On failure
    // `id` is left untouched.
    if (hostFails(HostOp::CreateWindow) || displayList.empty()) {
        error = displayList.empty() ? "scripted: no display" : "scripted: window creation failed";
        return false;
    }
    WindowState state;
    state.id = nextId++;
    state.request = request;
    state.x = request.x;
    state.y = request.y;
    state.width = request.width;
    state.height = request.height;
    windowStates.push_back(state);
    id = state.id;
    return true;
}

void ScriptedHost::destroyWindow(WindowId id) {
    // Counted over all entries, dead ones included, so a second destroy request for the same
    // window shows up although the block below then does nothing.
    for (auto& w : windowStates) {
        if (w.id == id) {
            ++w.destroyRequests;
        }
    }
    if (WindowState* w = find(id)) {
        w->alive = false;
        w->visible = false;
        if (focus == id) {
            focus = 0;
        }
    }
}

void ScriptedHost::showWindow(WindowId id, bool visible) {
    if (WindowState* w = find(id)) {
        w->visible = visible;
    }
}

void ScriptedHost::raiseAndFocus(WindowId id) {
    if (find(id) != nullptr) {
        raised = id;
        focus = id;
    }
}

bool ScriptedHost::setWindowFullscreen(WindowId id, bool fullscreen) {
    WindowState* w = find(id);
    // The order matters for fault numbering: a call for a window that is not alive returns before
    // hostFails() and does not use up an nth.
    if (w == nullptr || hostFails(HostOp::SetWindowFullscreen) || displayList.empty()) {
        return false;
    }
    // Only a real change saves or restores the rectangle. Saving again on a repeated request would
    // overwrite the windowed position with the fullscreen one, and leaving fullscreen could not
    // bring it back.
    if (fullscreen && !w->fullscreen) {
        beforeFullscreen[id] = {w->x, w->y, w->width, w->height};
        w->x = 0;
        w->y = 0;
        w->width = static_cast<int>(displayList.front().current.width);
        w->height = static_cast<int>(displayList.front().current.height);
    } else if (!fullscreen && w->fullscreen) {
        Saved saved = beforeFullscreen[id];
        w->x = saved.x;
        w->y = saved.y;
        w->width = saved.width;
        w->height = saved.height;
    }
    w->fullscreen = fullscreen;
    return true;
}

bool ScriptedHost::setDisplayMode(const DisplayMode& mode) {
    // Noted before any check, so modeRequests() also shows requests that were refused or changed
    // nothing.
    requestedModes.push_back(mode);
    if (displayList.empty() || hostFails(HostOp::SetDisplayMode)) {
        return false;
    }
    // A mode matches another of its size and depth at the same rate, or at any
    // rate when it names none.
    auto matches = [&mode](const DisplayMode& other) {
        // Rates are fractions, compared by cross-multiplying rather than dividing: 60/1 equals
        // 60000/1000 because 60 * 1000 = 60000 * 1, while 60000/1001 differs because 60 * 1001 =
        // 60060. The 64-bit operands keep large terms from overflowing.
        return mode.width == other.width && mode.height == other.height && mode.bitsPerPixel == other.bitsPerPixel &&
               (mode.refreshNumerator == 0 || uint64_t{mode.refreshNumerator} * other.refreshDenominator ==
                                                  uint64_t{other.refreshNumerator} * mode.refreshDenominator);
    };
    DisplayMode& current = displayList.front().current;
    // Checked before the list, so a request without a rate for the size already set keeps the
    // current rate, even where the list holds the same size at another one.
    if (matches(current)) {
        return true;  // already so: nothing changes
    }
    // Of several that match (a size asked for without a rate), the one listed last.
    const auto& listed = displayList.front().modes;
    auto found = std::find_if(listed.rbegin(), listed.rend(), matches);
    if (found == listed.rend()) {
        error = "scripted: the display lists no such mode";
        return false;
    }
    current = *found;
    modeChanged = true;
    return true;
}

void ScriptedHost::restoreDisplayMode() {
    if (modeChanged && !displayList.empty()) {
        displayList.front().current = originalMode;
    }
    modeChanged = false;
}

void ScriptedHost::pumpEvents(EventSink& sink) {
    if (pumpHook) {
        pumpHook();
    }
    // Read after the hook, so a frame the hook presents already counts towards what is due in this
    // pump.
    uint64_t now = presented.size();
    // Stands before the early return below, so a loop with no input left is still ended. The flag
    // makes the request go out once: with a limit of 3 the third pump sends it and later ones do
    // not.
    if (++pumps >= runawayLimit && !runaway) {
        runaway = true;
        sink.terminationRequested();
    }
    if (inputs.empty()) {
        return;
    }
    // Due inputs in the order they were scheduled; no temporary-buffer algorithm,
    // since those allocate with the non-throwing new that tests count.
    std::vector<Input> due;
    std::vector<Input> later;
    for (const Input& input : inputs) {
        (input.frame <= now ? due : later).push_back(input);
    }
    // Done before anything is delivered, because the sink may call back into this host: what it
    // schedules then waits for a later pump, and nothing due is delivered twice.
    inputs.swap(later);
    for (Input& input : due) {
        const bool key = input.kind == InputKind::KeyDown || input.kind == InputKind::KeyUp;
        // Such keys are dropped, not postponed; they are not delivered after the focus returns.
        if (key && focusAway) {
            continue;  // typed into another client's window
        }
        // A key's own live window wins, then the live focus window, then the newest live one. With
        // windows 1, 2 and 3, no focus and 3 destroyed, the target is 2; with none alive it is 0.
        WindowId target = focus;
        if (key && input.key.window != 0 && find(input.key.window) != nullptr) {
            target = input.key.window;
        } else if (target == 0 || find(target) == nullptr) {
            target = 0;
            for (auto it = windowStates.rbegin(); it != windowStates.rend(); ++it) {
                if (it->alive) {
                    target = it->id;
                    break;
                }
            }
        }
        input.key.window = target;
        switch (input.kind) {
            case InputKind::KeyDown:
                noteKey(input.key, true);
                for (int i = 0; i < input.count; ++i) {
                    sink.keyDown(input.key);
                }
                break;
            case InputKind::KeyUp:
                noteKey(input.key, false);
                sink.keyUp(input.key);
                break;
            case InputKind::FocusAway:
                focusAway = true;
                // Each release goes to the window its key went down in, as a copy with the repeat
                // and Alt flags cleared.
                for (KeyEvent held : keysDown) {
                    held.repeat = held.altDown = false;
                    sink.keyUp(held);
                }
                keysDown.clear();
                break;
            case InputKind::FocusBack:
                focusAway = false;
                if (find(input.window) != nullptr) {
                    focus = input.window;
                }
                break;
            case InputKind::Close: sink.closeRequested(target); break;
            case InputKind::Destroyed:
                if (WindowState* w = find(target)) {
                    // With the entry already dead, a destroyWindow() call made by the sink in
                    // response only adds to destroyRequests.
                    w->alive = false;  // gone natively before anyone hears of it
                    w->visible = false;
                    if (focus == target) {
                        focus = 0;
                    }
                    sink.windowDestroyed(target);
                }
                break;
            case InputKind::Terminate: sink.terminationRequested(); break;
        }
    }
}

// Keeps one entry per physical key: the old one is removed first, so auto-repeats do not pile up
// and a release leaves none. Window, Alt and repeat are not compared, so a key released with a
// different Alt state still matches its press.
void ScriptedHost::noteKey(const KeyEvent& key, bool down) {
    auto same = [&key](const KeyEvent& held) {
        return held.virtualKey == key.virtualKey && held.scanCode == key.scanCode && held.extended == key.extended;
    };
    keysDown.erase(std::remove_if(keysDown.begin(), keysDown.end(), same), keysDown.end());
    if (down) {
        keysDown.push_back(key);
    }
}

PresentResult ScriptedHost::present(WindowId id, const Frame& frame, unsigned syncInterval) {
    // An injected failure returns before anything is recorded, so it advances neither the refresh
    // counter nor the frame clock that releases scheduled input.
    if (hostFails(HostOp::Present)) {
        return PresentResult::Failed;
    }
    WindowState* w = find(id);
    // From 0, presents with intervals 1, 2 and 0 are recorded at refreshes 1, 3 and 3.
    refreshes += syncInterval;  // a present with sync waits that many refreshes
    PresentedFrame shown;
    shown.window = id;
    shown.refresh = refreshes;
    shown.syncInterval = syncInterval;
    shown.width = frame.width;
    shown.height = frame.height;
    shown.windowVisible = w != nullptr && w->visible;
    shown.windowFocused = w != nullptr && focus == id;
    shown.windowFullscreen = w != nullptr && w->fullscreen;
    shown.cursorVisible = cursorShown;
    if (frame.uniform) {
        shown.uniform = true;
        shown.rgba = frame.uniformRgba;
    } else if (frame.pixels != nullptr) {
        lastPixels.resize(static_cast<size_t>(frame.width) * frame.height);
        for (uint32_t y = 0; y < frame.height; ++y) {
            // Source rows are `pitch` bytes apart, which may exceed the pixel data: at 3 pixels
            // wide with a pitch of 16, row 1 starts at byte 16 but is stored from element 3.
            const auto* row = reinterpret_cast<const uint32_t*>(frame.pixels + static_cast<size_t>(y) * frame.pitch);
            std::copy_n(row, frame.width, lastPixels.begin() + static_cast<ptrdiff_t>(y) * frame.width);
        }
        // Frames sent as pixels are marked uniform too when all their pixels agree, so a test can
        // check a plain colour without caring how it was sent. A frame with no pixels counts as
        // uniform with colour 0.
        shown.uniform =
            std::all_of(lastPixels.begin(), lastPixels.end(),
                        [first = lastPixels.empty() ? 0 : lastPixels[0]](uint32_t p) { return p == first; });
        shown.rgba = lastPixels.empty() ? 0 : lastPixels[0];
    }
    // Recorded even when the window is unknown, with its window flags false, so such a frame still
    // moves the clock on.
    presented.push_back(shown);
    if (w == nullptr) {
        error = "scripted: no such window";
        return PresentResult::Failed;
    }
    return w->visible ? PresentResult::Shown : PresentResult::Occluded;
}

void ScriptedHost::messageBox(WindowId owner, const std::string& caption, const std::string& text) {
    shownBoxes.push_back({owner, caption, text});
}

HRESULT ScriptedHost::intercept(const Call& call) {
    if (recording) {
        record.push_back(call);
    }
    // Op::Count is the size of the counter array, so anything from there up is let through without
    // being counted.
    if (call.op >= Op::Count) {
        return S_OK;
    }
    int n = ++callCounts[static_cast<size_t>(call.op)];
    if (faults.empty()) {
        return S_OK;
    }
    auto [first, last] = faults.equal_range(call.op);
    // Equal keys keep their insertion order, so where two faults fit the same call the one added
    // first gives the result.
    for (auto it = first; it != last; ++it) {
        if (it->second.nth == 0 || it->second.nth == n) {
            return it->second.result;
        }
    }
    return S_OK;
}

}  // namespace velmar::host
