// Peer: the visible job only, over XCB, its requests sent together and their
// replies collected afterwards: connect, create an 800 x 600 window centred,
// borderless (_MOTIF_WM_HINTS) with a blank cursor, map it and wait until it is
// mapped, fill it grey and wait for the server to have done it; then the same
// fill at a 60 Hz absolute-deadline pace. The floor a client with the fewest
// server waits reaches.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "peer_common.h"

namespace {

// Waits for a request's reply and drops it: the server has done everything before it.
void sync(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace

int main(int argc, char** argv) {
    bool vsync = peer::setUp(argc, argv);
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    xcb_screen_t* screen = screens.data;
    const char motifName[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_cookie_t motifCookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(motifName)), motifName);

    xcb_window_t window = xcb_generate_id(connection);
    xcb_pixmap_t blank = xcb_generate_id(connection);
    xcb_cursor_t cursor = xcb_generate_id(connection);
    xcb_create_pixmap(connection, 1, blank, screen->root, 1, 1);
    xcb_create_cursor(connection, cursor, blank, blank, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(connection, blank);
    const int16_t x = static_cast<int16_t>((screen->width_in_pixels - 800) / 2);
    const int16_t y = static_cast<int16_t>((screen->height_in_pixels - 600) / 2);
    const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY, cursor};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, x, y, 800, 600, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
    xcb_intern_atom_reply_t* motif = xcb_intern_atom_reply(connection, motifCookie, nullptr);
    if (motif != nullptr) {
        const uint32_t hints[5] = {2, 0, 0, 0, 0};  // flags MWM_HINTS_DECORATIONS, decorations none
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, motif->atom, motif->atom, 32, 5, hints);
        std::free(motif);
    }
    xcb_map_window(connection, window);
    xcb_gcontext_t gc = xcb_generate_id(connection);
    const uint32_t grey = 0x808080;
    xcb_create_gc(connection, gc, window, XCB_GC_FOREGROUND, &grey);
    xcb_flush(connection);
    while (!peer::stopRequested) {
        xcb_generic_event_t* event = xcb_wait_for_event(connection);
        if (event == nullptr) {
            return 1;
        }
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) {
            break;
        }
    }
    const xcb_rectangle_t all{0, 0, 800, 600};
    peer::Pacer pacer;
    long long frames = 0;
    while (!peer::stopRequested) {
        xcb_poly_fill_rectangle(connection, window, gc, 1, &all);
        sync(connection);
        ++frames;
        if (vsync) {
            pacer.wait();
        }
    }
    xcb_free_gc(connection, gc);
    xcb_free_cursor(connection, cursor);
    xcb_disconnect(connection);
    peer::report(frames);
    return 0;
}
