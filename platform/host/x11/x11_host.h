// The X11 host: one XCB connection and every window on it. Undecorated windows
// centred by the caller on RandR's primary monitor, the keyboard by Linux input
// codes with repeats told from presses, presents filled by the server or put as
// images and paced at the current mode's rate, RandR mode switches, the blank
// cursor and the message box. It never waits on the server without a limit: a
// server that stops answering is waited for only as long as each step allows.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/shared/display_bounds.h"
#include "host/shared/refresh_pacer.h"
#include "host/x11/x11_connection.h"
#include "host/x11/x11_modes.h"
#include "host/x11/x11_visual.h"

namespace velmar::host::x11 {

struct X11Fill;

class X11Host final : public Host, private QueueReader {
public:
    X11Host();
    ~X11Host() override;
    X11Host(const X11Host&) = delete;
    X11Host& operator=(const X11Host&) = delete;

    // Opens the display DISPLAY names; false (with lastError) when there is none.
    bool start();
    // The X window behind `id`, or 0.
    unsigned long nativeWindow(WindowId id) const;

    std::vector<Display> displays() override;
    AdapterDescription adapter() override;
    Capabilities capabilities() const override { return {}; }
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
    struct Native {
        uint32_t xwindow = 0;
        int x = 0, y = 0, width = 0, height = 0;  // where it was asked to be, in root coordinates
        int shownWidth = 0, shownHeight = 0;      // its size now
        bool fullscreen = false;
        bool mapped = false;     // its MapNotify has come
        bool wantFocus = false;  // focus it once it is mapped
        X11Fill* fill = nullptr;
        uint32_t gc = 0;      // for images
        uint32_t border = 0;  // black, for what a frame smaller than the window leaves
        // Where the last present put its frame, kept while the frame's and the window's sizes stay.
        struct Placement {
            uint32_t frameWidth = 0, frameHeight = 0;
            int windowWidth = -1, windowHeight = -1;
            xcb_rectangle_t area{};
        } placed;
    };
    // A window manager may hold a map request for seconds, or for ever: the map
    // (and the focus after it) is awaited this long before the program goes on.
    enum Atoms {
        WmProtocols,
        WmDeleteWindow,
        MotifHints,
        NetWmName,
        NetWmPid,
        Utf8String,
        NetActiveWindow,
        NetStartupId,
        NetStartupInfoBegin,
        NetStartupInfo,
        NetWmUserTime,
        AtomCount
    };

    Native* find(WindowId id);
    WindowId idOf(uint32_t xwindow) const;
    void readDisplays();
    // Connected, and the connection not known to be lost.
    bool usable() const { return connection != nullptr && !lost && xcb_connection_has_error(connection) == 0; }
    // The start's requests after the set-up, in three batches of requests sent
    // together, each awaited once; false (with `error`) where the server does not
    // answer them.
    bool setUp();
    // Gives up a start: the connection closed, `error` saying why.
    bool giveUp(const std::string& why);
    // Whether the pump acts on `event`: keys, close requests, the server's own
    // structure and focus reports (another client's imitations of those are not),
    // RandR's notices. Everything else any client may send is freed as it is read.
    bool wanted(const void* event) const;
    // Keeps `event` in the held queue if it is wanted and the queue has room, else
    // frees it; notes RandR's notices on the way.
    void keep(void* event);
    // Reads what has come into the held queue, up to its bound, noting RandR's
    // notices on the way; for calls that need them before the next pump.
    void gatherEvents();
    // What a wait for a reply read into XCB's queue goes through keep().
    void takeQueued() override;
    // Sets `lost` once the connection has failed, and says so once.
    void checkConnection();
    // Handles one event; key, close and destruction reports go to `sink`.
    void handle(void* event, EventSink& sink);
    void key(void* event, EventSink& sink);
    // Lets go of every key held (focus lost): each gets its release.
    void releaseKeys(WindowId id, EventSink& sink);
    // Whether either Alt key is held.
    bool altHeld() const;
    // Maps keycodes to Linux codes by the keyboard's XKB key names (the reply to
    // GetNames of `sequence`, 0 for none) where the server's keycodes are not
    // evdev's (the Linux code + 8), which they are taken to be otherwise.
    void readKeyNames(unsigned sequence);
    void focus(Native& native);
    // Tells window managers where `native` is and that its size is fixed at `width` x `height`.
    void fixSize(const Native& native, int width, int height);
    // Takes DESKTOP_STARTUP_ID (and unsets it): the launcher's startup sequence, ended once a window is mapped.
    void takeStartupId();
    // Ends the launcher's startup sequence once (a "remove" message to the root), naming `xwindow`.
    void endStartup(uint32_t xwindow);
    // Sets `property` of `xwindow` to `count` items of `format` bits.
    void setProperty(uint32_t xwindow, uint32_t property, uint32_t type, uint8_t format, uint32_t count,
                     const void* data);
    // Waits (a bounded time) for the MapNotify of `native`, holding other events.
    void waitForMap(Native& native);
    // Takes the size the server reports for a window of ours; true if `event` was such a report.
    bool resized(const void* event);
    // Where `frame` is shown in the window: at its centre (at the top left where the window is smaller).
    static xcb_rectangle_t placeOf(const Native& native, const Frame& frame);
    // placeOf(), worked out again only when a size has changed since the last present.
    static const xcb_rectangle_t& placedOf(Native& native, const Frame& frame);
    // Black around `area` where the window is larger.
    void fillAround(const Native& native, const xcb_rectangle_t& area);
    bool putImage(Native& native, const Frame& frame, const xcb_rectangle_t& area);
    // Frees what the host keeps of `native`'s resources, asking nothing of the server.
    void forget(Native& native);
    // Forgets every window (the connection is lost); with a sink, reports each destroyed.
    void forgetAll(EventSink* sink);

    xcb_connection_t* connection = nullptr;
    int socket = -1;          // the connection's
    std::string displayName;  // DISPLAY's value
    bool lost = false;
    bool started = false;  // start() has set up everything on the connection
    int screen = 0;
    ScreenFacts facts;  // of the screen, from the set-up
    uint32_t root = 0;
    uint32_t colormap = 0;
    bool ownColormap = false;
    bool detectableRepeat = false;
    size_t maximumRequestBytes = 0;
    bool quiet = false;     // the pacer's last sleep saw nothing come: the next pump need not read
    std::string startupId;  // DESKTOP_STARTUP_ID until its sequence is ended
    uint32_t userTime = 0;  // the launch's time, from the startup id's "_TIME" suffix; 0: none
    uint32_t atoms[AtomCount] = {};
    uint32_t blankCursor = 0;
    bool cursorHidden = false;
    bool keysDown[256] = {};        // by X keycode
    uint16_t linuxCodes[256] = {};  // by X keycode: the key's Linux code, from its XKB name (0: none)
    std::string error;
    std::deque<void*> held;  // events read ahead of the pump, at most heldLimit
    std::map<WindowId, Native> windows;
    WindowId nextId = 1;
    std::vector<Display> displayCache;
    X11Modes modes;
    shared::DisplayBounds primaryBounds;
    // The pacer's clock. Its sleeps read the connection meanwhile, so that what
    // other clients send is dropped as it comes instead of waiting at the server
    // (where an ending would wait behind it); they end early on a termination signal.
    // A sleep right after a reading of the clock starts from that reading
    // (the pacer reads it to find the refresh): it sleeps no less for it.
    class ReadingClock final : public shared::PacingClock {
    public:
        explicit ReadingClock(X11Host& host) : host(host) {}
        int64_t nowNs() override { return readNs = shared::monotonicNs(); }
        bool sleepUntilNs(int64_t deadlineNs) override;

    private:
        X11Host& host;
        int64_t readNs = -1;  // the last reading, until a sleep starts from it
    };

    RoundTrip frameTrip;  // the last frame's: the next is drawn once it is in
    ReadingClock clock;
    shared::Pacer pacer;  // at display 0's rate
};

}  // namespace velmar::host::x11
