// The fake compositor's wire protocol: messages are a header (object id, then
// size << 16 | opcode) and 32-bit words; strings and arrays carry their length
// and are padded to words; descriptors travel beside the bytes (SCM_RIGHTS).
#include "support/fake_compositor.h"

#include "support/descriptor_messages.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace velmar::test {
namespace {

// The requests' names, by interface and opcode, as the protocols list them.
const std::map<std::string, std::vector<const char*>>& requestNames() {
    // An opcode is the index into its interface's list, so the order has to match the protocol:
    // wl_surface opcode 6 is "commit", and a name put in the middle would rename the ones after
    // it.
    static const std::map<std::string, std::vector<const char*>> names = {
        {"wl_display", {"sync", "get_registry"}},
        {"wl_registry", {"bind"}},
        {"wl_compositor", {"create_surface", "create_region"}},
        {"wl_shm", {"create_pool", "release"}},
        {"wl_shm_pool", {"create_buffer", "destroy", "resize"}},
        {"wl_buffer", {"destroy"}},
        {"wl_surface",
         {"destroy", "attach", "damage", "frame", "set_opaque_region", "set_input_region", "commit",
          "set_buffer_transform", "set_buffer_scale", "damage_buffer", "offset"}},
        {"wl_region", {"destroy", "add", "subtract"}},
        {"xdg_wm_base", {"destroy", "create_positioner", "get_xdg_surface", "pong"}},
        {"xdg_surface", {"destroy", "get_toplevel", "get_popup", "set_window_geometry", "ack_configure"}},
        {"xdg_toplevel",
         {"destroy", "set_parent", "set_title", "set_app_id", "show_window_menu", "move", "resize", "set_max_size",
          "set_min_size", "set_maximized", "unset_maximized", "set_fullscreen", "unset_fullscreen", "set_minimized"}},
        {"zxdg_decoration_manager_v1", {"destroy", "get_toplevel_decoration"}},
        {"zxdg_toplevel_decoration_v1", {"destroy", "set_mode", "unset_mode"}},
        {"xdg_activation_v1", {"destroy", "get_activation_token", "activate"}},
        {"wl_seat", {"get_pointer", "get_keyboard", "get_touch", "release"}},
        {"wl_pointer", {"set_cursor", "release"}},
        {"wl_keyboard", {"release"}},
        {"wl_output", {"release"}},
        {"wp_viewporter", {"destroy", "get_viewport"}},
        {"wp_viewport", {"destroy", "set_source", "set_destination"}},
        {"wp_fractional_scale_manager_v1", {"destroy", "get_fractional_scale"}},
        {"wp_fractional_scale_v1", {"destroy"}},
        {"wp_single_pixel_buffer_manager_v1", {"destroy", "create_u32_rgba_buffer"}},
        {"wp_presentation", {"destroy", "feedback"}},
        {"wp_presentation_feedback", {}},
    };
    return names;
}

// Reads a request's arguments within its words; past the end every read is 0.
struct Arguments {
    // The next unread word; the reads move it towards end, which lies one past the last word.
    const uint32_t* at;
    const uint32_t* end;
    uint32_t word() { return at < end ? *at++ : 0; }
    int32_t integer() { return static_cast<int32_t>(word()); }
    std::string text() {
        const uint32_t length = word();
        // The length counts the closing NUL, and the bytes fill whole words: "seat0" has length 6
        // and takes (6 + 3) / 4 = 2 words. Widening first keeps a length near 2^32 from wrapping
        // to a small count.
        const size_t words = (size_t{length} + 3) / 4;
        // A zero length, or one that reaches past the request, gives an empty string and uses up
        // the remaining words, so later reads of this request give 0.
        if (length == 0 || words > static_cast<size_t>(end - at)) {
            at = end;
            return {};
        }
        std::string out(reinterpret_cast<const char*>(at), length - 1);
        at += words;
        return out;
    }
};

}  // namespace

// Builds the advertised globals for the chosen options and starts the serving thread. Without a
// socket pair it stops early, with no globals and no thread, which is why the destructor tests for
// both a descriptor and a joinable thread.
FakeCompositor::FakeCompositor(Options chosen) : options(std::move(chosen)) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return;
    }
    server = pair[0];
    client = pair[1];
    // By the protocol the display is object 1 and exists without a request that creates it; the
    // client's first requests go to it.
    objects[1].interface = "wl_display";
    // Names are given in order of insertion, so they depend on the options: wl_output is 4 without
    // decorations and activation, 6 with both. Look them up with globalName, where 0 means none.
    uint32_t name = 1;
    globals[name++] = {"wl_compositor", 4};
    globals[name++] = {"wl_shm", 1};
    globals[name++] = {"xdg_wm_base", 2};
    if (options.decorations) {
        globals[name++] = {"zxdg_decoration_manager_v1", 1};
    }
    if (options.activation) {
        globals[name++] = {"xdg_activation_v1", 1};
    }
    globals[name++] = {"wl_output", 3};
    // A client needs a viewport to give a fractionally scaled buffer its logical size, so the
    // fractional scale brings wp_viewporter with it even where that option is off.
    if (options.fractionalScale != 0 || options.viewporter) {
        globals[name++] = {"wp_viewporter", 1};
    }
    if (options.fractionalScale != 0) {
        globals[name++] = {"wp_fractional_scale_manager_v1", 1};
    }
    if (options.singlePixel) {
        globals[name++] = {"wp_single_pixel_buffer_manager_v1", 1};
    }
    if (options.presentation) {
        globals[name++] = {"wp_presentation", 1};
    }
    if (options.seat) {
        globals[name++] = {"wl_seat", 5};
    }
    // Started last: the thread reads the globals and the display object, which were filled in
    // without the lock.
    thread = std::thread([this] { run(); });
}

// Order matters here: stopping is set before the thread is woken, and the thread is joined before
// any descriptor is closed, so it can't poll or read a number that is already closed. After the
// join no lock is needed.
FakeCompositor::~FakeCompositor() {
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    // Wakes the thread where it waits on the condition because the client has gone; the shutdown
    // below serves the case where it sits in poll.
    changed.notify_all();
    if (server >= 0) {
        shutdown(server, SHUT_RDWR);  // wakes the thread's poll
    }
    if (thread.joinable()) {
        thread.join();
    }
    // Pools and buffers hold separate descriptors, since create_buffer duplicates the pool's, so
    // closing one per object closes none twice.
    for (auto& [id, object] : objects) {
        if (object.fd >= 0) {
            close(object.fd);
        }
    }
    // Descriptors that arrived but that no create_pool request has claimed.
    for (int fd : fds) {
        close(fd);
    }
    if (server >= 0) {
        close(server);
    }
}

// The thread's loop. The lock is let go before poll, so the tests' calls aren't held up while the
// socket is quiet.
void FakeCompositor::run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock);
            if (stopping) {
                return;
            }
            // A closed connection makes poll return at once, so the loop would spin. It waits on
            // the condition instead, and the thread stays until the destructor sets stopping.
            if (peerGone) {
                changed.wait_for(hold, std::chrono::milliseconds(20));
                continue;
            }
        }
        pollfd socket{server, POLLIN, 0};
        if (poll(&socket, 1, 20) > 0 && !readSome()) {
            std::lock_guard<std::mutex> hold(lock);
            peerGone = true;
        }
    }
}

// Takes one read from the socket and handles the requests that are complete. False means the
// client hung up (0) or the read failed (negative). The stream may cut a request anywhere, so the
// remainder stays in incoming for the next call.
bool FakeCompositor::readSome() {
    uint8_t bytes[4096];
    const ssize_t got = receiveWithDescriptors(server, bytes, sizeof bytes, fds);
    if (got <= 0) {
        return false;
    }
    incoming.insert(incoming.end(), bytes, bytes + got);
    std::lock_guard<std::mutex> hold(lock);
    while (incoming.size() >= 8) {
        uint32_t header[2];
        std::memcpy(header, incoming.data(), sizeof header);
        // The size in the upper half counts the 8 header bytes too: 12 is a request with one
        // argument word.
        const size_t size = header[1] >> 16;
        // A size below the header's, such as 0, would take nothing off incoming and loop for ever.
        // With the length wrong the next request's start is unknown, so everything buffered is
        // dropped.
        if (size < 8 || size % 4 != 0) {
            log.push_back("a malformed request");
            incoming.clear();
            break;
        }
        if (incoming.size() < size) {
            break;
        }
        // Copied into words, because the bytes in incoming carry no type or promised alignment. A
        // bare header of 8 bytes has no arguments, and there is nothing to copy.
        std::vector<uint32_t> args((size - 8) / 4);
        if (size > 8) {
            std::memcpy(args.data(), incoming.data() + 8, size - 8);
        }
        handle(header[0], static_cast<uint16_t>(header[1] & 0xffff), args.data(), args.size());
        incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(size));
    }
    // Once per read, after its requests are in the log, so waitFor tests its condition against the
    // whole batch.
    changed.notify_all();
    return true;
}

// Writes one event; takes no lock itself, since handle and the public methods call it with the
// lock held. An event of one word is 8 + 4 = 12 bytes, so opcode 1 gives the second header word
// 0x000c0001. The descriptor stays the caller's to close.
void FakeCompositor::send(uint32_t object, uint16_t opcode, const std::vector<uint32_t>& words, int fd) {
    std::vector<uint32_t> message{object, static_cast<uint32_t>((8 + 4 * words.size()) << 16 | opcode)};
    message.insert(message.end(), words.begin(), words.end());
    // Never blocking: a client that reads no more (its connection broken) holds nothing up.
    const ssize_t wrote = sendWithDescriptors(server, message.data(), message.size() * 4,
                                              fd >= 0 ? std::vector<int>{fd} : std::vector<int>{}, MSG_DONTWAIT);
    // Counts what the socket accepted: a failed write adds nothing, a short one adds its part.
    sent += wrote > 0 ? static_cast<size_t>(wrote) : 0;
}

// Appends the length with its NUL, then the bytes in zero-filled words: "Fake" becomes the length
// 5 and two words, the second holding just the NUL and padding.
void FakeCompositor::putString(std::vector<uint32_t>& words, const std::string& text) {
    const size_t length = text.size() + 1;
    words.push_back(static_cast<uint32_t>(length));
    std::vector<uint32_t> padded((length + 3) / 4, 0);
    std::memcpy(padded.data(), text.c_str(), length);
    words.insert(words.end(), padded.begin(), padded.end());
}

void FakeCompositor::putArray(std::vector<uint32_t>& words, const std::vector<uint32_t>& items) {
    // An array's length is in bytes, not items: {2} becomes the words 4, 2, and an empty array the
    // single word 0.
    words.push_back(static_cast<uint32_t>(items.size() * 4));
    words.insert(words.end(), items.begin(), items.end());
}

// Ends an object: closes its descriptor, clears what refers to it, erases it and tells the client.
// Iterators and references to the object are invalid afterwards.
void FakeCompositor::destroyed(uint32_t id) {
    auto it = objects.find(id);
    if (it == objects.end()) {
        return;
    }
    if (it->second.fd >= 0) {
        close(it->second.fd);
    }
    if (it->second.interface == "wl_surface") {
        if (auto buffer = objects.find(it->second.attached); buffer != objects.end()) {
            buffer->second.busy = false;  // shown no more
        }
    }
    // Its links go with it: a later object may take the same id.
    if (auto parent = objects.find(it->second.xdgSurface); parent != objects.end()) {
        parent->second.toplevel = 0;
    }
    // A wp_viewport keeps its wl_surface in the same field, so the interface is tested: destroying
    // a viewport must not take the window's role from the surface.
    if (auto surface = objects.find(it->second.surface);
        surface != objects.end() && it->second.interface == "xdg_surface") {
        surface->second.role = 0;
    }
    objects.erase(it);
    send(1, 1, {id});  // wl_display.delete_id: the client may use the id again
}

// Carries out one request and logs it as "interface.request", with some arguments in brackets for
// the tests to match. Runs on the thread with the lock held. An unknown object is logged and
// otherwise ignored.
void FakeCompositor::handle(uint32_t id, uint16_t opcode, const uint32_t* words, size_t count) {
    auto found = objects.find(id);
    if (found == objects.end()) {
        log.push_back("a request on unknown object " + std::to_string(id));
        return;
    }
    // A copy, since the branches below may replace or erase the object it comes from.
    const std::string interface = found->second.interface;
    const auto names = requestNames().find(interface);
    // An opcode outside the table is still logged, by number: opcode 3 on a wl_region reads
    // "wl_region.request 3".
    const std::string request = names != requestNames().end() && opcode < names->second.size()
                                    ? names->second[opcode]
                                    : "request " + std::to_string(opcode);
    std::string entry = interface + "." + request;
    Arguments a{words, words + count};
    // Enters a new object under the id the client chose. Starting from an empty Object keeps links
    // and flags of an earlier holder of that id from showing through.
    auto make = [&](uint32_t newId, const std::string& kind, uint32_t version) -> Object& {
        Object& made = objects[newId];
        made = Object{};
        made.interface = kind;
        made.version = version;
        return made;
    };
    const uint32_t version = found->second.version;
    if (interface == "wl_display" && request == "sync") {
        // The callback is answered on the spot and so isn't entered in objects. Requests are
        // handled in order, so its done event tells the client that the earlier ones have been
        // dealt with.
        const uint32_t callback = a.word();
        send(callback, 0, {serial++});
        send(1, 1, {callback});
    } else if (interface == "wl_display" && request == "get_registry") {
        const uint32_t registry = a.word();
        make(registry, "wl_registry", 1);
        for (const auto& [name, global] : globals) {
            std::vector<uint32_t> event{name};
            putString(event, global.interface);
            event.push_back(global.version);
            send(registry, 0, event);
        }
    } else if (interface == "wl_registry" && request == "bind") {
        // Read to step past it: the object's kind comes from the interface text that follows. A
        // bind carries interface and version before the new id because the registry's request
        // doesn't fix a type.
        const uint32_t name = a.word();
        const std::string kind = a.text();
        const uint32_t bound = a.word();
        const uint32_t newId = a.word();
        entry += "(" + kind + "," + std::to_string(bound) + ")";
        make(newId, kind, bound);
        if (kind == "wl_shm") {
            send(newId, 0, {0});  // argb8888
            send(newId, 0, {1});  // xrgb8888
        } else if (kind == "wl_output") {
            // Position 0,0, a size of 340 by 270 mm and an unknown subpixel layout; after make and
            // model comes the transform, 0 for none.
            std::vector<uint32_t> geometry{0, 0, 340, 270, 0};
            putString(geometry, "Fake");
            putString(geometry, "Output");
            geometry.push_back(0);
            send(newId, 0, geometry);
            // The flags 3 mark the mode as both current and preferred.
            send(newId, 1,
                 {3, static_cast<uint32_t>(options.outputWidth), static_cast<uint32_t>(options.outputHeight),
                  static_cast<uint32_t>(options.refreshMhz)});
            // Scale and done exist from version 2 on. Done goes last although its opcode is lower,
            // since it tells the client that the output's properties are complete.
            if (bound >= 2) {
                send(newId, 3, {static_cast<uint32_t>(options.outputScale)});
                send(newId, 2, {});
            }
        } else if (kind == "wp_presentation") {
            send(newId, 0, {options.presentationClock});  // clock_id
        } else if (kind == "wl_seat") {
            send(newId, 0, {3});  // pointer and keyboard
            if (bound >= 2) {
                std::vector<uint32_t> named;
                putString(named, "seat0");
                send(newId, 1, named);
            }
        }
        (void)name;
    } else if (interface == "wl_compositor") {
        make(a.word(), request == "create_surface" ? "wl_surface" : "wl_region", version);
    } else if (interface == "wl_shm" && request == "create_pool") {
        Object& pool = make(a.word(), "wl_shm_pool", 1);
        // Descriptors queue up in the order they were sent, and create_pool is the one request
        // here that takes any, so the front one belongs to this pool.
        if (!fds.empty()) {
            pool.fd = fds.front();
            fds.erase(fds.begin());
        }
        pool.size = a.integer();
        // A record of the sizes at creation for poolSizes; a later resize or destroy doesn't
        // change it.
        pools.push_back(pool.size);
    } else if (interface == "wl_shm_pool" && request == "create_buffer") {
        const uint32_t newId = a.word();
        // Copied before make writes to objects, so the pool's values don't depend on what that
        // does to the entry.
        const Object pool = found->second;
        Object& buffer = make(newId, "wl_buffer", 1);
        // The buffer gets its own descriptor because a client may destroy the pool while its
        // buffers are still in use, and destroyed closes the pool's.
        buffer.fd = pool.fd >= 0 ? dup(pool.fd) : -1;
        buffer.size = pool.size;
        buffer.offset = a.integer();
        buffer.width = a.integer();
        buffer.height = a.integer();
        buffer.stride = a.integer();
    } else if (interface == "wl_shm_pool" && request == "resize") {
        // Counts for buffers created from now on; those already made keep the size they copied.
        found->second.size = a.integer();
    } else if (interface == "wl_surface" && request == "attach") {
        found->second.pendingBuffer = a.word();
        // The flag tells a commit after attaching nothing (id 0, which unmaps) from a commit
        // without an attach, which keeps the current buffer.
        found->second.attachPending = true;
    } else if (interface == "wl_surface" && request == "frame") {
        const uint32_t callback = a.word();
        make(callback, "wl_callback", 1);
        // Kept until answerFramesOf runs for this surface, at a commit or when setAnswerFrames
        // turns answering on.
        objects[id].frames.push_back(callback);
    } else if (interface == "wp_presentation" && request == "feedback") {
        const uint32_t surface = a.word();
        const uint32_t feedback = a.word();
        make(feedback, "wp_presentation_feedback", 1);
        if (auto it = objects.find(surface); it != objects.end()) {
            it->second.feedbacks.push_back(feedback);
        }
    } else if (interface == "wp_viewporter" && request == "get_viewport") {
        const uint32_t newId = a.word();
        make(newId, "wp_viewport", 1).surface = a.word();
    } else if (interface == "wp_viewport" && request == "set_destination") {
        const int32_t w = a.integer();
        const int32_t h = a.integer();
        entry += "(" + std::to_string(w) + "," + std::to_string(h) + ")";
        if (auto surface = objects.find(found->second.surface); surface != objects.end()) {
            // Pending until the next commit. The client unsets the destination with -1, -1, which
            // commit's test for sizes above 0 then treats as no destination.
            surface->second.pendingWidth = w;
            surface->second.pendingHeight = h;
        }
    } else if (interface == "wp_viewport" && request == "set_source") {
        int32_t fixed[4];
        // The values are 24.8 fixed point: 640 is 640 / 256 = 2.5, and to_string logs it as
        // "2.500000".
        for (int32_t& value : fixed) {
            value = a.integer();
        }
        entry += "(" + std::to_string(fixed[0] / 256.0) + "," + std::to_string(fixed[1] / 256.0) + "," +
                 std::to_string(fixed[2] / 256.0) + "," + std::to_string(fixed[3] / 256.0) + ")";
        if (auto surface = objects.find(found->second.surface); surface != objects.end()) {
            // The protocol unsets the source with -1.0 in each value, which is -256 here. An edge
            // of -1 can't lie beyond a buffer, so commit's check then stays quiet.
            const bool unset = fixed[2] == -256;
            // With x = 128 (0.5) and width = 25472 (99.5) the right edge is 25600 / 256 = 100,
            // which just fits a buffer 100 pixels wide.
            surface->second.sourceRight = unset ? -1 : (fixed[0] + fixed[2]) / 256.0;
            surface->second.sourceBottom = unset ? -1 : (fixed[1] + fixed[3]) / 256.0;
        }
    } else if (interface == "wp_single_pixel_buffer_manager_v1" && request == "create_u32_rgba_buffer") {
        Object& buffer = make(a.word(), "wl_buffer", 1);
        buffer.singlePixel = true;
        buffer.width = buffer.height = 1;
        uint32_t channels[4];
        for (uint32_t& c : channels) {
            c = a.word();
        }
        // Premultiplied fractions of 2^32 - 1, to 8 bits.
        buffer.colour = 0xff000000 | (channels[0] >> 24) << 16 | (channels[1] >> 24) << 8 | channels[2] >> 24;
        char said[64];
        std::snprintf(said, sizeof said, "(%08x,%08x,%08x,%08x)", channels[0], channels[1], channels[2], channels[3]);
        entry += said;
    } else if (interface == "wp_fractional_scale_manager_v1" && request == "get_fractional_scale") {
        const uint32_t newId = a.word();
        make(newId, "wp_fractional_scale_v1", 1);
        // The protocol counts this in 120ths: 180 means a scale of 1.5.
        send(newId, 0, {options.fractionalScale});  // preferred_scale
    } else if (interface == "wl_surface" && request == "set_buffer_scale") {
        entry += "(" + std::to_string(a.integer()) + ")";
    } else if (interface == "wl_surface" && request == "commit") {
        commit(id);
    } else if (interface == "xdg_wm_base" && request == "get_xdg_surface") {
        const uint32_t newId = a.word();
        const uint32_t surface = a.word();
        // Links the window's three objects both ways: wl_surface.role and xdg_surface.toplevel
        // lead down to the toplevel, xdgSurface and surface lead back up. Commits follow the first
        // pair, searches by title the second.
        make(newId, "xdg_surface", version).surface = surface;
        // Tested first because indexing with an unknown id would add an empty object.
        if (objects.count(surface) != 0) {
            objects[surface].role = newId;
        }
    } else if (interface == "xdg_surface" && request == "get_toplevel") {
        const uint32_t newId = a.word();
        make(newId, "xdg_toplevel", version).xdgSurface = id;
        objects[id].toplevel = newId;
    } else if (interface == "xdg_surface" && request == "ack_configure") {
        entry += "(" + std::to_string(a.word()) + ")";
    } else if (interface == "xdg_toplevel" && (request == "set_title" || request == "set_app_id")) {
        const std::string text = a.text();
        if (request == "set_title") {
            found->second.title = text;
        }
        entry += "(" + text + ")";
    } else if (interface == "xdg_toplevel" && (request == "set_min_size" || request == "set_max_size")) {
        // Read into a variable of its own: within one expression the order of the two reads
        // wouldn't be fixed, and width and height could change places.
        const int32_t w = a.integer();
        entry += "(" + std::to_string(w) + "," + std::to_string(a.integer()) + ")";
    } else if (interface == "xdg_toplevel" && request == "set_parent") {
        const uint32_t parent = a.word();
        // Logs the parent's title rather than its id, which tests can't foresee; no parent or an
        // unknown one gives "()".
        entry += "(" + (objects.count(parent) != 0 ? objects[parent].title : std::string()) + ")";
    } else if (interface == "xdg_toplevel" && request == "set_fullscreen") {
        // State 2 is fullscreen in xdg_toplevel's list, and the size offered is the output's.
        configure(id, options.outputWidth, options.outputHeight, {2});
    } else if (interface == "xdg_toplevel" && request == "unset_fullscreen") {
        // A size of 0 by 0 leaves the choice to the client, so it can return to its former size.
        configure(id, 0, 0, {});
    } else if (interface == "zxdg_decoration_manager_v1" && request == "get_toplevel_decoration") {
        make(a.word(), "zxdg_toplevel_decoration_v1", 1);
    } else if (interface == "zxdg_toplevel_decoration_v1" && request == "set_mode") {
        const uint32_t mode = a.word();
        entry += "(" + std::to_string(mode) + ")";
        // Whatever mode the client asks for is granted.
        send(id, 0, {mode});
    } else if (interface == "xdg_activation_v1" && request == "activate") {
        const std::string token = a.text();
        const uint32_t surface = a.word();
        std::string title;
        // Goes from the surface over its xdg_surface to the toplevel, testing each step, so a
        // surface without a window logs an empty title.
        if (objects.count(surface) != 0 && objects.count(objects[surface].role) != 0) {
            const uint32_t toplevel = objects[objects[surface].role].toplevel;
            title = objects.count(toplevel) != 0 ? objects[toplevel].title : "";
        }
        entry += "(" + token + "," + title + ")";
    } else if (interface == "wl_seat" && (request == "get_pointer" || request == "get_keyboard")) {
        const uint32_t newId = a.word();
        make(newId, request == "get_pointer" ? "wl_pointer" : "wl_keyboard", version);
        // The event exists from version 4 on: 25 repeats a second after a delay of 600 ms.
        if (request == "get_keyboard" && version >= 4) {
            send(newId, 5, {25, 600});  // repeat_info
        }
    } else if (interface == "wl_pointer" && request == "set_cursor") {
        // Skips the serial. The word logged next is the cursor's surface, where 0 hides the
        // pointer.
        a.word();
        entry += "(" + std::to_string(a.word()) + ")";
    } else if (interface == "wl_buffer" && request == "destroy") {
        if (found->second.busy) {
            entry += "(busy)";  // its contents were still shown
        }
        // From here found is invalid; what follows uses just the finished entry.
        destroyed(id);
    } else if (interface == "wl_shm_pool" || interface == "wl_buffer" || interface == "wl_region" ||
               interface == "xdg_toplevel" || interface == "xdg_surface" || interface == "wl_surface" ||
               interface == "zxdg_toplevel_decoration_v1" || interface == "zxdg_decoration_manager_v1" ||
               interface == "xdg_activation_v1" || interface == "xdg_wm_base" || interface == "wl_seat" ||
               interface == "wl_pointer" || interface == "wl_keyboard" || interface == "wl_output" ||
               interface.rfind("wp_", 0) == 0) {
        // Requests without an effect in this compositor, such as wl_surface.damage or
        // xdg_surface.set_window_geometry, also end up here and are merely logged.
        if (request == "destroy" || request == "release") {
            destroyed(id);
        }
    }
    // Logged after its effects, so the "-> wl_callback.done" that a commit causes stands before
    // that "wl_surface.commit" in the log.
    log.push_back(entry);
}

// Offers a window a size and states. The toplevel's event goes first, because the xdg_surface's
// event closes the sequence and carries the serial the client acknowledges. A toplevel without its
// xdg_surface gets nothing.
void FakeCompositor::configure(uint32_t toplevel, int32_t width, int32_t height, const std::vector<uint32_t>& states) {
    auto it = objects.find(toplevel);
    if (it == objects.end() || objects.count(it->second.xdgSurface) == 0) {
        return;
    }
    std::vector<uint32_t> event{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    putArray(event, states);
    send(toplevel, 0, event);
    send(it->second.xdgSurface, 0, {serial++});
}

// Makes the surface's pending state current, then in this order: releases a replaced buffer, sends
// a first configure, copies the picture, and answers frames. It copies from the attached buffer
// even when this commit brought no new one.
void FakeCompositor::commit(uint32_t id) {
    Object& surface = objects[id];
    surface.destinationWidth = surface.pendingWidth;
    surface.destinationHeight = surface.pendingHeight;
    if (surface.attachPending) {
        surface.attachPending = false;
        // Needed just when buffers are held: otherwise the release was sent at the commit that
        // copied the buffer. Attaching the same buffer again isn't a replacement, so it stays
        // busy.
        if (auto previous = objects.find(surface.attached);
            options.holdBuffers && previous != objects.end() && surface.attached != surface.pendingBuffer) {
            previous->second.busy = false;
            send(surface.attached, 0, {});  // wl_buffer.release: replaced
        }
        surface.attached = surface.pendingBuffer;
        if (surface.attached == 0) {
            surface.configured = false;  // unmapped: the next commit is configured anew
            surface.shown = Shown{};
        }
    }
    auto role = objects.find(surface.role);
    // A window's first commit, usually made without a buffer, is answered with the configure that
    // the client has to wait for before it may draw.
    if (role != objects.end() && role->second.toplevel != 0 && !surface.configured) {
        surface.configured = true;
        configure(role->second.toplevel, options.configureWidth, options.configureHeight, options.configureStates);
    }
    auto buffer = objects.find(surface.attached);
    if (buffer != objects.end() && buffer->second.interface == "wl_buffer") {
        Object& b = buffer->second;
        // In 64 bits, as stride times height can exceed 32. For 640 by 480 with a stride of 2560
        // and offset 0 the end is 1228800, which has to lie within the pool's size.
        const int64_t end = int64_t{b.offset} + int64_t{b.stride} * b.height;
        if (b.singlePixel) {
            surface.shown.width = surface.shown.height = 1;
            surface.shown.pixels = {b.colour};
        } else if (b.fd >= 0 && b.width > 0 && b.height > 0 && b.width <= 16384 && b.stride >= 4 * b.width &&
                   b.offset >= 0 && end <= b.size) {
            // Mapped from the pool's start, because mmap wants a page-aligned offset and a buffer
            // may begin anywhere. If mapping fails, the earlier picture stays.
            void* mapped = mmap(nullptr, static_cast<size_t>(b.size), PROT_READ, MAP_SHARED, b.fd, 0);
            if (mapped != MAP_FAILED) {
                surface.shown.width = b.width;
                surface.shown.height = b.height;
                surface.shown.pixels.resize(size_t(b.width) * b.height);
                // Row by row, since the stride may be wider than the pixels: at width 100 and
                // stride 448, 400 bytes are kept and 48 skipped. The copy has no gaps between
                // rows.
                for (int32_t y = 0; y < b.height; ++y) {
                    std::memcpy(surface.shown.pixels.data() + size_t(y) * b.width,
                                static_cast<const uint8_t*>(mapped) + b.offset + size_t(y) * b.stride,
                                size_t(b.width) * 4);
                }
                munmap(mapped, static_cast<size_t>(b.size));
            }
        }
        // Counts commits with a buffer attached, whether or not its pixels could be read.
        // Unmapping resets it, so a window shown again has a first frame again.
        ++surface.shown.commits;
        if (surface.sourceRight > b.width || surface.sourceBottom > b.height) {
            log.push_back("a source outside the buffer");
        }
        surface.shown.singlePixel = b.singlePixel;
        // The viewport's destination wins over the buffer's size: 150 by 150 pixels with a
        // destination of 100 by 100 are laid out as 100 by 100. The buffer scale doesn't enter
        // into it.
        const bool laid = surface.destinationWidth > 0 && surface.destinationHeight > 0;
        surface.shown.surfaceWidth = laid ? surface.destinationWidth : surface.shown.width;
        surface.shown.surfaceHeight = laid ? surface.destinationHeight : surface.shown.height;
        if (options.holdBuffers) {
            // Stays so until the buffer is replaced or its surface is unmapped or destroyed;
            // destroying it before that is logged as "(busy)".
            b.busy = true;
        } else {
            send(surface.attached, 0, {});  // wl_buffer.release: copied, as a compositor that copies does
        }
        if (surface.shown.commits == 1 && role != objects.end()) {
            dismissAtFirstFrame(id, role->second.toplevel);
        }
        // Tells the surface once which output it is on. If the client has bound none yet, the flag
        // stays unset and the next commit with a buffer tries again.
        if (!surface.entered) {
            for (const auto& [output, object] : objects) {
                if (object.interface == "wl_output") {
                    surface.entered = true;
                    send(id, 0, {output});
                    break;
                }
            }
        }
    }
    // While answering is off, the callbacks and feedbacks pile up on the surface.
    if (options.answerFrames) {
        answerFramesOf(surface);
    }
}

// Closes the window with the title in dismissTitled once its first picture is there, so a box that
// waits for the user can end in a test. Uses Enter if asked for and a keyboard is bound, otherwise
// the toplevel's close event.
void FakeCompositor::dismissAtFirstFrame(uint32_t surface, uint32_t toplevel) {
    auto it = objects.find(toplevel);
    if (options.dismissTitled.empty() || it == objects.end() || it->second.title != options.dismissTitled) {
        return;
    }
    uint32_t keyboard = 0;
    for (const auto& [id, object] : objects) {
        keyboard = object.interface == "wl_keyboard" ? id : keyboard;
    }
    if (options.dismissByKey && keyboard != 0) {
        // The keyboard has to enter the surface first, as a key event names no surface and goes to
        // the one with the focus. The empty array says that no keys are held down.
        std::vector<uint32_t> enter{serial++, surface};
        putArray(enter, {});
        send(keyboard, 1, enter);
        send(keyboard, 3, {serial++, 0, 28, 1});  // KEY_ENTER, pressed
    } else {
        send(toplevel, 1, {});
    }
}

// Answers what waits on the surface, presentation feedbacks before frame callbacks. The lists are
// swapped out first, so an entry is answered once and later requests start a new list.
void FakeCompositor::answerFramesOf(Object& surface) {
    std::vector<uint32_t> feedbacks;
    feedbacks.swap(surface.feedbacks);
    for (uint32_t feedback : feedbacks) {
        if (objects.count(feedback) == 0) {
            continue;
        }
        std::vector<uint32_t> words;
        // A test can supply the time and refresh words itself; otherwise they come from the clock
        // announced at bind.
        if (options.presented) {
            words = options.presented();
        } else {
            timespec now{};
            clock_gettime(static_cast<clockid_t>(options.presentationClock), &now);
            const auto seconds = static_cast<uint64_t>(now.tv_sec);
            // The seconds are split into high and low words, and the refresh becomes a period in
            // nanoseconds: 60000 mHz gives 1000000000000 / 60000 = 16666666. The lower bound of 1
            // avoids dividing by 0.
            words = {static_cast<uint32_t>(seconds >> 32), static_cast<uint32_t>(seconds),
                     static_cast<uint32_t>(now.tv_nsec),
                     static_cast<uint32_t>(1000000000000 / std::max(options.refreshMhz, 1))};
        }
        // Cut or filled with zeros to four words, so that with the three below the event has the
        // seven the protocol expects, whatever the test returned.
        words.resize(4);
        words.insert(words.end(), {0, 0, 0});  // no sequence, no flags
        send(feedback, 1, words);
        log.push_back("-> wp_presentation_feedback.presented");
        // Both kinds of object end with their one event, so they are erased here and their ids
        // given back without a request from the client.
        objects.erase(feedback);
        send(1, 1, {feedback});
    }
    std::vector<uint32_t> callbacks;
    callbacks.swap(surface.frames);
    for (uint32_t callback : callbacks) {
        if (objects.count(callback) != 0) {
            // The value sent is the running serial counter, not a clock reading.
            send(callback, 0, {serial++});
            log.push_back("-> wl_callback.done");
            objects.erase(callback);
            send(1, 1, {callback});
        }
    }
}

// A copy, so the caller can go through it while the thread adds to the log.
std::vector<std::string> FakeCompositor::requests() {
    std::lock_guard<std::mutex> hold(lock);
    return log;
}

// Tests the condition at once and again after later reads; false means it still didn't hold at the
// time limit. It runs with the lock held, so it must not call this object's locking methods, such
// as requests or shown, which would deadlock.
bool FakeCompositor::waitFor(const std::function<bool(const std::vector<std::string>&)>& done, int limitMs) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::milliseconds(limitMs), [&] { return done(log); });
}

// Takes no lock: the caller must hold it, and may use the pointer just as long, since the thread
// can erase the object afterwards.
const FakeCompositor::Object* FakeCompositor::toplevelTitled(const std::string& title) const {
    for (const auto& [id, object] : objects) {
        if (object.interface == "xdg_toplevel" && object.title == title) {
            return &object;
        }
    }
    return nullptr;
}

FakeCompositor::Shown FakeCompositor::shown(const std::string& title) {
    std::lock_guard<std::mutex> hold(lock);
    // The same walk as in surfaceOf, which can't be called here because it would take the lock a
    // second time.
    const uint32_t surface = [&] {
        const Object* toplevel = toplevelTitled(title);
        auto xdg = toplevel != nullptr ? objects.find(toplevel->xdgSurface) : objects.end();
        return xdg != objects.end() ? xdg->second.surface : 0u;
    }();
    auto it = objects.find(surface);
    // Without such a window the result is an empty Shown, the same as for one that has no picture
    // yet.
    return it != objects.end() ? it->second.shown : Shown{};
}

// Gives 0, which is no valid object id, when no toplevel has the title or its xdg_surface is gone.
uint32_t FakeCompositor::surfaceOf(const std::string& title) {
    std::lock_guard<std::mutex> hold(lock);
    const Object* toplevel = toplevelTitled(title);
    auto xdg = toplevel != nullptr ? objects.find(toplevel->xdgSurface) : objects.end();
    return xdg != objects.end() ? xdg->second.surface : 0;
}

// Turning answers on also settles what piled up while they were off; otherwise a client waiting
// for its callback might not commit again, and nothing would answer it.
void FakeCompositor::setAnswerFrames(bool answer) {
    std::lock_guard<std::mutex> hold(lock);
    options.answerFrames = answer;
    if (answer) {
        for (auto& [id, object] : objects) {
            if (object.interface == "wl_surface") {
                answerFramesOf(object);
            }
        }
    }
}

// Sends the same size and states to the toplevels that exist now, as if the user had resized or
// changed them.
void FakeCompositor::configureAll(int32_t width, int32_t height, const std::vector<uint32_t>& states) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<uint32_t> toplevels;
    for (const auto& [id, object] : objects) {
        if (object.interface == "xdg_toplevel") {
            toplevels.push_back(id);
        }
    }
    for (uint32_t id : toplevels) {
        configure(id, width, height, states);
    }
}

// Gives the last match in the order of objects, or 0 without one. Clients use freed ids again, so
// that need not be the object created last.
uint32_t FakeCompositor::latest(const std::string& interface) {
    std::lock_guard<std::mutex> hold(lock);
    uint32_t id = 0;
    for (const auto& [objectId, object] : objects) {
        if (object.interface == interface) {
            id = objectId;
        }
    }
    return id;
}

uint32_t FakeCompositor::globalName(const std::string& interface) {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& [name, global] : globals) {
        if (global.interface == interface) {
            return name;
        }
    }
    // Names start at 1, so 0 clearly says that the options left this global out.
    return 0;
}

// Sends the bytes as they are, without building a header, so a test can send broken or cut-off
// events. The lock keeps them from landing among events the thread is sending.
void FakeCompositor::sendBytes(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> hold(lock);
    const ssize_t wrote = ::send(server, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    sent += wrote > 0 ? static_cast<size_t>(wrote) : 0;
}

// The tests' way to send, which takes the lock that the thread's own sends already hold.
void FakeCompositor::sendEvent(uint32_t object, uint16_t opcode, const std::vector<uint32_t>& words, int fd) {
    std::lock_guard<std::mutex> hold(lock);
    send(object, opcode, words, fd);
}

std::vector<int32_t> FakeCompositor::poolSizes() {
    std::lock_guard<std::mutex> hold(lock);
    return pools;
}

// Comparing two readings shows whether the socket still takes events: the count stands still once
// a client that reads no more has let it fill up.
size_t FakeCompositor::bytesSent() {
    std::lock_guard<std::mutex> hold(lock);
    return sent;
}

}  // namespace velmar::test
