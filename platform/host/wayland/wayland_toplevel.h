// One xdg_toplevel and its surface: title and app id, a fixed size (its
// minimum and maximum) unless a configure gives one (full screen, maximized,
// tiled: the frame is then laid at its centre), client-side decorations asked
// for and none drawn, frames in two shared-memory buffers, or, for a frame of
// one colour, one pixel laid over the window by a viewport where the compositor
// offers that; one commit for each frame callback (a frame presented meanwhile
// is held and the latest sent with the answer), the compositor's close.
// Requests go out only while the objects they name exist; destroy sends each
// object's destructor once, children first. Used for the program's windows and
// the message box.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"
#include "host/wayland/wayland_shm.h"

struct wl_callback;
struct wl_output;
struct wl_surface;
struct wp_presentation_feedback;
struct wp_viewport;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_toplevel_decoration_v1;

namespace velmar::host::wayland {

class Connection;

class Toplevel {
public:
    explicit Toplevel(Connection& connection) : connection(connection) {}
    ~Toplevel() { destroy(); }
    Toplevel(const Toplevel&) = delete;
    Toplevel& operator=(const Toplevel&) = delete;

    // The surface and its role, not yet shown. `parent` (may be null) is the
    // toplevel it belongs to, which must outlive it.
    bool create(const std::string& title, const std::string& appId, uint32_t width, uint32_t height,
                const Toplevel* parent, std::string& error);
    void destroy();

    // Commits the role and waits, until `deadlineNs`, for the compositor's first
    // configure; false when none came. With `black` the window then shows black
    // until its first frame, as a window of the platform's with a black brush does.
    bool show(int64_t deadlineNs, bool black);
    void hide();
    bool shown() const { return visible; }
    bool configured() const { return everConfigured; }
    void setFullscreen(bool on, wl_output* output);
    // Asks the compositor to activate the surface with a launcher's `token`
    // (xdg_activation_v1), where it offers activation.
    void activate(const std::string& token);

    // Puts `frame` on the surface. A uniform frame already held by a buffer is
    // attached again as it is; one of a new colour is one pixel where the
    // compositor offers single-pixel buffers, else one of shared memory, laid
    // over the window by the surface's viewport (made here: a surface given a
    // viewport elsewhere presents nothing), or a buffer of the window's size
    // where there is no viewporter. Anything else goes into a free buffer. A frame
    // is dropped (Occluded) when its buffers are all busy or the window is not
    // shown, Failed (with `error`) when no memory for a buffer could be had.
    // While the last commit's frame callback is unanswered, or requests wait
    // unsent, the frame is held and goes with the next answer instead.
    PresentResult present(const Frame& frame, std::string& error);
    // A frame held for the compositor's next answer.
    bool holding() const { return held != nullptr; }
    // Sends the held frame where the compositor can take it now.
    void sendHeld();
    // A free buffer to draw into, or null; then commit(it). Of the window's size,
    // or of `width` x `height` where given (a surface drawn at a scale).
    FrameBuffer* freeBuffer(std::string& error, uint32_t width = 0, uint32_t height = 0);
    void commit(FrameBuffer& buffer);

    // Commits from now on ask the compositor when their frame is shown, where it tells that.
    void askWhenPresented(bool ask) { askPresented = ask; }
    // The compositor has said what became of the last commit that asked, and no frame is held.
    bool presentedWordIn() const { return feedback == nullptr && held == nullptr && answeredAsked == asked; }
    // Of that commit: shown (at presentedNs, with the output's refresh then, 0 when unknown) or not.
    bool wasPresented() const { return shownAtNs >= 0; }
    int64_t presentedNs() const { return shownAtNs; }
    uint64_t presentedRefreshNs() const { return shownRefreshNs; }
    // The listener's work: `atNs` < 0 for a frame not shown.
    void presented(int64_t atNs, uint64_t refreshNs);

    // True once for each close the compositor asked for.
    bool takeCloseRequest();
    // A frame callback asked for and not yet answered.
    bool framePending() const { return frameCallback != nullptr; }
    uint64_t framesDone() const { return doneCount; }
    wl_surface* surface() const { return wlSurface; }
    xdg_toplevel* role() const { return toplevel; }
    // The output the surface entered last, or null.
    wl_output* output() const { return enteredOutput; }
    uint32_t width() const { return w; }
    uint32_t height() const { return h; }

    // The listeners' work.
    void configure(uint32_t serial);
    void closeAsked() { closeRequested = true; }
    // The size a configure gives the window (full screen, maximized, tiled); 0 x 0
    // when the window keeps its own.
    void sizeAsked(uint32_t width, uint32_t height) {
        pendingSizedWidth = width;
        pendingSizedHeight = height;
    }
    void frameAnswered();
    void entered(wl_output* output) { enteredOutput = output; }
    void left(wl_output* output);

private:
    // A free shared-memory buffer of that size, made anew where needed; null when both are
    // with the compositor, or (with `error`, and `noMemory` set) none can be made.
    FrameBuffer* bufferFor(uint32_t width, uint32_t height, std::string& error, bool* noMemory = nullptr);
    // A buffer that shows a frame of `width` x `height` all of `colour`
    // (0xFFRRGGBB) in the window; null as bufferFor.
    FrameBuffer* uniformBuffer(uint32_t colour, uint32_t width, uint32_t height, std::string& error, bool* noMemory);
    // A single pixel of `colour`, the one that holds it already where there is one; null when every one is busy.
    FrameBuffer* singlePixelBuffer(uint32_t colour);
    // Commits `buffer` now, or holds it for the compositor's next answer.
    void submit(FrameBuffer& buffer);
    // The size of the buffers: the one a configure gave, else the window's.
    uint32_t targetWidth() const { return sizedWidth != 0 ? sizedWidth : w; }
    uint32_t targetHeight() const { return sizedHeight != 0 ? sizedHeight : h; }
    static void compose(FrameBuffer& buffer, const uint32_t* from, uint32_t fromStride, uint32_t fromRows,
                        uint32_t width, uint32_t height);

    Connection& connection;
    wl_surface* wlSurface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    wl_callback* frameCallback = nullptr;
    wl_output* enteredOutput = nullptr;
    FrameBuffer buffers[2];
    // Single pixels: the one shown, and those the compositor has not let go yet.
    FrameBuffer pixelBuffers[3];
    wp_viewport* viewport = nullptr;                        // made for the first buffer laid over the window
    int32_t destinationWidth = -1, destinationHeight = -1;  // the viewport's, -1 when unset
    bool sourceInside = false;                              // the viewport takes a laid buffer's inner square
    uint32_t w = 0, h = 0;
    bool visible = false;
    bool everConfigured = false;
    bool hasContent = false;  // a buffer is attached
    FrameBuffer* lastShown = nullptr;
    uint32_t frameWidth = 0, frameHeight = 0;  // of the last frame shown
    uint32_t sizedWidth = 0, sizedHeight = 0;  // while a configure gives the window a size
    uint32_t pendingSizedWidth = 0, pendingSizedHeight = 0;
    FrameBuffer* held = nullptr;  // filled, not yet committed
    bool awaitingConfigure = false;
    bool closeRequested = false;
    uint64_t doneCount = 0;
    bool askPresented = false;
    struct wp_presentation_feedback* feedback = nullptr;  // the last commit's, until answered
    uint64_t asked = 0, answeredAsked = 0;                // commits that asked; the last answered of them
    int64_t shownAtNs = -1;
    uint64_t shownRefreshNs = 0;
};

}  // namespace velmar::host::wayland
