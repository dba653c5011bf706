// A Weston module for the tests: F12 (with no modifier) asks the toplevel that
// holds the keyboard focus to close, the way a compositor's close button or
// shortcut does (xdg_toplevel.close); F11 sends that toplevel's client a
// protocol error on its surface, as a compositor does for a request it refuses.
// Loaded with weston --modules=PATH.
#include <libweston/libweston.h>
#if VELMAR_WESTON_DESKTOP_APART
#include <libweston-desktop/libweston-desktop.h>
#else
#include <libweston/desktop.h>
#endif
#include <linux/input-event-codes.h>
#include <wayland-server-core.h>

namespace {

void closeFocused(weston_keyboard* keyboard, const timespec*, uint32_t, void*) {
    if (keyboard->focus == nullptr) {
        return;
    }
    if (weston_desktop_surface* toplevel = weston_surface_get_desktop_surface(keyboard->focus)) {
        weston_desktop_surface_close(toplevel);
    }
}

void faultFocused(weston_keyboard* keyboard, const timespec*, uint32_t, void*) {
    if (keyboard->focus != nullptr && keyboard->focus->resource != nullptr) {
        wl_resource_post_error(keyboard->focus->resource, 0, "a protocol error sent by the test compositor");
    }
}

}  // namespace

extern "C" WL_EXPORT int wet_module_init(weston_compositor* compositor, int*, char**) {
    const auto none = static_cast<weston_keyboard_modifier>(0);
    return weston_compositor_add_key_binding(compositor, KEY_F12, none, closeFocused, nullptr) != nullptr &&
                   weston_compositor_add_key_binding(compositor, KEY_F11, none, faultFocused, nullptr) != nullptr
               ? 0
               : -1;
}
