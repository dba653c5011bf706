// The scripted host, for tests: a virtual display, input scheduled by frame
// number, virtual vertical sync (a present with sync advances a refresh counter
// and never sleeps), faults by operation, the ordered call record, and a record of
// what a user would have seen. Linked into tests only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/calls.h"
#include "host/host.h"

namespace velmar::host {

class ScriptedHost final : public Host, public CallObserver {
public:
    // Host operations a test can make fail.
    enum class HostOp { CreateWindow, SetDisplayMode, SetWindowFullscreen, Present };

    struct WindowState {
        WindowId id = 0;
        WindowRequest request;
        int x = 0, y = 0, width = 0, height = 0;
        bool visible = false;
        bool fullscreen = false;
        bool alive = true;
        int destroyRequests = 0;  // destroyWindow calls for it, also after it was gone
    };

    struct Box {
        WindowId owner = 0;
        std::string caption;
        std::string text;
    };

    struct PresentedFrame {
        WindowId window = 0;
        uint64_t refresh = 0;  // refresh counter when the frame was shown
        unsigned syncInterval = 0;
        uint32_t width = 0, height = 0;
        bool uniform = false;  // every pixel the same
        uint32_t rgba = 0;     // that pixel, bytes R, G, B, A in memory order
        // What the user saw at that moment.
        bool windowVisible = false;
        bool windowFocused = false;
        bool windowFullscreen = false;
        bool cursorVisible = true;
    };

    // One 1920 x 1080 display at 60 Hz listing a few modes; a 256 MiB adapter.
    ScriptedHost();

    void setDisplays(std::vector<Display> displays);
    // One display of the given size, listing only that size at `hz`.
    void setDisplay(uint32_t width, uint32_t height, uint32_t hz = 60);
    void setAdapter(AdapterDescription adapter);
    // What the host says it can do; everything unless a test says otherwise.
    void setCapabilities(Capabilities can) { capable = can; }

    // Input, delivered by the first pump after `frame` presents have been made.
    void keyDownAt(uint64_t frame, uint32_t virtualKey, bool alt = false, bool repeat = false);
    void keyUpAt(uint64_t frame, uint32_t virtualKey, bool alt = false);
    // A key with its scan code; a `key.window` that is alive is the window it was
    // typed into (the one a user points at), else it goes where the others go.
    void keyAt(uint64_t frame, const KeyEvent& key, bool down);
    // The focus taken by another client's window: keys still down are let go, and
    // keys typed meanwhile reach that client; then given back to `window`.
    void focusAwayAt(uint64_t frame);
    void focusBackAt(uint64_t frame, WindowId window);
    // A close request, or the native window destroyed by another client, on the
    // focus window, else the newest live one.
    void closeAt(uint64_t frame);
    void windowDestroyedAt(uint64_t frame);
    // The same key reported as held: `count` auto-repeats in one pump.
    void keyRepeatsAt(uint64_t frame, uint32_t virtualKey, int count, bool alt = false);
    void terminateAt(uint64_t frame);
    // Runs at the start of every pump, before scheduled input: test code acting as
    // another sender (posting or sending messages, destroying windows).
    void setPumpHook(std::function<void()> hook) { pumpHook = std::move(hook); }
    // A message loop still pumping after this many pumps (one a pass, whether or
    // not the pass presented) is ended by a termination request and marked as
    // runaway, so a test that forgot its Escape finishes.
    void setRunawayLimit(uint64_t pumps) { runawayLimit = pumps; }
    bool ranAway() const { return runaway; }

    // The `nth` call (1-based) of `op` fails with `result`; nth 0 fails every call.
    void failCall(Op op, int nth, HRESULT result = E_FAIL);
    void failHost(HostOp op, int nth);
    // Calls of `op` so far, failed ones included.
    int hostCount(HostOp op) const;

    void setRecording(bool on) { recording = on; }
    const std::vector<Call>& calls() const { return record; }
    std::vector<Call> callsOf(Op op) const;
    int count(Op op) const;
    void clearCalls() { record.clear(); }

    const std::vector<WindowState>& windows() const { return windowStates; }
    const WindowState* window(WindowId id) const;
    WindowId focusedWindow() const { return focus; }
    WindowId raisedWindow() const { return raised; }
    bool cursorVisible() const { return cursorShown; }
    const std::vector<DisplayMode>& modeRequests() const { return requestedModes; }
    bool displayModeChanged() const { return modeChanged; }
    const std::vector<Box>& boxes() const { return shownBoxes; }
    const std::vector<PresentedFrame>& frames() const { return presented; }
    uint64_t refreshCounter() const { return refreshes; }
    // Pixel (x, y) of the last frame presented, bytes R, G, B, A in memory order.
    uint32_t lastFramePixel(uint32_t x, uint32_t y) const;

    // Host interface.
    std::vector<Display> displays() override { return displayList; }
    AdapterDescription adapter() override { return adapterDescription; }
    Capabilities capabilities() const override { return capable; }
    bool createWindow(const WindowRequest& request, WindowId& id) override;
    void destroyWindow(WindowId id) override;
    void showWindow(WindowId id, bool visible) override;
    void raiseAndFocus(WindowId id) override;
    void setCursorVisible(bool visible) override { cursorShown = visible; }
    bool setWindowFullscreen(WindowId id, bool fullscreen) override;
    bool setDisplayMode(const DisplayMode& mode) override;
    void restoreDisplayMode() override;
    void pumpEvents(EventSink& sink) override;
    PresentResult present(WindowId id, const Frame& frame, unsigned syncInterval) override;
    void messageBox(WindowId owner, const std::string& caption, const std::string& text) override;
    HRESULT intercept(const Call& call) override;
    std::string lastError() const override { return error; }

private:
    Capabilities capable;
    enum class InputKind { KeyDown, KeyUp, Close, Destroyed, Terminate, FocusAway, FocusBack };
    struct Input {
        uint64_t frame = 0;
        InputKind kind = InputKind::KeyDown;
        KeyEvent key;
        int count = 1;        // reported this many times over
        WindowId window = 0;  // the window given the focus back
    };
    // Adds an input of `kind` for the first pump after `frame` presents.
    Input& schedule(uint64_t frame, InputKind kind);
    struct Fault {
        int nth = 0;
        HRESULT result = E_FAIL;
    };
    bool hostFails(HostOp op);
    void noteKey(const KeyEvent& key, bool down);
    std::function<void()> pumpHook;
    WindowState* find(WindowId id);

    std::vector<Display> displayList;
    DisplayMode originalMode;
    bool modeChanged = false;
    std::vector<DisplayMode> requestedModes;
    AdapterDescription adapterDescription;
    std::vector<Input> inputs;
    std::multimap<Op, Fault> faults;
    std::array<int, static_cast<size_t>(Op::Count)> callCounts{};
    std::multimap<HostOp, int> hostFaults;
    std::map<HostOp, int> hostCounts;
    bool recording = true;
    std::vector<Call> record;
    std::vector<WindowState> windowStates;
    struct Saved {
        int x, y, width, height;
    };
    std::map<WindowId, Saved> beforeFullscreen;
    WindowId nextId = 1;
    WindowId focus = 0;
    WindowId raised = 0;
    bool focusAway = false;          // another client holds the focus
    std::vector<KeyEvent> keysDown;  // reported down and not yet up
    bool cursorShown = true;
    std::vector<Box> shownBoxes;
    std::vector<PresentedFrame> presented;
    std::vector<uint32_t> lastPixels;
    uint64_t refreshes = 0;
    uint64_t pumps = 0;
    uint64_t runawayLimit = 1000000;
    bool runaway = false;
    std::string error;
};

}  // namespace velmar::host
