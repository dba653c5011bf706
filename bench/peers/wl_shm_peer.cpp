// The smallest Wayland client doing Velmar's frames: one 800 x 600 xdg_toplevel,
// one wl_shm buffer filled with grey once, attached again with full damage and
// committed on each frame callback; with --full-screen, full screen, its buffer
// of the size the compositor gives. Ends on SIGTERM or SIGINT and prints its
// own frame count. No error handling beyond giving up: it is a yardstick.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "peer_common.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The listeners record what the compositor says in one Peer, and main acts on those fields: it
// binds the globals, commits the bare surface, dispatches until the first configure, then makes
// the buffer at the size now known. After that each pass of the loop commits a frame if one is
// due, sends it, waits for events and dispatches them, which may make the next frame due.
// Listeners run inside main's own dispatch calls, on the same thread, so Peer needs no locking.
constexpr int32_t kWidth = 800, kHeight = 600;

struct Peer {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    wl_surface* surface = nullptr;
    wl_buffer* buffer = nullptr;
    bool configured = false;
    int32_t width = kWidth, height = kHeight;
    // Starts true because a frame callback comes only after a commit that asked for one; the first
    // frame has to go out without it.
    bool frameDue = true;
    long long frames = 0;
};

// Runs once for each global the compositor announces, and those with other names are ignored. The
// surface inherits the compositor's version, and wl_surface_damage_buffer exists only from version
// 4.
void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    Peer& p = *static_cast<Peer*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        p.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        p.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        p.shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    }
}
const wl_registry_listener registryListener = {global, [](void*, wl_registry*, uint32_t) {}};
const xdg_wm_base_listener shellListener = {
    [](void*, xdg_wm_base* s, uint32_t serial) { xdg_wm_base_pong(s, serial); }};
// The acknowledgement must go out before the commit that answers the configure. Later configures
// are acknowledged too, but configured stays true and the buffer keeps its size.
const xdg_surface_listener xdgSurfaceListener = {[](void* data, xdg_surface* s, uint32_t serial) {
    xdg_surface_ack_configure(s, serial);
    static_cast<Peer*>(data)->configured = true;
}};
// A zero width or height leaves the size to the client, so 800 x 600 stands. This event precedes
// the xdg_surface configure, so the size is in place once configured turns true. Closing the
// window ends the loop just as a signal does.
const xdg_toplevel_listener toplevelListener = {
    [](void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
        if (width > 0 && height > 0) {
            static_cast<Peer*>(data)->width = width;
            static_cast<Peer*>(data)->height = height;
        }
    },
    [](void*, xdg_toplevel*) { peer::stopRequested = 1; },
#ifdef XDG_TOPLEVEL_CONFIGURE_BOUNDS_SINCE_VERSION
    [](void*, xdg_toplevel*, int32_t, int32_t) {},
#endif
#ifdef XDG_TOPLEVEL_WM_CAPABILITIES_SINCE_VERSION
    [](void*, xdg_toplevel*, wl_array*) {},
#endif
};
// Called, not inlined, once a frame callback: a profile counts the frames by it
// (the listener itself is entered from libffi, which a profiler does not name).
[[gnu::noinline]] void frameTaken(Peer& p) { p.frameDue = true; }
// A frame callback fires once, so its proxy is destroyed here and main asks for a new one with the
// next frame.
const wl_callback_listener frameListener = {[](void* data, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    frameTaken(*static_cast<Peer*>(data));
}};

}  // namespace

int main(int argc, char** argv) {
    const bool vsync = peer::setUp(argc, argv);
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    Peer p;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &p);
    // Returns once the compositor has answered the registry request, so the globals have been
    // announced and the pointers can be tested.
    wl_display_roundtrip(display);
    if (p.compositor == nullptr || p.shm == nullptr || p.shell == nullptr) {
        std::fprintf(stderr, "the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(p.shell, &shellListener, nullptr);
    bool fullScreen = false;
    for (int i = 1; i < argc; ++i) {
        fullScreen = fullScreen || std::strcmp(argv[i], "--full-screen") == 0;
    }
    p.surface = wl_compositor_create_surface(p.compositor);
    xdg_surface* xdg = xdg_wm_base_get_xdg_surface(p.shell, p.surface);
    xdg_surface_add_listener(xdg, &xdgSurfaceListener, &p);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, &p);
    xdg_toplevel_set_title(toplevel, "wl_shm peer");
    if (fullScreen) {
        xdg_toplevel_set_fullscreen(toplevel, nullptr);
    }
    // This commit has no buffer: it asks for the first configure, and attaching a buffer before
    // that is a protocol error.
    wl_surface_commit(p.surface);
    while (!p.configured && wl_display_dispatch(display) >= 0) {
    }
    const int32_t width = p.width, height = p.height;
    // Four bytes a pixel: 800 x 600 takes 1,920,000 bytes, in rows of 3,200.
    const size_t size = size_t(width) * size_t(height) * 4;
    // A new memfd is empty, so it must be given its length before the mapping can be written.
    const int fd = memfd_create("peer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        return 1;
    }
    auto* pixels = static_cast<uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    for (size_t i = 0; i < size / 4; ++i) {
        pixels[i] = 0xff808080;
    }
    wl_shm_pool* pool = wl_shm_create_pool(p.shm, fd, static_cast<int32_t>(size));
    p.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and the library duplicated the descriptor when it
    // queued the request, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    while (!peer::stopRequested) {
        if (p.configured && (p.frameDue || !vsync)) {
            p.frameDue = false;
            wl_surface_attach(p.surface, p.buffer, 0, 0);
            wl_surface_damage_buffer(p.surface, 0, 0, width, height);
            if (vsync) {
                // The callback request belongs to the surface's pending state, so it must come
                // before the commit to apply to this frame.
                wl_callback_add_listener(wl_surface_frame(p.surface), &frameListener, &p);
            }
            wl_surface_commit(p.surface);
            ++p.frames;
        }
        wl_display_flush(display);
        // Paced, waits for the compositor's frame callback; unpaced, only looks.
        while (wl_display_prepare_read(display) != 0) {
            // Preparing to read fails while events are still queued; dispatching them empties the
            // queue so that the next attempt can succeed.
            wl_display_dispatch_pending(display);
        }
        pollfd socket{wl_display_get_fd(display), POLLIN, 0};
        // The 100 ms limit lets the loop look at stopRequested again even when no event comes. A
        // successful prepare must be followed by either a read or a cancel, hence the two
        // branches.
        if (poll(&socket, 1, vsync ? 100 : 0) > 0) {
            wl_display_read_events(display);
        } else {
            wl_display_cancel_read(display);
        }
        // Reading only queues the events; the listeners run here.
        if (wl_display_dispatch_pending(display) < 0) {
            break;
        }
    }
    peer::report(p.frames);
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(xdg);
    wl_surface_destroy(p.surface);
    wl_buffer_destroy(p.buffer);
    munmap(pixels, size);
    wl_display_disconnect(display);
    return 0;
}
