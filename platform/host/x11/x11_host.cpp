// The X11 host over XCB: the connection's start, windows and their properties,
// presents and pacing, modes, the cursor and the box (input is x11_input's).
// Waits on the server only through bounded polls (x11_connection); after a lost
// connection it only forgets what it had.
#include "host/x11/x11_host.h"

#include <unistd.h>
#include <xcb/bigreq.h>
#include <xcb/xcbext.h>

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
#include "host/x11/x11_requests.h"

namespace velmar::host::x11 {
namespace {

const char* const atomNames[] = {"WM_PROTOCOLS",       "WM_DELETE_WINDOW", "_MOTIF_WM_HINTS",
                                 "_NET_WM_NAME",       "_NET_WM_PID",      "UTF8_STRING",
                                 "_NET_ACTIVE_WINDOW", "_NET_STARTUP_ID",  "_NET_STARTUP_INFO_BEGIN",
                                 "_NET_STARTUP_INFO",  "_NET_WM_USER_TIME"};

// A startup id longer than this, or with control characters, is not one a launcher made.
constexpr size_t startupIdLimit = 1024;

// The window manager's hints as the ICCCM lays them out (WM_HINTS, WM_NORMAL_HINTS).
constexpr uint32_t inputHint = 1, stateHint = 2, normalState = 1;
constexpr uint32_t userPosition = 1, programPosition = 4, programMinSize = 16, programMaxSize = 32;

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

// A pixel value of `bits` bits stored at pixel `x` of `row`, in the image's orders.
void storePixel(uint8_t* row, uint32_t x, int bits, bool lsbFirst, bool lsbBitsFirst, uint32_t value) {
    switch (bits) {
        case 32:
        case 24:
        case 16: {
            const int bytes = bits / 8;
            uint8_t* at = row + static_cast<size_t>(x) * static_cast<size_t>(bytes);
            for (int i = 0; i < bytes; ++i) {
                at[lsbFirst ? i : bytes - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
            }
            break;
        }
        case 8: row[x] = static_cast<uint8_t>(value); break;
        case 4: {
            const bool low = (x % 2 == 0) == lsbFirst;
            uint8_t& at = row[x / 2];
            at = low ? static_cast<uint8_t>((at & 0xF0) | (value & 0xF))
                     : static_cast<uint8_t>((at & 0x0F) | (value & 0xF) << 4);
            break;
        }
        default: {  // 1
            const unsigned bit = lsbBitsFirst ? x % 8 : 7 - x % 8;
            uint8_t& at = row[x / 8];
            at = static_cast<uint8_t>((value & 1) != 0 ? at | 1u << bit : at & ~(1u << bit));
            break;
        }
    }
}

}  // namespace

X11Host::X11Host() : clock(*this), pacer(clock) {}

X11Host::~X11Host() {
    for (void* event : held) {
        std::free(event);
    }
    if (connection == nullptr) {
        return;
    }
    static const volatile std::sig_atomic_t never = 0;
    // Only a server that answers is asked to put its mode back.
    if (lost || !syncWithin(connection, shared::limits::closeTripNs, never) ||
        xcb_connection_has_error(connection) != 0) {
        forgetAll(nullptr);
        xcb_disconnect(connection);  // waits for nothing
        return;
    }
    modes.restoreMode();
    for (auto& [id, native] : windows) {
        releaseFill(connection, native.fill);
        xcb_free_gc(connection, native.gc);
        xcb_free_gc(connection, native.border);
        xcb_destroy_window(connection, native.xwindow);
    }
    windows.clear();
    if (blankCursor != 0) {
        xcb_free_cursor(connection, blankCursor);
    }
    if (ownColormap) {
        xcb_free_colormap(connection, colormap);
    }
    modes.close();
    xcb_flush(connection);
    xcb_disconnect(connection);
}

bool X11Host::giveUp(const std::string& why) {
    error = why;
    forgetAll(nullptr);
    xcb_disconnect(connection);
    connection = nullptr;
    socket = -1;
    lost = false;
    return false;
}

bool X11Host::start() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        error = "X11: no display found (DISPLAY is not set)";
        return false;
    }
    displayName = name;
    connection = openDisplay(displayName, shared::limits::connectNs, shared::terminationFlag(), screen, error);
    if (connection == nullptr) {
        return false;
    }
    socket = xcb_get_file_descriptor(connection);
    // What the server's set-up says is used from here on: an impossible one is a failure with its reason.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const std::string unusable = readScreen(setup, 8 + size_t{setup->length} * 4, screen, facts);
    if (unusable == "the server has no such screen") {
        return giveUp("X11: " + openFailure(name, XCB_CONN_CLOSED_INVALID_SCREEN, 0, ""));
    }
    if (!unusable.empty()) {
        return giveUp("X11: X display \"" + displayName + "\" cannot be used: " + unusable);
    }
    root = facts.root;
    if (!setUp()) {
        return false;
    }
    readDisplays();
    started = true;
    return true;
}

bool X11Host::setUp() {
    const auto unanswered = [&] {
        return giveUp("X11: " + (xcb_connection_has_error(connection) != 0 || lost
                                     ? openFailure(displayName.c_str(), XCB_CONN_ERROR, 0, "")
                                     : "X display \"" + displayName +
                                           "\" could not be opened: it stopped answering while it was set up"));
    };
    // First: every atom, and the extensions' queries (their answers let their requests go).
    xcb_intern_atom_cookie_t cookies[AtomCount];
    for (int i = 0; i < AtomCount; ++i) {
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(atomNames[i])), atomNames[i]);
    }
    xcb_prefetch_extension_data(connection, &randrExtension);
    xcb_prefetch_extension_data(connection, &xkbExtension);
    xcb_prefetch_extension_data(connection, &xcb_big_requests_id);
    if (!syncWithin(connection, shared::limits::connectNs, shared::terminationFlag(), this)) {
        return unanswered();
    }
    for (int i = 0; i < AtomCount; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        atoms[i] = reply != nullptr ? reply->atom : 0;
        std::free(reply);
    }
    // Second: big requests, the keyboard's repeat flag and names, RandR's state, the colour map.
    xcb_prefetch_maximum_request_length(connection);
    unsigned namesSequence = 0, flagsSequence = 0;
    const xcb_query_extension_reply_t* keyboard = xcb_get_extension_data(connection, &xkbExtension);
    if (keyboard != nullptr && keyboard->present != 0) {
        // Version 1.0 wanted; the core keyboard's flag changed (and set), no controls;
        // the names of its keys.
        xcb_discard_reply(connection,
                          sendRequest(connection, xkbExtension, xkb::useExtension, RequestBody().u16(1).u16(0), true));
        flagsSequence = sendRequest(connection, xkbExtension, xkb::perClientFlags,
                                    RequestBody()
                                        .u16(xkb::coreKeyboard)
                                        .pad(2)
                                        .u32(xkb::detectableAutoRepeat)
                                        .u32(xkb::detectableAutoRepeat)
                                        .u32(0)
                                        .u32(0)
                                        .u32(0),
                                    true);
        namesSequence = sendRequest(connection, xkbExtension, xkb::getNames,
                                    RequestBody().u16(xkb::coreKeyboard).pad(2).u32(xkb::keyNames), true);
    }
    modes.ask(connection, root, facts.bitsPerPixel, this);
    if (facts.rootVisual) {
        colormap = facts.defaultColormap;
    } else {
        colormap = xcb_generate_id(connection);
        xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, root, facts.visual.id);
        ownColormap = true;
    }
    takeStartupId();
    if (!syncWithin(connection, shared::limits::connectNs, shared::terminationFlag(), this)) {
        xcb_discard_reply(connection, flagsSequence);
        xcb_discard_reply(connection, namesSequence);
        return unanswered();
    }
    maximumRequestBytes = size_t{xcb_get_maximum_request_length(connection)} * 4;
    if (void* reply = takenReply(connection, flagsSequence)) {
        const ReplyBytes flags(reply);  // the flags supported, then their values
        detectableRepeat = (flags.u32(8) & flags.u32(12) & xkb::detectableAutoRepeat) != 0;
        std::free(reply);
    }
    readKeyNames(namesSequence);
    // Third: the state of the monitors' outputs and of the CRTCs.
    if (modes.askOutputs()) {
        if (!syncWithin(connection, shared::limits::connectNs, shared::terminationFlag(), this)) {
            return unanswered();
        }
        modes.takeOutputs();
    }
    if (xcb_connection_has_error(connection) != 0) {
        return unanswered();
    }
    return true;
}

unsigned long X11Host::nativeWindow(WindowId id) const {
    auto it = windows.find(id);
    return it == windows.end() ? 0 : it->second.xwindow;
}

X11Host::Native* X11Host::find(WindowId id) {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : &it->second;
}

WindowId X11Host::idOf(uint32_t xwindow) const {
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
        whole.current.width = facts.width;
        whole.current.height = facts.height;
        whole.current.bitsPerPixel = facts.depth > 16 ? 32u : static_cast<uint32_t>(facts.depth > 8 ? 16 : 8);
        whole.modes.push_back(whole.current);
        displayCache = {whole};
        primaryBounds = shared::DisplayBounds{0, 0, facts.width, facts.height};
    }
    const DisplayMode& primary = displayCache.front().current;
    pacer.setRate(primary.refreshNumerator, primary.refreshDenominator);
}

std::vector<Display> X11Host::displays() {
    if (!usable()) {
        return connection != nullptr ? displayCache : std::vector<Display>{};
    }
    gatherEvents();
    if (modes.refreshIfChanged()) {
        readDisplays();
    }
    return displayCache;
}

AdapterDescription X11Host::adapter() {
    return shared::softwareAdapter(std::string("X11, ") + (connection != nullptr ? facts.vendor : "no display"));
}

void X11Host::setProperty(uint32_t xwindow, uint32_t property, uint32_t type, uint8_t format, uint32_t count,
                          const void* data) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xwindow, property, type, format, count, data);
}

bool X11Host::createWindow(const WindowRequest& request, WindowId& id) {
    if (!usable()) {
        error = connection == nullptr ? error : "X11: the connection to the X server was lost";
        return false;
    }
    Native native;
    native.width = native.shownWidth = std::clamp(request.width, 1, 32767);
    native.height = native.shownHeight = std::clamp(request.height, 1, 32767);
    // The platform's coordinates start at the primary display's top left corner.
    native.x = request.x + primaryBounds.x;
    native.y = request.y + primaryBounds.y;
    const uint32_t xwindow = xcb_generate_id(connection);
    // In the order of their bits: no background, no border, the events wanted, the colour map, the cursor.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0,
                               XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_FOCUS_CHANGE,
                               colormap, blankCursor};
    xcb_create_window(connection, facts.depth, xwindow, root, static_cast<int16_t>(native.x),
                      static_cast<int16_t>(native.y), static_cast<uint16_t>(native.width),
                      static_cast<uint16_t>(native.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, facts.visual.id,
                      XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP |
                          (cursorHidden ? uint32_t{XCB_CW_CURSOR} : 0u),
                      values);
    native.xwindow = xwindow;
    native.gc = xcb_generate_id(connection);
    xcb_create_gc(connection, native.gc, xwindow, 0, nullptr);
    native.border = xcb_generate_id(connection);
    const uint32_t black = facts.visual.trueColor() ? 0 : facts.blackPixel;
    xcb_create_gc(connection, native.border, xwindow, XCB_GC_FOREGROUND, &black);

    const std::string& title = request.title;
    setProperty(xwindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, static_cast<uint32_t>(title.size()), title.data());
    setProperty(xwindow, atoms[NetWmName], atoms[Utf8String], 8, static_cast<uint32_t>(title.size()), title.data());
    const std::string name = request.className.empty() ? title : request.className;
    const std::string classHint = name + '\0' + name + '\0';  // its instance and its class
    setProperty(xwindow, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<uint32_t>(classHint.size()),
                classHint.data());
    // Say "no decorations" to any window manager, also one that starts later.
    const uint32_t motif[5] = {2 /* decorations field set */, 0, 0 /* no decorations */, 0, 0};
    setProperty(xwindow, atoms[MotifHints], atoms[MotifHints], 32, 5, motif);
    setProperty(xwindow, atoms[WmProtocols], XCB_ATOM_ATOM, 32, 1, &atoms[WmDeleteWindow]);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    setProperty(xwindow, atoms[NetWmPid], XCB_ATOM_CARDINAL, 32, 1, &pid);
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0) {
        setProperty(xwindow, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, static_cast<uint32_t>(std::strlen(host)),
                    host);
    }
    const uint32_t wmHints[9] = {inputHint | stateHint, 1, normalState, 0, 0, 0, 0, 0, 0};
    setProperty(xwindow, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
    fixSize(native, native.width, native.height);
    if (!startupId.empty()) {
        setProperty(xwindow, atoms[NetStartupId], atoms[Utf8String], 8, static_cast<uint32_t>(startupId.size()),
                    startupId.data());
    }
    if (userTime != 0) {
        setProperty(xwindow, atoms[NetWmUserTime], XCB_ATOM_CARDINAL, 32, 1, &userTime);
    }
    xcb_flush(connection);
    id = nextId++;
    windows[id] = native;
    return true;
}

void X11Host::fixSize(const Native& native, int width, int height) {
    // Where it was asked to be (a window manager keeps a program-given position), and
    // one size only, so that a tiling manager floats it at that size.
    uint32_t hints[18] = {};
    hints[0] = userPosition | programPosition | programMinSize | programMaxSize;
    hints[1] = static_cast<uint32_t>(native.x);
    hints[2] = static_cast<uint32_t>(native.y);
    hints[5] = hints[7] = static_cast<uint32_t>(width);
    hints[6] = hints[8] = static_cast<uint32_t>(height);
    setProperty(native.xwindow, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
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
        userTime = static_cast<uint32_t>(std::strtoul(id.c_str() + at + 5, nullptr, 10) & 0xFFFFFFFFul);
    }
}

void X11Host::endStartup(uint32_t xwindow) {
    if (startupId.empty()) {
        return;
    }
    std::string message = "remove: ID=" + quoted(startupId);
    message.push_back('\0');  // the end of the message, in its last piece
    startupId.clear();
    // In pieces of 20 bytes, the first of the type that begins a message.
    for (size_t at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t piece{};
        piece.response_type = XCB_CLIENT_MESSAGE;
        piece.window = xwindow;
        piece.type = atoms[at == 0 ? NetStartupInfoBegin : NetStartupInfo];
        piece.format = 8;
        std::memcpy(piece.data.data8, message.data() + at, std::min<size_t>(20, message.size() - at));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&piece));
    }
    xcb_flush(connection);
}

void X11Host::destroyWindow(WindowId id) {
    auto it = windows.find(id);
    if (it == windows.end()) {
        return;
    }
    if (usable()) {
        releaseFill(connection, it->second.fill);
        xcb_free_gc(connection, it->second.gc);
        xcb_free_gc(connection, it->second.border);
        xcb_destroy_window(connection, it->second.xwindow);  // its DestroyNotify finds no window: ours is forgotten
        xcb_flush(connection);
    } else {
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
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection, native->xwindow, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_map_window(connection, native->xwindow);
        waitForMap(*native);
    } else {
        // Unmaps it, and withdraws a map request a window manager may still hold
        // (a synthetic UnmapNotify to the root, as the ICCCM asks).
        xcb_unmap_window(connection, native->xwindow);
        xcb_unmap_notify_event_t withdrawn{};
        withdrawn.response_type = XCB_UNMAP_NOTIFY;
        withdrawn.event = root;
        withdrawn.window = native->xwindow;
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&withdrawn));
        xcb_flush(connection);
        native->mapped = false;
        native->wantFocus = false;
    }
}

void X11Host::focus(Native& native) {
    native.wantFocus = false;
    // Asked of a window manager (which may refuse, going by the time of the launch),
    // and done directly where none runs.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.window = native.xwindow;
    message.type = atoms[NetActiveWindow];
    message.format = 32;
    message.data.data32[0] = 1;  // from an application
    message.data.data32[1] = userTime != 0 ? userTime : XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, native.xwindow, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, native.xwindow, XCB_CURRENT_TIME);
    xcb_flush(connection);
}

void X11Host::raiseAndFocus(WindowId id) {
    Native* native = find(id);
    if (native == nullptr || !usable()) {
        return;
    }
    if (native->mapped) {
        focus(*native);  // done by the time the next frame's round trip is in
    } else {
        native->wantFocus = true;  // the focus can only go to a viewable window
    }
}

void X11Host::setCursorVisible(bool visible) {
    if (!usable() || visible == !cursorHidden) {
        return;
    }
    if (!visible && blankCursor == 0) {
        // A cursor whose every pixel is masked out: no cursor theme is read for a cursor nobody sees.
        const xcb_pixmap_t nothing = xcb_generate_id(connection);
        xcb_create_pixmap(connection, 1, nothing, root, 1, 1);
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
    const uint32_t cursor = cursorHidden ? blankCursor : uint32_t{XCB_CURSOR_NONE};
    for (const auto& [id, native] : windows) {
        xcb_change_window_attributes(connection, native.xwindow, XCB_CW_CURSOR, &cursor);
    }
    xcb_flush(connection);
}

bool X11Host::setWindowFullscreen(WindowId id, bool fullscreen) {
    Native* native = find(id);
    if (native == nullptr || !usable()) {
        return false;
    }
    if (fullscreen == native->fullscreen) {
        return true;
    }
    int x = native->x, y = native->y, width = native->width, height = native->height;
    if (fullscreen) {
        if (!primaryBounds.known()) {
            error = "X11: the primary display's place is not known";
            return false;
        }
        x = primaryBounds.x;
        y = primaryBounds.y;
        width = primaryBounds.width;
        height = primaryBounds.height;
    }
    fixSize(*native, width, height);
    const uint32_t place[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(width),
                              static_cast<uint32_t>(height)};
    xcb_configure_window(connection, native->xwindow,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         place);
    native->shownWidth = width;
    native->shownHeight = height;
    xcb_flush(connection);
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
    // Only a server that answers can put its mode back.
    if (!usable() || !modes.modeChanged() ||
        !syncWithin(connection, shared::limits::closeTripNs, shared::terminationFlag(), this)) {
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
    forgetFill(native.fill);
    native.gc = native.border = 0;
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

xcb_rectangle_t X11Host::placeOf(const Native& native, const Frame& frame) {
    const int width = frame.width == 0 ? native.shownWidth : static_cast<int>(std::min(frame.width, 32767u));
    const int height = frame.height == 0 ? native.shownHeight : static_cast<int>(std::min(frame.height, 32767u));
    return {static_cast<int16_t>(std::max(0, (native.shownWidth - width) / 2)),
            static_cast<int16_t>(std::max(0, (native.shownHeight - height) / 2)),
            static_cast<uint16_t>(std::min(width, native.shownWidth)),
            static_cast<uint16_t>(std::min(height, native.shownHeight))};
}

const xcb_rectangle_t& X11Host::placedOf(Native& native, const Frame& frame) {
    Native::Placement& placed = native.placed;
    if (placed.frameWidth != frame.width || placed.frameHeight != frame.height ||
        placed.windowWidth != native.shownWidth || placed.windowHeight != native.shownHeight) {
        placed = {frame.width, frame.height, native.shownWidth, native.shownHeight, placeOf(native, frame)};
    }
    return placed.area;
}

void X11Host::fillAround(const Native& native, const xcb_rectangle_t& area) {
    if (area.width == native.shownWidth && area.height == native.shownHeight) {
        return;  // the frame covers the window, as it does unless a size was set from outside
    }
    const int16_t right = static_cast<int16_t>(area.x + area.width);
    const int16_t bottom = static_cast<int16_t>(area.y + area.height);
    const auto wide = static_cast<uint16_t>(native.shownWidth);
    const xcb_rectangle_t around[] = {
        {0, 0, wide, static_cast<uint16_t>(area.y)},                                    // above
        {0, bottom, wide, static_cast<uint16_t>(native.shownHeight - bottom)},          // below
        {0, area.y, static_cast<uint16_t>(area.x), area.height},                        // left
        {right, area.y, static_cast<uint16_t>(native.shownWidth - right), area.height}  // right
    };
    xcb_rectangle_t drawn[4];
    uint32_t count = 0;
    for (const xcb_rectangle_t& r : around) {
        if (r.width != 0 && r.height != 0) {
            drawn[count++] = r;
        }
    }
    if (count != 0) {
        xcb_poly_fill_rectangle(connection, native.xwindow, native.border, count, drawn);
    }
}

bool X11Host::putImage(Native& native, const Frame& frame, const xcb_rectangle_t& area) {
    if (frame.pixels == nullptr || frame.width == 0 || frame.height == 0 || frame.pitch < frame.width * 4 ||
        frame.width > 32767 || frame.height > 32767) {
        return false;
    }
    const int bits = facts.bitsPerPixel;
    const size_t pad = facts.scanlinePad;
    const size_t rowBytes = (static_cast<size_t>(frame.width) * facts.bitsPerPixel + pad - 1) / pad * pad / 8;
    // PutImage's own 24 bytes, then rows: as many a request as its greatest length takes.
    constexpr size_t header = 24;
    if (maximumRequestBytes <= header || rowBytes > maximumRequestBytes - header) {
        return false;
    }
    const uint32_t rowsPerStrip =
        static_cast<uint32_t>(std::min<size_t>((maximumRequestBytes - header) / rowBytes, frame.height));
    const VisualFacts& visual = facts.visual;
    const bool direct = bits == 32 && facts.lsbFirst && visual.redMask == 0xFF0000 && visual.greenMask == 0xFF00 &&
                        visual.blueMask == 0xFF;
    std::vector<uint8_t> strip(rowBytes * rowsPerStrip);
    uint32_t lastRgba = 0, lastPixel = 0;
    bool haveLast = false;
    for (uint32_t top = 0; top < frame.height; top += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, frame.height - top);
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* in = frame.pixels + static_cast<size_t>(top + y) * frame.pitch;
            uint8_t* row = strip.data() + static_cast<size_t>(y) * rowBytes;
            for (uint32_t x = 0; x < frame.width; ++x, in += 4) {
                if (direct) {
                    row[x * 4] = in[2];
                    row[x * 4 + 1] = in[1];
                    row[x * 4 + 2] = in[0];
                    row[x * 4 + 3] = 0;
                    continue;
                }
                uint32_t rgba = 0;
                std::memcpy(&rgba, in, 4);
                if (!haveLast || rgba != lastRgba) {
                    lastPixel = pixelValue(connection, native.xwindow, visual, colormap, native.fill, rgba);
                    lastRgba = rgba;
                    haveLast = true;
                }
                storePixel(row, x, bits, facts.lsbFirst, facts.lsbBitsFirst, lastPixel);
            }
        }
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, native.xwindow, native.gc,
                      static_cast<uint16_t>(frame.width), static_cast<uint16_t>(rows), area.x,
                      static_cast<int16_t>(area.y + static_cast<int>(top)), 0, facts.depth,
                      static_cast<uint32_t>(rowBytes * rows), strip.data());
    }
    return true;
}

PresentResult X11Host::present(WindowId id, const Frame& frame, unsigned syncInterval) {
    Native* native = find(id);
    if (native == nullptr) {
        return PresentResult::Failed;
    }
    PresentResult result = PresentResult::Occluded;
    // A frame is drawn only once the server has taken the one before it.
    if (usable() && native->mapped && frameTrip.wait(connection, 0, shared::terminationFlag(), this)) {
        // A frame of another size than the window's (a size set from outside) is framed in black.
        const xcb_rectangle_t& area = placedOf(*native, frame);
        // The steady frame, of the colour before over the whole window: its fill
        // and its round trip go in one write of their own.
        uint32_t fill[5];
        const bool sent = frame.uniform && area.width == native->shownWidth && area.height == native->shownHeight &&
                          fillRequest(native->fill, native->xwindow, area, frame.uniformRgba, fill) &&
                          frameTrip.sendAfter(connection, fill, 5, 1);
        bool drawn = sent;
        if (!sent) {
            drawn = frame.uniform ? fillWindow(connection, native->xwindow, facts.visual, colormap, area, native->fill,
                                               frame.uniformRgba)
                                  : putImage(*native, frame, area);
        }
        if (drawn) {
            if (!sent) {
                fillAround(*native, area);
                frameTrip.send(connection);
            }
            // Shown when the present returns, unless the server is slower than the limit.
            frameTrip.wait(connection, shared::limits::frameTripNs, shared::terminationFlag(), this);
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
        showMessageBox(connection, facts, lost, static_cast<uint32_t>(nativeWindow(owner)), caption, text,
                       shared::terminationFlag());
        return;
    }
    shared::writeBoxToStandardError(caption, text, connection == nullptr ? error : "X11: the X server is gone");
}

}  // namespace velmar::host::x11
