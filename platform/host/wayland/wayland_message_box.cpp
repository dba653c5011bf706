// The box's modal loop: drawn into a shared-memory buffer at its scale (again
// when the scale changes), then events until something dismisses it. The scale
// is the compositor's preferred one for the box where it offers fractional
// scales and a viewporter, else its output's, through the buffer scale. Keys and clicks meant for other surfaces while
// it is up are dropped, as a modal box takes them.
#include "host/wayland/wayland_message_box.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>
#include <vector>

#include "host/shared/limits.h"
#include "host/shared/message_box_face.h"
#include "host/wayland/wayland_connection.h"
#include "host/wayland/wayland_outputs.h"
#include "host/wayland/wayland_seat.h"
#include "host/wayland/wayland_toplevel.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

namespace velmar::host::wayland {
namespace {

bool dismisses(uint32_t linuxCode) {
    return linuxCode == KEY_ENTER || linuxCode == KEY_KPENTER || linuxCode == KEY_ESC || linuxCode == KEY_SPACE;
}

// Where the compositor offers fractional scales: its preferred scale for the
// box, in 120ths, and the viewport that lays the box's buffer (drawn at that
// scale) over its logical size. Let go of before the box's surface.
struct FractionalScale {
    Connection& connection;
    wp_fractional_scale_v1* scale = nullptr;
    wp_viewport* viewport = nullptr;
    uint32_t preferred = 0;  // none said yet

    ~FractionalScale() {
        const bool connected = !connection.lost();
        dropProxy(scale, wp_fractional_scale_v1_destroy, connected);
        dropProxy(viewport, wp_viewport_destroy, connected);
    }
};

const wp_fractional_scale_v1_listener fractionalListener = {
    [](void* data, wp_fractional_scale_v1*, uint32_t scale) { static_cast<FractionalScale*>(data)->preferred = scale; },
};

}  // namespace

bool showMessageBox(Connection& connection, const Toplevel* owner, const std::string& caption, const std::string& text,
                    const volatile std::sig_atomic_t& stop, std::string& error) {
    if (connection.lost()) {
        error = "Wayland: " + connection.lostReason();
        return false;
    }
    if (owner != nullptr && owner->shown()) {
        // A compositor places a box over its parent only once the parent is
        // placed (mutter 43 puts one made earlier in the output's corner): its
        // first frame is painted, or a shown window's first show limit passes.
        connection.dispatchUntil(Connection::nowNs() + shared::limits::firstShowNs,
                                 [&] { return owner->framesDone() > 0 || !owner->shown() || stop != 0; });
    }
    shared::SoftwareBoxFace face;
    // The box asks for no decorations of the compositor's: it shows its caption itself.
    face.open(caption, text, true);
    const shared::MessageBoxLayout& l = face.layout();
    Toplevel box(connection);
    if (!box.create(caption, "Velmar", static_cast<uint32_t>(l.width), static_cast<uint32_t>(l.height), owner, error)) {
        return false;
    }
    FractionalScale fractional{connection};
    if (connection.fractionalScale() != nullptr) {
        fractional.scale =
            wp_fractional_scale_manager_v1_get_fractional_scale(connection.fractionalScale(), box.surface());
        wp_fractional_scale_v1_add_listener(fractional.scale, &fractionalListener, &fractional);
        fractional.viewport = wp_viewporter_get_viewport(connection.viewporter(), box.surface());
        wp_viewport_set_destination(fractional.viewport, l.width, l.height);
    }
    box.show(Connection::nowNs() + shared::limits::boxStepNs, false);
    // Its layout (and so its size, and where a click lands) stays in logical
    // pixels; its pixels are drawn at the compositor's preferred scale, or at
    // the scale of the output it shows on: the one it entered last, before
    // that its owner's, else display 0's. A compositor older than buffer scales
    // stretches it.
    const bool scalable = connection.compositorVersion() >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION;
    auto wantedScale = [&]() -> double {
        wl_output* on = box.output() != nullptr ? box.output() : owner != nullptr ? owner->output() : nullptr;
        if (fractional.scale != nullptr && fractional.preferred != 0) {
            return std::clamp<uint32_t>(fractional.preferred, 120, 960) / 120.0;  // 1 to 8
        }
        return fractional.scale != nullptr || scalable ? connection.outputs().scaleOf(on) : 1;
    };
    double drawnScale = 0;  // none drawn yet
    int32_t surfaceScale = 1;
    bool bufferAwaited = false;  // both buffers are with the compositor
    bool dismissed = false;
    bool closed = false;
    std::vector<KeyInput> keys;
    std::vector<Click> clicks;
    while (!dismissed && stop == 0 && !connection.lost()) {
        const double scale = wantedScale();
        bufferAwaited = false;
        if (scale != drawnScale && box.configured()) {
            const shared::MessageBoxLayout drawn = face.scaledLayout(scale);
            if (FrameBuffer* buffer =
                    box.freeBuffer(error, static_cast<uint32_t>(drawn.width), static_cast<uint32_t>(drawn.height))) {
                face.draw(buffer->pixels(), scale);
                // With a viewport the buffer's scale stays 1: the viewport lays it out.
                const int32_t bufferScale = fractional.scale != nullptr ? 1 : static_cast<int32_t>(scale);
                if (bufferScale != surfaceScale) {
                    wl_surface_set_buffer_scale(box.surface(), bufferScale);  // taken with the commit
                    surfaceScale = bufferScale;
                }
                box.commit(*buffer);
                drawnScale = scale;
            } else if (drawnScale == 0) {
                return false;  // no memory for its pixels
            } else {
                bufferAwaited = true;  // drawn anew at the next step
            }
        }
        connection.dispatchUntil(Connection::nowNs() + shared::limits::boxStepNs, [&] {
            closed = closed || box.takeCloseRequest();
            return closed || stop != 0 || (!bufferAwaited && drawnScale != 0 && wantedScale() != drawnScale);
        });
        keys.clear();
        clicks.clear();
        connection.seat().takeKeys(Connection::nowNs(), keys);
        connection.seat().takeClicks(clicks);
        dismissed = std::any_of(keys.begin(), keys.end(),
                                [&](const KeyInput& k) {
                                    return k.surface == box.surface() && k.down && !k.repeat && dismisses(k.linuxCode);
                                }) ||
                    std::any_of(clicks.begin(), clicks.end(), [&](const Click& c) {
                        return c.surface == box.surface() && shared::onButton(l, c.x, c.y);
                    });
        dismissed = dismissed || closed;
    }
    return true;
}

}  // namespace velmar::host::wayland
