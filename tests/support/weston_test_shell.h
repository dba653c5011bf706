// The tests' own Wayland global, offered by the Weston module weston_test_shell:
// what the compositor knows of another client's toplevel, found by its title, and
// a configure with a size sent to it as a shell sends one. Both sides take the
// interface from here.
//
// Requests:
//   describe(title): answered by one `described` event, for the newest toplevel
//     of that title.
//   configure(title, width, height, state): a configure of that size, with the
//     state (0 none, 1 maximized, 2 full screen); answered by `described`.
//   hold(title): from the next commit of a toplevel of that title, its frame
//     callbacks are held back (the repaints that show it do not answer them);
//     answered by `described`.
//   release(title): the callbacks held answered, and no more held; answered by
//     `described`.
// Event:
//   described(found, width, height, held, activation binds, activations,
//             last token): the toplevel's window geometry, the frame callbacks
//             held for it, how many clients bound the module's xdg_activation_v1
//             (0 where the compositor's own serves), and how many times, and
//             with which token last, the toplevel's surface was activated.
#pragma once

#include <wayland-util.h>

namespace velmar::test::shell {

enum Request : uint32_t { Describe = 0, Configure = 1, Hold = 2, Release = 3 };
enum State : uint32_t { None = 0, Maximized = 1, Fullscreen = 2 };

inline const wl_interface* noTypes[7] = {};
inline const wl_message requests[] = {
    {"describe", "s", noTypes},
    {"configure", "siiu", noTypes},
    {"hold", "s", noTypes},
    {"release", "s", noTypes},
};
inline const wl_message events[] = {
    {"described", "iiiiiis", noTypes},
};
inline const wl_interface interface = {"velmar_test_shell", 1, 4, requests, 1, events};

}  // namespace velmar::test::shell
