// An xdg_toplevel's life: created hidden, shown by its first commit, frames
// attached with damage and a frame callback, destroyed children first.
#include "host/wayland/wayland_toplevel.h"

#include <wayland-client.h>

#include <algorithm>

#include "host/wayland/wayland_connection.h"
#include "host/wayland/wayland_seat.h"
#include "presentation-time-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace velmar::host::wayland {
namespace {

// Runs one window on a Wayland surface: the listeners hand the compositor's events to a Toplevel
// through their data pointer, and its methods answer with requests. create builds the surface and
// its role, show makes the first commit, and present draws only once a configure has come. Frames
// pass through bufferFor, which picks one of two buffers, and commit, which attaches it, marks it
// busy and keeps it as lastShown. configure takes up the size sizeAsked stored and may redraw that
// last frame to fit it.
Toplevel& of(void* data) { return *static_cast<Toplevel*>(data); }

// Where the compositor offers a viewporter but no single-pixel buffers, a
// uniform frame of a window at its own size is a few pixels of shared memory
// laid over it: no frame memory, and no more work a frame for the compositor
// than a buffer of the window's size (Weston 10, pixman: 4.73 M instructions a
// frame against 4.68 M). A window the compositor sizes (full screen above all)
// covers its output, which a compositor shows far more cheaply from a buffer
// of its own size than from one it must stretch (Weston 10: 1.6 M against 7.3 M
// at 1024 x 768, 16 M against 77 M at 3840 x 2160): its uniform frames take one
// such buffer, all but the first (the black one), which is laid over it too.
// Its side: two pixels, of which the viewport takes the square between their
// centres, so that a compositor that filters a stretched buffer never blends
// its edges with what lies beyond them (Weston 10's pixman renderer does).
constexpr int32_t laidSide = 2;

// The largest side a configure may give: a larger one is no output's, and the
// window keeps its own size rather than ask for that much memory.
constexpr int32_t largestConfigured = 8192;

// The size a configure with `states` gives the window, or 0 x 0 where the
// window keeps its own: a size is obeyed full screen, maximized and tiled (a
// tiling compositor's, cage's), as the shell's protocol asks.
std::pair<uint32_t, uint32_t> sizeGiven(int32_t width, int32_t height, const wl_array* states) {
    bool sized = false;
    const auto* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; states->data != nullptr && i < states->size / sizeof(uint32_t); ++i) {
        switch (state[i]) {
            case XDG_TOPLEVEL_STATE_FULLSCREEN:
            case XDG_TOPLEVEL_STATE_MAXIMIZED:
            case XDG_TOPLEVEL_STATE_TILED_LEFT:
            case XDG_TOPLEVEL_STATE_TILED_RIGHT:
            case XDG_TOPLEVEL_STATE_TILED_TOP:
            case XDG_TOPLEVEL_STATE_TILED_BOTTOM: sized = true; break;
            default: break;
        }
    }
    if (!sized || width <= 0 || height <= 0 || width > largestConfigured || height > largestConfigured) {
        return {0, 0};
    }
    return {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// libwayland aborts when an event arrives whose listener entry is null, so events of no interest
// get empty functions wherever the header declares them.
const wl_surface_listener surfaceListener = {
    [](void* data, wl_surface*, wl_output* output) { of(data).entered(output); },
    [](void* data, wl_surface*, wl_output* output) { of(data).left(output); },
// libwayland 1.22 and later (Debian 13's 1.23) list these events; 1.21 (Debian
// 12) does not. Version 4 of wl_compositor, the highest bound, sends neither.
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
    [](void*, wl_surface*, int32_t) {},
    [](void*, wl_surface*, uint32_t) {},
#endif
};

const xdg_surface_listener xdgSurfaceListener = {
    [](void* data, xdg_surface*, uint32_t serial) { of(data).configure(serial); },
};

const xdg_toplevel_listener toplevelListener = {
    [](void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
        const auto [w, h] = sizeGiven(width, height, states);
        of(data).sizeAsked(w, h);
    },
    [](void* data, xdg_toplevel*) { of(data).closeAsked(); },
    // configure_bounds and wm_capabilities, in every wayland-protocols from 1.31
    // (Debian 12) on; the shell is bound at version 2, which sends neither.
    [](void*, xdg_toplevel*, int32_t, int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

const zxdg_toplevel_decoration_v1_listener decorationListener = {
    [](void*, zxdg_toplevel_decoration_v1*, uint32_t) {},  // the compositor's choice is its own
};

const wl_callback_listener frameListener = {
    [](void* data, wl_callback*, uint32_t) { of(data).frameAnswered(); },
};

// The largest time a compositor may state, in seconds: its nanoseconds fit in 64 bits.
constexpr uint64_t largestPresentedSeconds = 9000000000;

const wp_presentation_feedback_listener feedbackListener = {
    [](void*, struct wp_presentation_feedback*, wl_output*) {},
    [](void* data, struct wp_presentation_feedback*, uint32_t secondsHigh, uint32_t secondsLow, uint32_t nanoseconds,
       uint32_t refreshNs, uint32_t, uint32_t, uint32_t) {
        const uint64_t seconds = uint64_t{secondsHigh} << 32 | secondsLow;
        if (seconds > largestPresentedSeconds || nanoseconds >= 1000000000) {
            of(data).presented(-1, 0);  // no time of any clock: as not shown
            return;
        }
        of(data).presented(static_cast<int64_t>(seconds * 1000000000 + nanoseconds), refreshNs);
    },
    [](void* data, struct wp_presentation_feedback*) { of(data).presented(-1, 0); },
};

}  // namespace

bool Toplevel::create(const std::string& title, const std::string& appId, uint32_t width, uint32_t height,
                      const Toplevel* parent, std::string& error) {
    destroy();
    if (connection.lost()) {
        error = "Wayland: " + connection.lostReason();
        return false;
    }
    // The same range ShmBuffer::create accepts, so it does not refuse the window's own size: 0 x
    // 20000 becomes 1 x 16384.
    w = std::clamp<uint32_t>(width, 1, 16384);
    h = std::clamp<uint32_t>(height, 1, 16384);
    wlSurface = wl_compositor_create_surface(connection.compositor());
    wl_surface_add_listener(wlSurface, &surfaceListener, this);
    xdgSurface = xdg_wm_base_get_xdg_surface(connection.shell(), wlSurface);
    xdg_surface_add_listener(xdgSurface, &xdgSurfaceListener, this);
    toplevel = xdg_surface_get_toplevel(xdgSurface);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, this);
    if (connection.decorations() != nullptr) {
        // Before the first commit, as the protocol wants: the window draws no decorations of its own.
        decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(connection.decorations(), toplevel);
        zxdg_toplevel_decoration_v1_add_listener(decoration, &decorationListener, this);
        zxdg_toplevel_decoration_v1_set_mode(decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
    }
    xdg_toplevel_set_title(toplevel, title.c_str());
    xdg_toplevel_set_app_id(toplevel, appId.c_str());
    // One size only: a tiling compositor floats the window at it.
    xdg_toplevel_set_min_size(toplevel, static_cast<int32_t>(w), static_cast<int32_t>(h));
    xdg_toplevel_set_max_size(toplevel, static_cast<int32_t>(w), static_cast<int32_t>(h));
    if (parent != nullptr && parent->toplevel != nullptr) {
        xdg_toplevel_set_parent(toplevel, parent->toplevel);
    }
    connection.flush();
    return true;
}

void Toplevel::destroy() {
    if (wlSurface == nullptr) {
        return;
    }
    connection.seat().forget(wlSurface);
    // After a loss only the proxies go: nothing can be sent.
    const bool connected = !connection.lostAsked();
    auto drop = [&](auto*& proxy, auto destructor) {
        if (proxy != nullptr) {
            if (connected) {
                destructor(proxy);
            } else {
                wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxy));
            }
            proxy = nullptr;
        }
    };
    drop(decoration, zxdg_toplevel_decoration_v1_destroy);
    drop(toplevel, xdg_toplevel_destroy);
    drop(xdgSurface, xdg_surface_destroy);
    drop(viewport, wp_viewport_destroy);
    if (frameCallback != nullptr) {
        wl_callback_destroy(frameCallback);  // the proxy only: a callback has no destructor request
        frameCallback = nullptr;
    }
    if (feedback != nullptr) {
        wp_presentation_feedback_destroy(feedback);  // the proxy only, as the callback
        feedback = nullptr;
    }
    answeredAsked = asked;
    drop(wlSurface, wl_surface_destroy);
    for (FrameBuffer& buffer : buffers) {
        buffer.destroy(connected);
    }
    for (FrameBuffer& buffer : pixelBuffers) {
        buffer.destroy(connected);
    }
    destinationWidth = destinationHeight = -1;
    sourceInside = false;
    enteredOutput = nullptr;
    visible = everConfigured = awaitingConfigure = closeRequested = hasContent = false;
    lastShown = held = nullptr;
    sizedWidth = sizedHeight = pendingSizedWidth = pendingSizedHeight = 0;
    connection.flush();
}

void Toplevel::configure(uint32_t serial) {
    xdg_surface_ack_configure(xdgSurface, serial);
    everConfigured = true;
    awaitingConfigure = false;
    const bool resized = pendingSizedWidth != sizedWidth || pendingSizedHeight != sizedHeight;
    sizedWidth = pendingSizedWidth;
    sizedHeight = pendingSizedHeight;
    if (!hasContent) {
        return;
    }
    // A new state takes effect with a commit: now, not with the next frame. A new
    // size takes the latest frame again, framed in black.
    std::string ignored;
    FrameBuffer* buffer = nullptr;
    FrameBuffer* latest = held != nullptr ? held : lastShown;
    if (resized && latest != nullptr && latest->holdsUniform) {
        // One colour: laid over the new size, or framed in black at its centre.
        if (FrameBuffer* again = uniformBuffer(latest->colour, frameWidth, frameHeight, ignored, nullptr)) {
            commit(*again);
            return;
        }
    }
    if (resized && latest != nullptr && !latest->holdsUniform) {
        // The latest frame's buffer is read from: it must not be the one made anew.
        const bool wasBusy = latest->busy;
        latest->busy = true;
        buffer = bufferFor(targetWidth(), targetHeight(), ignored);
        latest->busy = wasBusy;
    }
    if (buffer != nullptr && latest != nullptr && latest != buffer) {
        compose(*buffer, latest->pixels(), latest->width(), latest->height(), frameWidth, frameHeight);
        commit(*buffer);
    } else if (held != nullptr) {
        commit(*held);
    } else {
        wl_surface_commit(wlSurface);
    }
}

void Toplevel::compose(FrameBuffer& buffer, const uint32_t* from, uint32_t fromStride, uint32_t fromRows,
                       uint32_t width, uint32_t height) {
    // The frame's `width` x `height` at the centre of `from` (of fromStride x fromRows) goes
    // to the centre of the buffer; the rest is black.
    const uint32_t bw = buffer.width(), bh = buffer.height();
    const uint32_t cw = std::min({width, bw, fromStride}), ch = std::min({height, bh, fromRows});
    const uint32_t fromX = (fromStride - cw) / 2, fromY = (fromRows - ch) / 2;
    const uint32_t toX = (bw - cw) / 2, toY = (bh - ch) / 2;
    uint32_t* out = buffer.pixels();
    std::fill(out, out + size_t{bw} * bh, opaque);
    for (uint32_t y = 0; y < ch; ++y) {
        const uint32_t* in = from + size_t{fromY + y} * fromStride + fromX;
        std::copy(in, in + cw, out + size_t{toY + y} * bw + toX);
    }
    buffer.holdsUniform = false;
}

bool Toplevel::show(int64_t deadlineNs, bool black) {
    if (wlSurface == nullptr || connection.lost()) {
        return false;
    }
    const bool wasShown = visible;
    if (!visible) {
        visible = true;
        awaitingConfigure = true;
        wl_surface_commit(wlSurface);  // no buffer: the compositor answers with a configure
        connection.flush();
    }
    // After a timeout visible stays set, so a later call sends no second commit and waits on for
    // the same configure.
    if (!connection.dispatchUntil(deadlineNs, [&] { return !awaitingConfigure; })) {
        return false;
    }
    // A window that was already visible keeps the frame it has.
    if (black && !wasShown) {
        Frame frame;
        frame.width = w;
        frame.height = h;
        frame.uniform = true;
        frame.uniformRgba = 0;  // the bytes R, G, B, A all 0: black
        std::string ignored;
        present(frame, ignored);
    }
    return true;
}

void Toplevel::hide() {
    if (wlSurface == nullptr || !visible || connection.lost()) {
        return;
    }
    // A null buffer unmaps; the next show starts again from the first commit.
    wl_surface_attach(wlSurface, nullptr, 0, 0);
    wl_surface_commit(wlSurface);
    visible = false;
    hasContent = false;
    lastShown = held = nullptr;
    everConfigured = false;
    awaitingConfigure = false;
    connection.flush();
}

void Toplevel::setFullscreen(bool on, wl_output* output) {
    if (toplevel == nullptr || connection.lost()) {
        return;
    }
    // This only asks. The buffer size changes when the compositor answers and configure takes up
    // the new size.
    if (on) {
        xdg_toplevel_set_fullscreen(toplevel, output);
    } else {
        xdg_toplevel_unset_fullscreen(toplevel);
    }
    connection.flush();
}

void Toplevel::activate(const std::string& token) {
    if (wlSurface == nullptr || connection.activation() == nullptr || connection.lost()) {
        return;
    }
    xdg_activation_v1_activate(connection.activation(), token.c_str(), wlSurface);
    connection.flush();
}

void Toplevel::left(wl_output* output) {
    // A surface can enter a second output before it leaves the first, so a late leave must not
    // clear the newer one.
    if (output == enteredOutput) {
        enteredOutput = nullptr;
    }
}

void Toplevel::frameAnswered() {
    if (frameCallback != nullptr) {
        wl_callback_destroy(frameCallback);
        frameCallback = nullptr;
    }
    ++doneCount;
    sendHeld();  // the compositor paints again: the latest frame goes now
}

void Toplevel::presented(int64_t atNs, uint64_t refreshNs) {
    if (feedback != nullptr) {
        wp_presentation_feedback_destroy(feedback);
        feedback = nullptr;
    }
    answeredAsked = asked;
    shownAtNs = atNs >= 0 ? connection.fromPresentationClock(atNs) : -1;
    shownRefreshNs = refreshNs;
}

void Toplevel::sendHeld() {
    if (held != nullptr && frameCallback == nullptr && !connection.backlogged() && visible && !connection.lost()) {
        commit(*held);
    }
}

void Toplevel::submit(FrameBuffer& buffer) {
    if (frameCallback != nullptr || connection.backlogged()) {
        held = &buffer;
        return;
    }
    commit(buffer);
}

bool Toplevel::takeCloseRequest() {
    const bool asked = closeRequested;
    closeRequested = false;
    return asked;
}

FrameBuffer* Toplevel::bufferFor(uint32_t width, uint32_t height, std::string& error, bool* noMemory) {
    for (FrameBuffer& buffer : buffers) {
        if (buffer.exists() && !buffer.busy && buffer.width() == width && buffer.height() == height) {
            return &buffer;
        }
    }
    for (FrameBuffer& buffer : buffers) {
        if (!buffer.busy && (!buffer.exists() || buffer.width() != width || buffer.height() != height)) {
            if (buffer.create(connection.shm(), width, height, error)) {
                return &buffer;
            }
            if (noMemory != nullptr) {
                *noMemory = true;
            }
            return nullptr;
        }
    }
    return nullptr;  // both with the compositor
}

FrameBuffer* Toplevel::freeBuffer(std::string& error, uint32_t width, uint32_t height) {
    if (wlSurface == nullptr || !everConfigured || connection.lost()) {
        return nullptr;
    }
    return bufferFor(width != 0 ? width : w, height != 0 ? height : h, error);
}

void Toplevel::commit(FrameBuffer& buffer) {
    // A single pixel (never drawn into) that the surface holds already stays as it
    // is: attached again, it is let go of and said so each frame (Weston 14).
    if (buffer.pixels() != nullptr || lastShown != &buffer || !hasContent) {
        wl_surface_attach(wlSurface, buffer.proxy(), 0, 0);
    }
    if (viewport != nullptr) {
        // A uniform buffer smaller than the window is laid over all of it; any
        // other shows at its own size. Of a laid buffer of shared memory, only
        // the square between its pixels' centres is taken.
        const bool laid = buffer.holdsUniform && (buffer.width() != targetWidth() || buffer.height() != targetHeight());
        const int32_t dw = laid ? static_cast<int32_t>(targetWidth()) : -1;
        const int32_t dh = laid ? static_cast<int32_t>(targetHeight()) : -1;
        const bool inner = laid && buffer.pixels() != nullptr;
        if (inner != sourceInside) {
            const wl_fixed_t unset = wl_fixed_from_int(-1);
            const wl_fixed_t corner = inner ? wl_fixed_from_double(0.5) : unset;
            const wl_fixed_t side = inner ? wl_fixed_from_int(laidSide - 1) : unset;
            wp_viewport_set_source(viewport, corner, corner, side, side);
            sourceInside = inner;
        }
        if (dw != destinationWidth || dh != destinationHeight) {
            wp_viewport_set_destination(viewport, dw, dh);  // both taken with the commit
            destinationWidth = dw;
            destinationHeight = dh;
        }
    }
    const auto bw = static_cast<int32_t>(buffer.width());
    const auto bh = static_cast<int32_t>(buffer.height());
    if (connection.compositorVersion() >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
        wl_surface_damage_buffer(wlSurface, 0, 0, bw, bh);
    } else {
        wl_surface_damage(wlSurface, 0, 0, bw, bh);
    }
    if (frameCallback == nullptr) {
        frameCallback = wl_surface_frame(wlSurface);
        wl_callback_add_listener(frameCallback, &frameListener, this);
    }
    if (askPresented && connection.presentation() != nullptr) {
        if (feedback != nullptr) {
            wp_presentation_feedback_destroy(feedback);  // an earlier commit's word no longer matters
        }
        feedback = wp_presentation_feedback(connection.presentation(), wlSurface);
        wp_presentation_feedback_add_listener(feedback, &feedbackListener, this);
        ++asked;
    }
    wl_surface_commit(wlSurface);
    buffer.busy = true;
    hasContent = true;
    lastShown = &buffer;
    held = nullptr;
    connection.flush();
}

FrameBuffer* Toplevel::singlePixelBuffer(uint32_t colour) {
    FrameBuffer* free = nullptr;
    for (FrameBuffer& buffer : pixelBuffers) {
        if (buffer.exists() && buffer.colour == colour) {
            return &buffer;  // unchanged, so it may be attached again while the compositor holds it
        }
    }
    for (FrameBuffer& buffer : pixelBuffers) {
        if (buffer.exists() && !buffer.busy && &buffer != lastShown && &buffer != held) {
            buffer.destroy(true);  // an earlier colour the compositor has let go
        }
        free = free == nullptr && !buffer.exists() ? &buffer : free;
    }
    if (free != nullptr) {
        free->createSinglePixel(connection.singlePixel(), colour);
    }
    return free;
}

FrameBuffer* Toplevel::uniformBuffer(uint32_t colour, uint32_t width, uint32_t height, std::string& error,
                                     bool* noMemory) {
    const uint32_t bw = targetWidth(), bh = targetHeight();
    if ((bw != width || bh != height) && colour != opaque) {
        // Framed in black at the centre of the size the compositor gave (black framed in black is all black).
        FrameBuffer* buffer = bufferFor(bw, bh, error, noMemory);
        if (buffer != nullptr) {
            uint32_t* out = buffer->pixels();
            std::fill(out, out + size_t{bw} * bh, opaque);
            const uint32_t rows = std::min(height, bh), columns = std::min(width, bw);
            const uint32_t toX = (bw - columns) / 2, toY = (bh - rows) / 2;
            for (uint32_t y = 0; y < rows; ++y) {
                uint32_t* row = out + size_t{toY + y} * bw + toX;
                std::fill(row, row + columns, colour);
            }
            buffer->holdsUniform = false;
        }
        return buffer;
    }
    const bool singlePixel = connection.singlePixel() != nullptr;
    const bool laid = singlePixel || (connection.viewporter() != nullptr && (sizedWidth == 0 || !hasContent));
    if (laid && viewport == nullptr) {
        viewport = wp_viewporter_get_viewport(connection.viewporter(), wlSurface);
    }
    if (singlePixel) {
        return singlePixelBuffer(colour);
    }
    const uint32_t side = laid ? laidSide : 0;
    for (FrameBuffer& buffer : buffers) {
        if (buffer.exists() && buffer.holdsUniform && buffer.colour == colour && buffer.width() == (laid ? side : bw) &&
            buffer.height() == (laid ? side : bh)) {
            return &buffer;  // unchanged, so it may be attached again while the compositor holds it
        }
    }
    FrameBuffer* buffer = bufferFor(laid ? side : bw, laid ? side : bh, error, noMemory);
    if (buffer != nullptr) {
        std::fill(buffer->pixels(), buffer->pixels() + size_t{buffer->width()} * buffer->height(), colour);
        buffer->holdsUniform = true;
        buffer->colour = colour;
    }
    return buffer;
}

PresentResult Toplevel::present(const Frame& frame, std::string& error) {
    if (wlSurface == nullptr || !visible || !everConfigured || connection.lost()) {
        return PresentResult::Occluded;
    }
    const uint32_t width = std::clamp<uint32_t>(frame.width, 1, 16384);
    const uint32_t height = std::clamp<uint32_t>(frame.height, 1, 16384);
    bool noMemory = false;
    if (frame.uniform) {
        FrameBuffer* buffer = uniformBuffer(xrgbOf(frame.uniformRgba), width, height, error, &noMemory);
        if (buffer == nullptr) {
            return noMemory ? PresentResult::Failed : PresentResult::Occluded;
        }
        frameWidth = width;
        frameHeight = height;
        submit(*buffer);
        return PresentResult::Shown;
    }
    // Full screen on an output of another size, the frame is shown at its centre.
    const uint32_t bw = targetWidth(), bh = targetHeight();
    FrameBuffer* buffer = bufferFor(bw, bh, error, &noMemory);
    if (buffer == nullptr) {
        return noMemory ? PresentResult::Failed : PresentResult::Occluded;
    }
    frameWidth = width;
    frameHeight = height;
    uint32_t* out = buffer->pixels();
    // Rows of the frame, moved to the buffer's centre.
    const uint32_t rows = std::min(height, bh), columns = std::min(width, bw);
    const uint32_t toX = (bw - columns) / 2, toY = (bh - rows) / 2;
    std::fill(out, out + size_t{bw} * bh, opaque);
    for (uint32_t y = 0; y < rows && frame.pixels != nullptr; ++y) {
        uint32_t* row = out + size_t{toY + y} * bw + toX;
        const uint32_t copyWidth = std::min(columns, frame.pitch / 4);
        const uint8_t* in = frame.pixels + size_t{y} * frame.pitch;
        for (uint32_t x = 0; x < copyWidth; ++x) {
            row[x] = opaque | uint32_t{in[4 * x]} << 16 | uint32_t{in[4 * x + 1]} << 8 | uint32_t{in[4 * x + 2]};
        }
    }
    buffer->holdsUniform = false;
    submit(*buffer);
    return PresentResult::Shown;
}

}  // namespace velmar::host::wayland
