// The box's modal loop: drawn into a shared-memory buffer at its output's
// scale (again when it moves to an output of another scale), then events until
// something dismisses it. Keys and clicks meant for other surfaces while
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

namespace velmar::host::wayland {
namespace {

bool dismisses(uint32_t linuxCode) {
    return linuxCode == KEY_ENTER || linuxCode == KEY_KPENTER || linuxCode == KEY_ESC || linuxCode == KEY_SPACE;
}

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
    box.show(Connection::nowNs() + shared::limits::boxStepNs, false);
    // Its layout (and so its size, and where a click lands) stays in logical
    // pixels; its pixels are drawn at the scale of the output it shows on: the
    // one it entered last, before that its owner's, else display 0's. A
    // compositor older than buffer scales stretches it.
    const bool scalable = connection.compositorVersion() >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION;
    auto outputScale = [&] {
        wl_output* on = box.output() != nullptr ? box.output() : owner != nullptr ? owner->output() : nullptr;
        return scalable ? connection.outputs().scaleOf(on) : 1;
    };
    int32_t drawnScale = 0;  // none drawn yet
    int32_t surfaceScale = 1;
    bool bufferAwaited = false;  // both buffers are with the compositor
    bool dismissed = false;
    bool closed = false;
    std::vector<KeyInput> keys;
    std::vector<Click> clicks;
    while (!dismissed && stop == 0 && !connection.lost()) {
        const int32_t scale = outputScale();
        bufferAwaited = false;
        if (scale != drawnScale && box.configured()) {
            const shared::MessageBoxLayout drawn = face.scaledLayout(scale);
            if (ShmBuffer* buffer =
                    box.freeBuffer(error, static_cast<uint32_t>(drawn.width), static_cast<uint32_t>(drawn.height))) {
                face.draw(buffer->pixels(), scale);
                if (scale != surfaceScale) {
                    wl_surface_set_buffer_scale(box.surface(), scale);  // taken with the commit
                    surfaceScale = scale;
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
            return closed || stop != 0 || (!bufferAwaited && drawnScale != 0 && outputScale() != drawnScale);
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
