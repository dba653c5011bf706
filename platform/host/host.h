// The seam between the shared stand-in and the machine underneath. A host holds
// only what differs between hosts: displays and modes, the adapter's description,
// native windows, the cursor, the display mode, input, presentation and the
// message box. Calls go one way: the stand-in calls the host; the host reports
// what the user did through an EventSink and never calls a window procedure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmar::host {

using WindowId = uint64_t;  // 0 is never a window

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 32;
    uint32_t refreshNumerator = 0;  // 0 / 1 where the display reports no rate
    uint32_t refreshDenominator = 1;
};

struct Display {
    DisplayMode current;
    std::vector<DisplayMode> modes;
};

struct AdapterDescription {
    std::wstring description;
    uint64_t dedicatedVideoMemory = 0;
    uint64_t dedicatedSystemMemory = 0;
    uint64_t sharedSystemMemory = 0;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
};

struct WindowRequest {
    std::string title;      // UTF-8
    std::string className;  // UTF-8
    int x = 0, y = 0, width = 0, height = 0;
};

// A finished frame: rows of 32-bit RGBA pixels, or one colour for all of them
// when `uniform` is set (then `pixels` may be null).
struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;  // bytes per row
    const uint8_t* pixels = nullptr;
    bool uniform = false;
    uint32_t uniformRgba = 0;  // bytes R, G, B, A in memory order
};

struct KeyEvent {
    WindowId window = 0;
    uint32_t virtualKey = 0;  // Windows virtual-key code
    uint32_t scanCode = 0;
    bool extended = false;
    bool repeat = false;
    bool altDown = false;  // Alt held when the key went down or up
};

// What the user did, reported by the host while it pumps input.
class EventSink {
public:
    virtual void keyDown(const KeyEvent& event) = 0;
    virtual void keyUp(const KeyEvent& event) = 0;
    virtual void closeRequested(WindowId window) = 0;
    // The native window is gone from outside (another client destroyed it): the
    // window it mirrors is destroyed as the platform does, with WM_DESTROY.
    virtual void windowDestroyed(WindowId window) = 0;
    // SIGINT or SIGTERM: every top-level window is asked to close.
    virtual void terminationRequested() = 0;

protected:
    ~EventSink() = default;
};

enum class PresentResult { Shown, Occluded, Failed };

// What a host can do where it runs. For what it cannot, the stand-in answers as
// the platform answers a call that has no effect; tests read the same flags.
struct Capabilities {
    bool placesWindows = true;           // a window goes where it is asked
    bool raisesAndFocuses = true;        // the program can raise its window and give it the focus
    bool switchesModes = true;           // display 0's mode can be changed
    bool destroyableFromOutside = true;  // another client can destroy a window
};

class Host {
public:
    virtual ~Host() = default;

    // Displays, the primary first; empty when there is no display at all.
    virtual std::vector<Display> displays() = 0;
    virtual AdapterDescription adapter() = 0;
    virtual Capabilities capabilities() const = 0;

    virtual bool createWindow(const WindowRequest& request, WindowId& id) = 0;
    virtual void destroyWindow(WindowId id) = 0;
    virtual void showWindow(WindowId id, bool visible) = 0;
    virtual void raiseAndFocus(WindowId id) = 0;
    virtual void setCursorVisible(bool visible) = 0;
    // Makes the window cover display 0 (true) or puts it back where it was.
    virtual bool setWindowFullscreen(WindowId id, bool fullscreen) = 0;

    // Switches display 0's mode; a request for the current mode changes nothing.
    virtual bool setDisplayMode(const DisplayMode& mode) = 0;
    virtual void restoreDisplayMode() = 0;

    // Reports waiting input to `sink`; never blocks.
    virtual void pumpEvents(EventSink& sink) = 0;

    // Shows `frame` in the window. With `syncInterval` n > 0 it returns at the n-th
    // next refresh of display 0; with 0 at once.
    virtual PresentResult present(WindowId id, const Frame& frame, unsigned syncInterval) = 0;

    // A modal box with one OK button; returns when it is dismissed. Where no box
    // can be shown it writes the caption and text to standard error instead.
    virtual void messageBox(WindowId owner, const std::string& caption, const std::string& text) = 0;

    // The last failure's reason, prefixed with the host's name.
    virtual std::string lastError() const = 0;
};

class CallObserver;  // host/calls.h: the call record, for tests

// The host the stand-in uses, and what sees each stand-in call before it acts
// (none for the program itself). Installing them (or null) resets the window
// system: classes, windows, queue and cursor counter start afresh. Defined by
// the stand-in.
void installHost(Host* host, CallObserver* observer = nullptr);
Host* currentHost();

std::string toUtf8(const wchar_t* text);
std::string toUtf8(const std::wstring& text);

}  // namespace velmar::host
