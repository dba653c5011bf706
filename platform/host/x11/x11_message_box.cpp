// The message box over XCB, on the host's connection: the window, its placement,
// focus and dismissal. What it shows is x11_message_box_face's. What it needs
// of the server is asked in one batch when it opens and collected within one
// limit; every wait is bounded and ends early on a termination request.
#include "host/x11/x11_message_box.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "host/shared/limits.h"
#include "host/shared/monotonic_clock.h"
#include "host/shared/stderr_box.h"
#include "host/x11/x11_message_box_face.h"

namespace velmar::host::x11 {
namespace {

// These are keysyms, while a key press carries only a keycode: handleBoxEvent looks the keycode up
// in Opening::keysyms before it compares.
constexpr uint32_t keyReturn = 0xff0d, keyPadEnter = 0xff8d, keyEscape = 0xff1b, keySpace = 0x20;
// The request counts in four-byte units, so 16384 of them make 65536 bytes; a longer property
// arrives cut there.
constexpr uint32_t resourceLongs = 16384;  // 64 KiB of the desktop's resources at most

// Indexes both atomNames and Opening::atoms, so a new entry needs the same position in the name
// list, and atomCount stays last.
enum Atom : size_t { protocols, deleteWindow, utf8, netName, windowType, dialogType, wmCheck, atomCount };
constexpr std::string_view atomNames[atomCount] = {"WM_PROTOCOLS",
                                                   "WM_DELETE_WINDOW",
                                                   "UTF8_STRING",
                                                   "_NET_WM_NAME",
                                                   "_NET_WM_WINDOW_TYPE",
                                                   "_NET_WM_WINDOW_TYPE_DIALOG",
                                                   "_NET_SUPPORTING_WM_CHECK"};

// The cast is unchecked: Reply must be the reply type of the request that `sequence` came from.
// The caller frees the result and must allow for null.
template <class Reply>
Reply* collect(xcb_connection_t* connection, unsigned sequence, int64_t deadlineNs,
               const volatile std::sig_atomic_t& stop) {
    return static_cast<Reply*>(awaitReply(connection, sequence, deadlineNs, stop));
}

// The bytes of a property's value that the reply holds: its count of values is
// the server's word, and no more than the reply's length is read.
size_t propertyBytes(const xcb_get_property_reply_t* reply) {
    // A negative length is raised to 0 first, since the cast to size_t would turn it into a huge
    // one.
    const auto said = static_cast<size_t>(std::max(xcb_get_property_value_length(reply), 0));
    // The reply's length counts four-byte units, padding included. With a length of 3, a value
    // said to be 10 bytes gives 10, and one said to be 100 gives 12.
    return std::min(said, 4 * size_t{reply->length});
}

// The one window of a window property, or 0.
xcb_window_t windowOf(xcb_get_property_reply_t* reply) {
    // Takes ownership of the reply and frees it on every path. A null reply, another type or
    // format, or a value that is not exactly four bytes all give 0.
    xcb_window_t window = 0;
    if (reply != nullptr && reply->type == XCB_ATOM_WINDOW && reply->format == 32 && propertyBytes(reply) == 4) {
        window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return window;
}

// Only queues the request, so the caller flushes. One four-byte unit is asked for, which is all
// that windowOf accepts.
xcb_get_property_cookie_t checkOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t check) {
    return xcb_get_property(connection, 0, window, check, XCB_ATOM_WINDOW, 0, 1);
}

// A window manager runs when the root names a check window that names itself.
bool windowManagerRuns(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t check, int64_t deadlineNs,
                       const volatile std::sig_atomic_t& stop) {
    // The atom is 0 when its reply did not come in time; there is then nothing to ask about, and
    // the answer is that no window manager runs.
    if (check == 0) {
        return false;
    }
    auto cookie = checkOf(connection, root, check);
    xcb_flush(connection);
    const xcb_window_t named =
        windowOf(collect<xcb_get_property_reply_t>(connection, cookie.sequence, deadlineNs, stop));
    if (named == 0) {
        return false;
    }
    // The second question is needed because the root's property can outlive the window manager
    // that set it. If the named window is gone, the server answers with an error, windowOf gives
    // 0, and 0 differs from `named`.
    cookie = checkOf(connection, named, check);
    xcb_flush(connection);
    return windowOf(collect<xcb_get_property_reply_t>(connection, cookie.sequence, deadlineNs, stop)) == named;
}

// What the box learns when it opens.
struct Opening {
    // An atom stays 0 until its reply has come; setProperty and windowManagerRuns skip what
    // depends on such a one.
    xcb_atom_t atoms[atomCount] = {};
    uint32_t keycodeFirst = 0, keysymsPer = 0;
    std::vector<uint32_t> keysyms;  // column 0 of each keycode from keycodeFirst
    double scale = 1.0;
    // The four owner fields below mean something only when this is true.
    bool ownerKnown = false;
    int ownerX = 0, ownerY = 0, ownerWidth = 0, ownerHeight = 0;
};

// Sends every request before it collects the first reply, so the whole batch costs about one round
// trip. All replies share one deadline, and one that does not come leaves its fields of `o` at
// their defaults, so the box can still open.
void open(xcb_connection_t* connection, xcb_window_t root, xcb_window_t owner, int64_t deadlineNs,
          const volatile std::sig_atomic_t& stop, Opening& o) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_intern_atom_cookie_t atomCookies[atomCount];
    for (size_t i = 0; i < atomCount; ++i) {
        // The 0 lets the server create a name it does not know yet. A nonzero atom therefore says
        // nothing about whether a window manager supports it.
        atomCookies[i] =
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(atomNames[i].size()), atomNames[i].data());
    }
    const bool keycodes = setup->max_keycode >= setup->min_keycode;
    // Keycodes 8 to 255 make a count of 248, which fits the byte. If the server's range is
    // inverted, 0 is asked for and the loop over the reply is skipped.
    const auto keymapCookie =
        xcb_get_keyboard_mapping(connection, setup->min_keycode,
                                 static_cast<uint8_t>(keycodes ? setup->max_keycode - setup->min_keycode + 1 : 0));
    const auto resourcesCookie =
        xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, resourceLongs);
    xcb_get_geometry_cookie_t geometryCookie{};
    xcb_translate_coordinates_cookie_t placeCookie{};
    if (owner != 0) {
        geometryCookie = xcb_get_geometry(connection, owner);
        // The owner's geometry is relative to its parent, which may be a window manager's frame.
        // Translating its corner (0, 0) to the root gives the place on the screen.
        placeCookie = xcb_translate_coordinates(connection, owner, root, 0, 0);
    }
    xcb_flush(connection);

    for (size_t i = 0; i < atomCount; ++i) {
        if (auto* reply = collect<xcb_intern_atom_reply_t>(connection, atomCookies[i].sequence, deadlineNs, stop)) {
            o.atoms[i] = reply->atom;
            std::free(reply);
        }
    }
    if (auto* reply = collect<xcb_get_keyboard_mapping_reply_t>(connection, keymapCookie.sequence, deadlineNs, stop)) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const auto count = static_cast<size_t>(std::max(xcb_get_keyboard_mapping_keysyms_length(reply), 0));
        const size_t per = reply->keysyms_per_keycode;
        // Takes the first keysym of each keycode's group. With 7 a keycode and a count of 1736, k
        // runs from 0 to 247 and the last read is at 1729. A group size of 0 would read the same
        // entry again and again, so it is ruled out.
        for (size_t k = 0; keycodes && per > 0 && k * per < count && k < 256; ++k) {
            o.keysyms.push_back(syms[k * per]);
        }
        o.keycodeFirst = setup->min_keycode;
        std::free(reply);
    }
    if (auto* reply = collect<xcb_get_property_reply_t>(connection, resourcesCookie.sequence, deadlineNs, stop)) {
        // A root without this property answers with type and format 0, and the scale then stays
        // 1.0.
        if (reply->format == 8 && reply->type == XCB_ATOM_STRING) {
            o.scale = scaleOfResources(
                std::string_view(static_cast<const char*>(xcb_get_property_value(reply)), propertyBytes(reply)));
        }
        std::free(reply);
    }
    if (owner != 0) {
        auto* geometry = collect<xcb_get_geometry_reply_t>(connection, geometryCookie.sequence, deadlineNs, stop);
        auto* place = collect<xcb_translate_coordinates_reply_t>(connection, placeCookie.sequence, deadlineNs, stop);
        // Size and place are useful only together: if either is missing, the box is centred on the
        // screen instead.
        if (geometry != nullptr && place != nullptr) {
            o.ownerKnown = true;
            o.ownerX = place->dst_x;
            o.ownerY = place->dst_y;
            o.ownerWidth = geometry->width;
            o.ownerHeight = geometry->height;
        }
        std::free(geometry);
        std::free(place);
    }
}

// `count` is in units of `format`, not bytes: characters for 8, four-byte values for 32. A
// property whose own atom or type atom is 0 is left out.
void setProperty(xcb_connection_t* connection, xcb_window_t box, xcb_atom_t property, xcb_atom_t type, uint8_t format,
                 size_t count, const void* data) {
    if (property != 0 && type != 0) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, box, property, type, format,
                            static_cast<uint32_t>(count), data);
    }
}

// Written by handleBoxEvent and read by showMessageBox. `dismissed` alone ends the loop, so
// `destroyed` and `refused` set it too; those two then decide what is reported and cleaned up.
struct BoxState {
    xcb_window_t box = 0;
    bool dismissed = false;
    bool destroyed = false;
    bool refused = false;
};

// Acts on one event of the box's (those of other windows are dropped). Draws on
// exposure and takes the focus once mapped.
void handleBoxEvent(xcb_connection_t* connection, const Opening& o, BoxFace& face, xcb_generic_event_t* event,
                    BoxState& s) {
    // The top bit marks an event sent by another client. It is masked off because a window
    // manager's close request comes that way.
    switch (event->response_type & 0x7F) {
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<xcb_map_notify_event_t*>(event)->window == s.box) {
                // The keyboard goes to the box once it can take it.
                xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, s.box, XCB_CURRENT_TIME);
            }
            return;
        case XCB_EXPOSE: {
            auto* expose = reinterpret_cast<xcb_expose_event_t*>(event);
            // `count` tells how many more expose events follow, so a run of them leads to one
            // draw, at the last.
            if (expose->window == s.box && expose->count == 0) {
                face.draw(s.box);
            }
            return;
        }
        case XCB_KEY_PRESS: {
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            // The subtraction is unsigned and wraps for a keycode below the first, so the next
            // line tests the range before it uses the index. With a first keycode of 8, keycode 36
            // gives index 28.
            const size_t index = key->detail - o.keycodeFirst;
            // An unknown key gives 0, which matches none of the four. Without a keyboard mapping
            // no key dismisses the box, but its button and a close request still do.
            const uint32_t sym = key->detail >= o.keycodeFirst && index < o.keysyms.size() ? o.keysyms[index] : 0;
            // Plain assignment here and in the cases below cannot undo a dismissal: the caller
            // handles no further event once `dismissed` is set.
            s.dismissed =
                key->event == s.box && (sym == keyReturn || sym == keyPadEnter || sym == keyEscape || sym == keySpace);
            return;
        }
        case XCB_BUTTON_RELEASE: {
            auto* button = reinterpret_cast<xcb_button_release_event_t*>(event);
            // Judged by where the button is let go, in the box's own coordinates.
            s.dismissed = button->event == s.box && shared::onButton(face.layout(), button->event_x, button->event_y);
            return;
        }
        case XCB_CLIENT_MESSAGE: {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            s.dismissed = message->window == s.box && message->format == 32 && o.atoms[protocols] != 0 &&
                          message->type == o.atoms[protocols] && message->data.data32[0] == o.atoms[deleteWindow];
            return;
        }
        case 0: {  // an error: the server refused the box's window, which then never shows
            auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
            // Only a failed creation or mapping of the box itself counts. Errors about a property,
            // the focus or another resource leave it open.
            s.refused = error->resource_id == s.box &&
                        (error->major_code == XCB_CREATE_WINDOW || error->major_code == XCB_MAP_WINDOW);
            s.dismissed = s.refused;
            return;
        }
        case XCB_DESTROY_NOTIFY:
            s.destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == s.box;  // by another client
            s.dismissed = s.destroyed;
            return;
        default: return;
    }
}

bool usable(xcb_connection_t* connection, const bool& lost) {
    return !lost && xcb_connection_has_error(connection) == 0;
}

}  // namespace

// Blocks until the box is dismissed, destroyed or refused, a termination request comes or the
// connection is lost. The time it may stay open has no limit; the deadline below covers only the
// opening.
void showMessageBox(xcb_connection_t* connection, const ScreenFacts& screen, const bool& lost, uint32_t ownerWindow,
                    const std::string& caption, const std::string& text,
                    const volatile std::sig_atomic_t& terminationPending) {
    if (!usable(connection, lost)) {
        shared::writeBoxToStandardError(caption, text, "X11: the connection to the X server was lost");
        return;
    }
    const BoxVisual visual = boxVisualOf(screen);
    const xcb_window_t root = screen.root;
    const int64_t deadline = shared::monotonicNs() + shared::limits::firstShowNs;
    Opening o;
    open(connection, root, ownerWindow, deadline, terminationPending, o);
    // A window manager that does not answer before the deadline counts as none.
    const bool band = !windowManagerRuns(connection, root, o.atoms[wmCheck], deadline, terminationPending);
    BoxFace face;
    face.open(connection, screen, visual, o.scale, caption, text, band, deadline, terminationPending);
    const shared::MessageBoxLayout& l = face.layout();

    // Centred on its owner, or on the screen when there is none.
    const int centreX = o.ownerKnown ? o.ownerX + o.ownerWidth / 2 : screen.width / 2;
    const int centreY = o.ownerKnown ? o.ownerY + o.ownerHeight / 2 : screen.height / 2;
    // An owner at 100 and 800 wide has its centre at 500, so a box 300 wide goes to 350. Near a
    // screen edge the result can be negative.
    const int x = centreX - l.width / 2, y = centreY - l.height / 2;

    BoxState s;
    s.box = xcb_generate_id(connection);
    xcb_colormap_t colormap = 0;
    uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK;
    // The server reads these in the order of their mask bits, not by name: background, border,
    // event mask, colormap. The fourth is sent only when its bit is set below.
    uint32_t values[4] = {face.background(), 0,
                          XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                              XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                          0};
    // A window whose visual differs from its parent's cannot inherit the parent's colormap, so it
    // needs one made for that visual.
    if (visual.ownColormap) {
        colormap = xcb_generate_id(connection);
        xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, root, visual.id);
        mask |= XCB_CW_COLORMAP;
        values[3] = colormap;
    }
    xcb_create_window(connection, visual.depth, s.box, root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(l.width), static_cast<uint16_t>(l.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      visual.id, mask, values);
    setProperty(connection, s.box, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, caption.size(), caption.data());
    setProperty(connection, s.box, o.atoms[netName], o.atoms[utf8], 8, caption.size(), caption.data());
    setProperty(connection, s.box, o.atoms[windowType], XCB_ATOM_ATOM, 32, 1, &o.atoms[dialogType]);
    if (ownerWindow != 0) {
        setProperty(connection, s.box, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &ownerWindow);
    }
    // WM_NORMAL_HINTS: its place given, its size fixed.
    constexpr uint32_t givenPosition = 4, minimumSize = 16, maximumSize = 32;
    // Slot 0 holds the flags, 4 + 16 + 32 = 52, and slots 1 and 2 the place. Slots 5 to 8 are the
    // least and greatest width and height; making them equal is what fixes the size.
    uint32_t hints[18] = {givenPosition | minimumSize | maximumSize, static_cast<uint32_t>(x),
                          static_cast<uint32_t>(y)};
    hints[5] = hints[7] = static_cast<uint32_t>(l.width);
    hints[6] = hints[8] = static_cast<uint32_t>(l.height);
    setProperty(connection, s.box, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    // Announces that the box handles close requests itself; otherwise a window manager may close
    // it by cutting the whole connection, the host's included. Like the other properties it is set
    // before mapping, when a window manager reads them.
    setProperty(connection, s.box, o.atoms[protocols], XCB_ATOM_ATOM, 32, 1, &o.atoms[deleteWindow]);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, s.box, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_map_window(connection, s.box);

    const int fd = xcb_get_file_descriptor(connection);
    while (!s.dismissed && usable(connection, lost)) {
        // Sends the map request on the first pass, and later the drawing and focus requests that
        // handling events has queued, before the poll below sleeps.
        xcb_flush(connection);
        // A bounded number at a time, so that a flood cannot keep the termination flag unread.
        for (int read = 0; !s.dismissed && read < 65536; ++read) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (event == nullptr) {
                break;
            }
            handleBoxEvent(connection, o, face, event, s);
            std::free(event);
        }
        if (terminationPending != 0) {
            break;  // left set: the host reports it on its next pump
        }
        if (!s.dismissed && usable(connection, lost)) {
            pollfd waiting{fd, POLLIN, 0};
            // The poll sees only the socket, neither events XCB has already queued nor a change of
            // the flags, so it sleeps one short step and the loop looks again.
            poll(&waiting, 1, static_cast<int>(shared::limits::boxStepNs / shared::nsPerMs));
        }
    }
    if (s.refused) {
        shared::writeBoxToStandardError(caption, text, "X11: the X server refused the box's window");
    }
    if (!usable(connection, lost)) {
        face.forget();  // nothing more is sent on a lost connection
        return;
    }
    face.close();
    // A window another client destroyed is not destroyed again. For a refused one this request may
    // fail, and its error is dropped with the rest below.
    if (!s.destroyed) {
        xcb_destroy_window(connection, s.box);
    }
    if (colormap != 0) {
        xcb_free_colormap(connection, colormap);
    }
    // Once the server has answered, nothing of the box's is left to come: its
    // errors, if any, are dropped with the events before the answer.
    const auto cookie = xcb_get_input_focus(connection);
    xcb_flush(connection);
    // Only the reply's arrival matters, not its content. It gets a deadline of its own because the
    // opening one may have passed long ago while the box was up.
    std::free(awaitReply(connection, cookie.sequence, shared::monotonicNs() + shared::limits::closeTripNs,
                         terminationPending));
    // Empties only what XCB has already queued, without reading the socket, and the count bounds
    // the work.
    for (int i = 0; i < 65536; ++i) {
        xcb_generic_event_t* event = xcb_poll_for_queued_event(connection);
        if (event == nullptr) {
            break;
        }
        std::free(event);
    }
}

}  // namespace velmar::host::x11
