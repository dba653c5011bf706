// A frame's wl_buffer and what it holds, so that a uniform frame is made once
// and attached again: XRGB8888 pixels in shared memory (an anonymous memory
// file), or one pixel of a colour that the compositor keeps itself
// (wp_single_pixel_buffer_v1), with no memory of ours at all. The compositor's
// release marks it free. Used by the windows and the message box.
#pragma once

#include <cstdint>
#include <string>

struct wl_buffer;
struct wl_shm;
struct wp_single_pixel_buffer_manager_v1;

namespace velmar::host::wayland {

class FrameBuffer {
public:
    FrameBuffer() = default;
    ~FrameBuffer() { destroy(true); }
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // A buffer of `width` x `height` (each 1 to 16384) in shared memory; false
    // (with `error`) where no memory could be had.
    bool create(wl_shm* shm, uint32_t width, uint32_t height, std::string& error);
    // One pixel of `colour` (0xFFRRGGBB), held by the compositor: it has no pixels here.
    void createSinglePixel(wp_single_pixel_buffer_manager_v1* manager, uint32_t colour);
    // With `connected` false sends no request (the connection is lost).
    void destroy(bool connected);

    bool exists() const { return buffer != nullptr; }
    uint32_t width() const { return w; }
    uint32_t height() const { return h; }
    uint32_t* pixels() const { return memory; }  // rows of w pixels, 0xFFRRGGBB; null for a single pixel
    wl_buffer* proxy() const { return buffer; }

    // Attached and not yet released by the compositor.
    bool busy = false;
    // What the pixels hold: one colour (then `colour`), or anything else.
    bool holdsUniform = false;
    uint32_t colour = 0;

private:
    wl_buffer* buffer = nullptr;
    uint32_t* memory = nullptr;
    size_t bytes = 0;
    uint32_t w = 0, h = 0;
};

// The unused byte of every pixel written: set, since some compositors' screen
// readers take it for alpha (Weston 10's headless screenshots, Debian 12's).
constexpr uint32_t opaque = 0xff000000;

// 0xFFRRGGBB of the bytes R, G, B, A the platform keeps in memory.
uint32_t xrgbOf(uint32_t rgbaInMemoryOrder);

}  // namespace velmar::host::wayland
