// A Weston module for the tests: offers the global of weston_test_shell.h, through
// which a test's own client reads what the compositor knows of another client's
// toplevel (its size) and sends it a configure with a size, as a shell does when
// it maximizes a window or tiles it; or holds its frames back, as a compositor
// that shows a window late does. It offers an xdg_activation_v1 and keeps the
// tokens each surface is activated with; a client binds the compositor's own
// first where it has one (Weston 10 has none).
// Loaded with weston --modules=PATH.
#include "support/weston_test_shell.h"

#include <libweston/libweston.h>
#if VELMAR_WESTON_DESKTOP_APART
#include <libweston-desktop/libweston-desktop.h>
#else
#include <libweston/desktop.h>
#endif
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include "xdg-activation-v1-server-protocol.h"

#include <cstring>
#include <list>
#include <set>
#include <string>
#include <vector>

namespace {

namespace shell = velmar::test::shell;

struct Tracked {
    weston_surface* surface = nullptr;
    std::vector<std::string> activations;  // the tokens it was activated with
    wl_listener destroyed{};
    wl_listener committed{};
    wl_list held{};  // its frame callbacks, kept from the repaints that would answer them
};
std::list<Tracked> surfaces;
wl_listener surfaceMade{};
std::set<std::string> holding;  // the titles whose frames are held
int activationBinds = 0;        // clients that bound this module's xdg_activation_v1

weston_desktop_surface* toplevel(const Tracked& t) { return weston_surface_get_desktop_surface(t.surface); }

const Tracked* titled(const char* title) {
    const Tracked* found = nullptr;
    for (const Tracked& t : surfaces) {
        weston_desktop_surface* d = toplevel(t);
        const char* its = d != nullptr ? weston_desktop_surface_get_title(d) : nullptr;
        if (its != nullptr && title != nullptr && std::strcmp(its, title) == 0) {
            found = &t;  // the newest of that title
        }
    }
    return found;
}

const char* titleOf(const Tracked& t) {
    weston_desktop_surface* d = toplevel(t);
    return d != nullptr ? weston_desktop_surface_get_title(d) : nullptr;
}

void describe(wl_client*, wl_resource* resource, const char* title) {
    const Tracked* t = titled(title);
    if (t == nullptr) {
        wl_resource_post_event(resource, 0, 0, 0, 0, 0, activationBinds, 0, "");
        return;
    }
    weston_desktop_surface* d = toplevel(*t);
    const weston_geometry g = weston_desktop_surface_get_geometry(d);
    wl_resource_post_event(resource, 0, 1, g.width, g.height, static_cast<int32_t>(wl_list_length(&t->held)),
                           activationBinds, static_cast<int32_t>(t->activations.size()),
                           t->activations.empty() ? "" : t->activations.back().c_str());
}

// Answers the frames held for a surface, as the repaint that shows it would.
void answerHeld(Tracked& t) {
    wl_resource* callback = nullptr;
    wl_resource* next = nullptr;
    wl_resource_for_each_safe(callback, next, &t.held) {
        wl_callback_send_done(callback, 0);
        wl_resource_destroy(callback);  // out of the list as it goes
    }
}

void hold(wl_client* client, wl_resource* resource, const char* title) {
    holding.insert(title);
    describe(client, resource, title);
}

void release(wl_client* client, wl_resource* resource, const char* title) {
    holding.erase(title);
    for (Tracked& t : surfaces) {
        const char* its = titleOf(t);
        if (its != nullptr && std::strcmp(its, title) == 0) {
            answerHeld(t);
        }
    }
    describe(client, resource, title);
}

void configure(wl_client* client, wl_resource* resource, const char* title, int32_t width, int32_t height,
               uint32_t state) {
    if (const Tracked* t = titled(title)) {
        weston_desktop_surface* d = toplevel(*t);
        weston_desktop_surface_set_maximized(d, state == shell::Maximized);
        weston_desktop_surface_set_fullscreen(d, state == shell::Fullscreen);
        weston_desktop_surface_set_size(d, width, height);
    }
    describe(client, resource, title);
}

struct Implementation {
    void (*describe)(wl_client*, wl_resource*, const char*);
    void (*configure)(wl_client*, wl_resource*, const char*, int32_t, int32_t, uint32_t);
    void (*hold)(wl_client*, wl_resource*, const char*);
    void (*release)(wl_client*, wl_resource*, const char*);
};
const Implementation implementation = {describe, configure, hold, release};

void bind(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &shell::interface, static_cast<int>(version), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &implementation, nullptr, nullptr);
}

// xdg_activation_v1, where the compositor offers none of its own: each activate
// is kept with the surface it names. Tokens it hands out all read the same.
void destroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

const struct xdg_activation_token_v1_interface tokenImplementation = {
    [](wl_client*, wl_resource*, uint32_t, wl_resource*) {},
    [](wl_client*, wl_resource*, const char*) {},
    [](wl_client*, wl_resource*, wl_resource*) {},
    [](wl_client*, wl_resource* token) { xdg_activation_token_v1_send_done(token, "velmar-test-token"); },
    destroyResource,
};

const struct xdg_activation_v1_interface activationImplementation = {
    destroyResource,
    [](wl_client* client, wl_resource* activation, uint32_t id) {
        wl_resource* token =
            wl_resource_create(client, &xdg_activation_token_v1_interface, wl_resource_get_version(activation), id);
        if (token == nullptr) {
            wl_client_post_no_memory(client);
            return;
        }
        wl_resource_set_implementation(token, &tokenImplementation, nullptr, nullptr);
    },
    [](wl_client*, wl_resource*, const char* token, wl_resource* surface) {
        for (Tracked& t : surfaces) {
            if (t.surface->resource == surface) {
                t.activations.push_back(token);
            }
        }
    },
};

void bindActivation(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &xdg_activation_v1_interface, static_cast<int>(version), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    ++activationBinds;
    wl_resource_set_implementation(resource, &activationImplementation, nullptr, nullptr);
}

}  // namespace

extern "C" WL_EXPORT int wet_module_init(weston_compositor* compositor, int*, char**) {
    surfaceMade.notify = [](wl_listener*, void* data) {
        Tracked& t = surfaces.emplace_back();
        t.surface = static_cast<weston_surface*>(data);
        wl_list_init(&t.held);
        t.destroyed.notify = [](wl_listener* listener, void*) {
            Tracked* gone = wl_container_of(listener, gone, destroyed);
            // Out of the signals before it is freed; what it held is the client's to end.
            wl_list_remove(&gone->destroyed.link);
            wl_list_remove(&gone->committed.link);
            wl_list_remove(&gone->held);
            surfaces.remove_if([&](const Tracked& each) { return &each == gone; });
        };
        wl_signal_add(&t.surface->destroy_signal, &t.destroyed);
        t.committed.notify = [](wl_listener* listener, void*) {
            Tracked* t = wl_container_of(listener, t, committed);
            const char* its = titleOf(*t);
            if (its != nullptr && holding.count(its) != 0) {
                wl_list_insert_list(&t->held, &t->surface->frame_callback_list);
                wl_list_init(&t->surface->frame_callback_list);
            }
        };
        wl_signal_add(&t.surface->commit_signal, &t.committed);
    };
    wl_signal_add(&compositor->create_surface_signal, &surfaceMade);
    if (wl_global_create(compositor->wl_display, &xdg_activation_v1_interface, 1, nullptr, bindActivation) == nullptr) {
        return -1;
    }
    return wl_global_create(compositor->wl_display, &shell::interface, 1, nullptr, bind) != nullptr ? 0 : -1;
}
