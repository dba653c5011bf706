// A Weston module for the tests: F12 (with no modifier) asks the toplevel that
// holds the keyboard focus to close, the way a compositor's close button or
// shortcut does (xdg_toplevel.close). Loaded with weston --modules=PATH.
#include <libweston/libweston.h>
#if VELMAR_WESTON_DESKTOP_APART
#include <libweston-desktop/libweston-desktop.h>
#else
#include <libweston/desktop.h>
#endif
#include <linux/input-event-codes.h>

namespace {

void closeFocused(weston_keyboard* keyboard, const timespec*, uint32_t, void*) {
    if (keyboard->focus == nullptr) {
        return;
    }
    if (weston_desktop_surface* toplevel = weston_surface_get_desktop_surface(keyboard->focus)) {
        weston_desktop_surface_close(toplevel);
    }
}

}  // namespace

extern "C" WL_EXPORT int wet_module_init(weston_compositor* compositor, int*, char**) {
    return weston_compositor_add_key_binding(compositor, KEY_F12, static_cast<weston_keyboard_modifier>(0),
                                             closeFocused, nullptr) != nullptr
               ? 0
               : -1;
}
