// The X11 host over Xlib: the connection, windows and their properties, presents
// and pacing, modes, the cursor and the box (input is x11_input's). Waits on the
// server only through bounded polls (x11_connection); after a lost connection it
// only forgets what it had.
#include "host/x11/x11_host.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/shared/limits.h"
#include "host/shared/linux_process.h"
#include "host/shared/software_adapter.h"
#include "host/shared/stderr_box.h"
#include "host/x11/x11_faults.h"
#include "host/x11/x11_message_box.h"
#include "host/x11/x11_visual.h"

namespace velmar::host::x11 {
namespace {

// How long each step waits for the server before it goes on without it.

// Connections given up on while the server did not answer: closing one would wait
// for it. Kept reachable until the process ends.
std::vector<::Display*> abandoned;

const char* const atomNames[] = {"WM_PROTOCOLS",       "WM_DELETE_WINDOW", "_MOTIF_WM_HINTS",
                                 "_NET_WM_NAME",       "_NET_WM_PID",      "UTF8_STRING",
                                 "_NET_ACTIVE_WINDOW", "_NET_STARTUP_ID",  "_NET_STARTUP_INFO_BEGIN",
                                 "_NET_STARTUP_INFO",  "_NET_WM_USER_TIME"};

// A startup id longer than this, or with control characters, is not one a launcher made.
constexpr size_t startupIdLimit = 1024;

// `value` in double quotes, with its quotes and backslashes escaped, as startup messages quote.
std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + "\"";
}

GC gcOf(void* gc) { return static_cast<GC>(gc); }

Visual* visualOf(void* visual) { return static_cast<Visual*>(visual); }

}  // namespace

X11Host::X11Host() : clock(&shared::terminationFlag()), pacer(clock) {}

X11Host::~X11Host() {
    for (void* event : held) {
        std::free(event);
    }
    if (display == nullptr) {
        return;
    }
    if (lost) {
        forgetAll(nullptr);
        if (started) {
            XCloseDisplay(display);  // frees Xlib's memory; the connection is gone
        } else {
            // Lost while extensions were being set up: Xext (1.3.4) would free some of
            // their state twice on the close.
            abandoned.push_back(display);
        }
        return;
    }
    static const volatile std::sig_atomic_t never = 0;
    if (!syncWithin(display, shared::limits::closeTripNs, never) && !lost) {
        // Not answering: nothing more is asked of it (XCloseDisplay would wait without a limit).
        forgetAll(nullptr);
        abandoned.push_back(display);
        return;
    }
    if (lost) {
        forgetAll(nullptr);
        XCloseDisplay(display);
        return;
    }
    modes.restoreMode();
    for (auto& [id, native] : windows) {
        releaseFill(display, native.fill);
        XFreeGC(display, gcOf(native.gc));
        XDestroyWindow(display, native.xwindow);
    }
    windows.clear();
    if (blankCursor != 0) {
        XFreeCursor(display, blankCursor);
    }
    if (ownColormap) {
        XFreeColormap(display, colormap);
    }
    modes.close();
    XCloseDisplay(display);
}

bool X11Host::start() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        error = "X11: no display found (DISPLAY is not set)";
        return false;
    }
    installErrorHandlers();
    display = openDisplay(shared::limits::connectNs, shared::terminationFlag(), error);
    if (display == nullptr) {
        return false;
    }
    watchConnection(display, lost);
    // Events are read through XCB, a buffer at a time: Xlib (1.8.4) would read a flood whole.
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    screen = DefaultScreen(display);
    // What the server's set-up says is used from here on: an impossible one is a failure with its reason.
    const std::string unusable = unusableScreen(display, screen);
    if (!unusable.empty()) {
        error = std::string("X11: X display \"") + DisplayString(display) + "\" cannot be used: " + unusable;
        // Closed as if it had never opened (XCloseDisplay waits for the server: only for one that answers).
        if (lost || syncWithin(display, shared::limits::closeTripNs, shared::terminationFlag())) {
            XCloseDisplay(display);
        } else {
            abandoned.push_back(display);
        }
        display = nullptr;
        lost = false;
        return false;
    }
    root = RootWindow(display, screen);
    Visual* visual = chooseVisual(display, screen);
    visualInUse = visual;
    depth = DefaultDepth(display, screen);
    if (visual == DefaultVisual(display, screen)) {
        colormap = DefaultColormap(display, screen);
    } else {
        colormap = XCreateColormap(display, root, visual, AllocNone);
        ownColormap = true;
    }
    Bool supported = False;
    detectableRepeat = XkbSetDetectableAutoRepeat(display, True, &supported) && supported;
    readKeyNames();
    XInternAtoms(display, const_cast<char**>(atomNames), AtomCount, False, atoms);
    takeStartupId();
    // Nothing of RANDR is asked of a connection lost by now: setting up its state of
    // such a display, once another display of the process was closed, Xrandr (1.5.4)
    // crashes in Xext's (1.3.4) list of displays.
    if (lost) {
        return false;
    }
    modes.open(display, screen);
    readDisplays();
    started = !lost;
    return started;
}

bool X11Host::usable() const { return display != nullptr && !lost && !connectionFailed(display); }

unsigned long X11Host::nativeWindow(WindowId id) const {
    auto it = windows.find(id);
    return it == windows.end() ? 0 : it->second.xwindow;
}

X11Host::Native* X11Host::find(WindowId id) {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : &it->second;
}

WindowId X11Host::idOf(unsigned long xwindow) const {
    for (const auto& [id, native] : windows) {
        if (native.xwindow == xwindow) {
            return id;
        }
    }
    return 0;
}

void X11Host::readDisplays() {
    if (modes.isOpen()) {
        displayCache = modes.displays();
        primaryBounds = modes.bounds().front();
    } else {
        // No RandR 1.5: the screen is the one display, at a rate nobody knows.
        Display whole;
        whole.current.width = static_cast<uint32_t>(DisplayWidth(display, screen));
        whole.current.height = static_cast<uint32_t>(DisplayHeight(display, screen));
        whole.current.bitsPerPixel = depth > 16 ? 32u : static_cast<uint32_t>(depth > 8 ? 16 : 8);
        whole.modes.push_back(whole.current);
        displayCache = {whole};
        primaryBounds = shared::DisplayBounds{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    }
    const DisplayMode& primary = displayCache.front().current;
    pacer.setRate(primary.refreshNumerator, primary.refreshDenominator);
}

std::vector<Display> X11Host::displays() {
    if (!usable()) {
        return display != nullptr ? displayCache : std::vector<Display>{};
    }
    gatherEvents();
    if (modes.refreshIfChanged()) {
        readDisplays();
    }
    return displayCache;
}

AdapterDescription X11Host::adapter() {
    return shared::softwareAdapter(std::string("X11, ") + (display != nullptr ? ServerVendor(display) : "no display"));
}

bool X11Host::createWindow(const WindowRequest& request, WindowId& id) {
    if (!usable()) {
        error = display == nullptr ? error : "X11: the connection to the X server was lost";
        return false;
    }
    Native native;
    native.width = native.shownWidth = request.width > 0 ? request.width : 1;
    native.height = native.shownHeight = request.height > 0 ? request.height : 1;
    // The platform's coordinates start at the primary display's top left corner.
    native.x = request.x + primaryBounds.x;
    native.y = request.y + primaryBounds.y;
    XSetWindowAttributes attributes{};
    attributes.colormap = colormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = None;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
    Window xwindow = XCreateWindow(display, root, native.x, native.y, static_cast<unsigned>(native.width),
                                   static_cast<unsigned>(native.height), 0, depth, InputOutput, visualOf(visualInUse),
                                   CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
    if (xwindow == 0) {
        error = "X11: the server made no window";
        return false;
    }
    native.xwindow = xwindow;
    native.gc = XCreateGC(display, xwindow, 0, nullptr);

    XStoreName(display, xwindow, request.title.c_str());
    XChangeProperty(display, xwindow, atoms[NetWmName], atoms[Utf8String], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(request.title.data()),
                    static_cast<int>(request.title.size()));
    std::string name = request.className.empty() ? request.title : request.className;
    XClassHint classHint;
    classHint.res_name = name.data();
    classHint.res_class = name.data();
    XSetClassHint(display, xwindow, &classHint);
    // Say "no decorations" to any window manager, also one that starts later.
    long motif[5] = {2 /* decorations field set */, 0, 0 /* no decorations */, 0, 0};
    XChangeProperty(display, xwindow, atoms[MotifHints], atoms[MotifHints], 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
    Atom protocols[] = {atoms[WmDeleteWindow]};
    XSetWMProtocols(display, xwindow, protocols, 1);
    long pid = static_cast<long>(getpid());
    XChangeProperty(display, xwindow, atoms[NetWmPid], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0) {
        XTextProperty machine{};
        machine.value = reinterpret_cast<unsigned char*>(host);
        machine.encoding = XA_STRING;
        machine.format = 8;
        machine.nitems = std::strlen(host);
        XSetWMClientMachine(display, xwindow, &machine);
    }
    XWMHints wmHints{};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = True;
    wmHints.initial_state = NormalState;
    XSetWMHints(display, xwindow, &wmHints);
    fixSize(native, native.width, native.height);
    if (!startupId.empty()) {
        XChangeProperty(display, xwindow, atoms[NetStartupId], atoms[Utf8String], 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(startupId.data()), static_cast<int>(startupId.size()));
    }
    if (userTime != 0) {
        long time = static_cast<long>(userTime);
        XChangeProperty(display, xwindow, atoms[NetWmUserTime], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&time), 1);
    }
    if (cursorHidden) {
        XDefineCursor(display, xwindow, blankCursor);
    }
    XFlush(display);
    id = nextId++;
    windows[id] = native;
    return true;
}

void X11Host::fixSize(const Native& native, int width, int height) {
    // Where it was asked to be (a window manager keeps a program-given position), and
    // one size only, so that a tiling manager floats it at that size.
    XSizeHints sizeHints{};
    sizeHints.flags = USPosition | PPosition | PMinSize | PMaxSize;
    sizeHints.x = native.x;
    sizeHints.y = native.y;
    sizeHints.min_width = sizeHints.max_width = width;
    sizeHints.min_height = sizeHints.max_height = height;
    XSetWMNormalHints(display, native.xwindow, &sizeHints);
}

void X11Host::takeStartupId() {
    const char* given = std::getenv("DESKTOP_STARTUP_ID");
    std::string id = given != nullptr ? given : "";
    unsetenv("DESKTOP_STARTUP_ID");  // it was meant for this program, not for what it starts
    if (id.empty() || id.size() > startupIdLimit ||
        std::any_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        return;
    }
    startupId = id;
    // A launcher's id ends in "_TIME" and the X time of the user's action that started it.
    const size_t at = id.rfind("_TIME");
    if (at != std::string::npos && at + 5 < id.size() && id.size() - at - 5 <= 10 &&
        std::all_of(id.begin() + static_cast<std::ptrdiff_t>(at + 5), id.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        userTime = std::strtoul(id.c_str() + at + 5, nullptr, 10) & 0xFFFFFFFFul;
    }
}

void X11Host::endStartup(unsigned long xwindow) {
    if (startupId.empty()) {
        return;
    }
    std::string message = "remove: ID=" + quoted(startupId);
    message.push_back('\0');  // the end of the message, in its last piece
    startupId.clear();
    // In pieces of 20 bytes, the first of the type that begins a message.
    for (size_t at = 0; at < message.size(); at += 20) {
        XEvent piece{};
        piece.xclient.type = ClientMessage;
        piece.xclient.window = xwindow;
        piece.xclient.message_type = atoms[at == 0 ? NetStartupInfoBegin : NetStartupInfo];
        piece.xclient.format = 8;
        std::memcpy(piece.xclient.data.b, message.data() + at, std::min<size_t>(20, message.size() - at));
        XSendEvent(display, root, False, PropertyChangeMask, &piece);
    }
    XFlush(display);
}

void X11Host::destroyWindow(WindowId id) {
    auto it = windows.find(id);
    if (it == windows.end()) {
        return;
    }
    if (usable()) {
        releaseFill(display, it->second.fill);
        XFreeGC(display, gcOf(it->second.gc));
        XDestroyWindow(display, it->second.xwindow);  // its DestroyNotify finds no window: ours is forgotten
        XFlush(display);
    } else if (display != nullptr) {
        forget(it->second);
    }
    windows.erase(it);
}

void X11Host::showWindow(WindowId id, bool visible) {
    Native* native = find(id);
    if (native == nullptr || !usable()) {
        return;
    }
    if (visible) {
        XMapRaised(display, native->xwindow);
        waitForMap(*native);
    } else {
        // Unmaps it, and withdraws a map request a window manager may still hold.
        XWithdrawWindow(display, native->xwindow, screen);
        XFlush(display);
        native->mapped = false;
        native->wantFocus = false;
    }
}

void X11Host::focus(Native& native) {
    native.wantFocus = false;
    // Asked of a window manager (which may refuse, going by the time of the launch),
    // and done directly where none runs.
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = native.xwindow;
    message.xclient.message_type = atoms[NetActiveWindow];
    message.xclient.format = 32;
    message.xclient.data.l[0] = 1;  // from an application
    message.xclient.data.l[1] = static_cast<long>(userTime != 0 ? userTime : CurrentTime);
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XRaiseWindow(display, native.xwindow);
    XSetInputFocus(display, native.xwindow, RevertToParent, CurrentTime);
    XFlush(display);
}

void X11Host::raiseAndFocus(WindowId id) {
    Native* native = find(id);
    if (native == nullptr || !usable()) {
        return;
    }
    if (native->mapped) {
        focus(*native);
        syncWithin(display, shared::limits::firstShowNs, shared::terminationFlag(), this);
    } else {
        native->wantFocus = true;  // the focus can only go to a viewable window
    }
}

void X11Host::setCursorVisible(bool visible) {
    if (!usable() || visible == !cursorHidden) {
        return;
    }
    if (!visible && blankCursor == 0) {
        // A cursor whose every pixel is masked out, made through XCB: Xlib's own cursor
        // calls load libXcursor and read the icon themes for a cursor nobody sees.
        xcb_connection_t* connection = XGetXCBConnection(display);
        const xcb_pixmap_t nothing = xcb_generate_id(connection);
        xcb_create_pixmap(connection, 1, nothing, static_cast<xcb_window_t>(root), 1, 1);
        const xcb_gcontext_t clear = xcb_generate_id(connection);
        const uint32_t zero = 0;
        xcb_create_gc(connection, clear, nothing, XCB_GC_FOREGROUND, &zero);
        const xcb_rectangle_t pixel{0, 0, 1, 1};
        xcb_poly_fill_rectangle(connection, nothing, clear, 1, &pixel);
        xcb_free_gc(connection, clear);
        const xcb_cursor_t cursor = xcb_generate_id(connection);
        xcb_create_cursor(connection, cursor, nothing, nothing, 0, 0, 0, 0, 0, 0, 0, 0);
        xcb_free_pixmap(connection, nothing);
        blankCursor = cursor;
    }
    cursorHidden = !visible;
    for (const auto& [id, native] : windows) {
        if (cursorHidden) {
            XDefineCursor(display, native.xwindow, blankCursor);
        } else {
            XUndefineCursor(display, native.xwindow);
        }
    }
    XFlush(display);
}

bool X11Host::setWindowFullscreen(WindowId id, bool fullscreen) {
    Native* native = find(id);
    if (native == nullptr || !usable()) {
        return false;
    }
    if (fullscreen == native->fullscreen) {
        return true;
    }
    if (fullscreen) {
        if (!primaryBounds.known()) {
            error = "X11: the primary display's place is not known";
            return false;
        }
        fixSize(*native, primaryBounds.width, primaryBounds.height);
        XMoveResizeWindow(display, native->xwindow, primaryBounds.x, primaryBounds.y,
                          static_cast<unsigned>(primaryBounds.width), static_cast<unsigned>(primaryBounds.height));
        native->shownWidth = primaryBounds.width;
        native->shownHeight = primaryBounds.height;
    } else {
        fixSize(*native, native->width, native->height);
        XMoveResizeWindow(display, native->xwindow, native->x, native->y, static_cast<unsigned>(native->width),
                          static_cast<unsigned>(native->height));
        native->shownWidth = native->width;
        native->shownHeight = native->height;
    }
    XFlush(display);
    native->fullscreen = fullscreen;
    return true;
}

bool X11Host::setDisplayMode(const DisplayMode& mode) {
    if (!usable() || displayCache.empty()) {
        return false;
    }
    const DisplayMode& current = displayCache.front().current;
    const bool sameRate =
        mode.refreshNumerator == 0 || static_cast<uint64_t>(mode.refreshNumerator) * current.refreshDenominator ==
                                          static_cast<uint64_t>(current.refreshNumerator) * mode.refreshDenominator;
    if (mode.width == current.width && mode.height == current.height && mode.bitsPerPixel == current.bitsPerPixel &&
        sameRate) {
        return true;  // the display already is so: change nothing
    }
    if (mode.bitsPerPixel != current.bitsPerPixel) {
        error = "X11: an X screen keeps its depth";
        return false;
    }
    if (!modes.setMode(mode, error)) {
        return false;
    }
    readDisplays();
    // A window full screen covers the display in its new size.
    for (auto& [id, native] : windows) {
        if (native.fullscreen) {
            native.fullscreen = false;
            setWindowFullscreen(id, true);
        }
    }
    return true;
}

void X11Host::restoreDisplayMode() {
    // Only a server that answers can put its mode back; RandR's calls wait without a limit.
    if (!usable() || !modes.modeChanged() ||
        !syncWithin(display, shared::limits::closeTripNs, shared::terminationFlag(), this)) {
        return;
    }
    modes.restoreMode();
    readDisplays();
    for (auto& [id, native] : windows) {
        if (native.fullscreen) {
            native.fullscreen = false;
            setWindowFullscreen(id, true);
        }
    }
}

void X11Host::forget(Native& native) {
    forgetFill(display, native.fill);
    XFreeGC(display, gcOf(native.gc));  // Xlib's own memory; no reply is awaited
    native.gc = nullptr;
}

void X11Host::forgetAll(EventSink* sink) {
    std::vector<WindowId> ids;
    for (auto& [id, native] : windows) {
        forget(native);
        ids.push_back(id);
    }
    windows.clear();
    if (sink != nullptr) {
        for (WindowId id : ids) {
            sink->windowDestroyed(id);
        }
    }
}

bool X11Host::putImage(Native& native, const Frame& frame) {
    if (frame.pixels == nullptr || frame.width == 0 || frame.height == 0 || frame.pitch < frame.width * 4) {
        return false;
    }
    Visual* visual = visualOf(visualInUse);
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr, frame.width,
                                 frame.height, 32, 0);
    if (image == nullptr) {
        return false;
    }
    std::vector<char> data(static_cast<size_t>(image->bytes_per_line) * frame.height);
    image->data = data.data();
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && visual->red_mask == 0xFF0000 &&
                        visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
    for (uint32_t y = 0; y < frame.height; ++y) {
        const uint8_t* in = frame.pixels + static_cast<size_t>(y) * frame.pitch;
        auto* row = reinterpret_cast<uint8_t*>(image->data +
                                               static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line));
        for (uint32_t x = 0; x < frame.width; ++x, in += 4) {
            if (direct) {
                row[x * 4] = in[2];
                row[x * 4 + 1] = in[1];
                row[x * 4 + 2] = in[0];
                row[x * 4 + 3] = 0;
            } else {
                uint32_t rgba = 0;
                std::memcpy(&rgba, in, 4);
                XPutPixel(image, static_cast<int>(x), static_cast<int>(y),
                          pixelValue(display, native.xwindow, visual, colormap, native.fill, rgba));
            }
        }
    }
    XPutImage(display, native.xwindow, gcOf(native.gc), image, 0, 0, 0, 0, frame.width, frame.height);
    image->data = nullptr;  // ours: XDestroyImage would free it
    XDestroyImage(image);
    return true;
}

PresentResult X11Host::present(WindowId id, const Frame& frame, unsigned syncInterval) {
    Native* native = find(id);
    if (native == nullptr) {
        return PresentResult::Failed;
    }
    PresentResult result = PresentResult::Occluded;
    // A frame is drawn only once the server has taken the one before it.
    if (usable() && native->mapped && frameTrip.wait(display, 0, shared::terminationFlag(), this)) {
        bool drawn = false;
        if (frame.uniform) {
            drawn = fillWindow(display, native->xwindow, visualOf(visualInUse), colormap,
                               static_cast<unsigned>(native->shownWidth), static_cast<unsigned>(native->shownHeight),
                               native->fill, frame.uniformRgba);
        } else {
            drawn = putImage(*native, frame);
        }
        if (drawn) {
            // Shown when the present returns, unless the server is slower than the limit.
            frameTrip.send(display);
            frameTrip.wait(display, shared::limits::frameTripNs, shared::terminationFlag(), this);
            result = PresentResult::Shown;
        } else {
            error = "X11: the frame could not be drawn";
            result = PresentResult::Failed;
        }
    }
    if (syncInterval > 0) {
        if (usable() && modes.refreshIfChanged()) {
            readDisplays();  // the mode changed: pace to its rate
        }
        pacer.waitForRefresh(syncInterval);  // also when nothing was shown, so the loop never spins
    }
    return result;
}

void X11Host::messageBox(WindowId owner, const std::string& caption, const std::string& text) {
    if (usable()) {
        showMessageBox(XGetXCBConnection(display), screen, lost, static_cast<uint32_t>(nativeWindow(owner)), caption,
                       text, shared::terminationFlag());
        return;
    }
    shared::writeBoxToStandardError(caption, text, display == nullptr ? error : "X11: the X server is gone");
}

}  // namespace velmar::host::x11
