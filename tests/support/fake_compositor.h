// A compositor of the tests' own on one end of a socket pair, speaking the wire
// protocol itself: it offers the globals the Wayland host binds, answers syncs,
// configures a toplevel at its first commit, answers frame callbacks when told
// to, keeps what was committed readable (laid out by a viewport, single pixels
// included), and writes down every request. For the
// Wayland host's tests and its fuzzer; it also sends whatever it is given.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmar::test {

class FakeCompositor {
public:
    struct Options {
        bool seat = true;
        bool activation = false;
        bool decorations = true;
        int32_t outputWidth = 1280, outputHeight = 1024, refreshMhz = 60000;
        int32_t outputScale = 1;  // wl_output.scale
        // Where not 0, wp_viewporter and wp_fractional_scale_manager_v1 are
        // offered, and this preferred scale (in 120ths) is said for every surface.
        uint32_t fractionalScale = 0;
        bool viewporter = false;   // wp_viewporter alone
        bool singlePixel = false;  // wp_single_pixel_buffer_manager_v1
        // A buffer is released when another replaces it (as a compositor that
        // reads it while it shows does), not at once at its commit.
        bool holdBuffers = false;
        // What a toplevel's first configure says: a size and states (xdg_toplevel's numbers).
        int32_t configureWidth = 0, configureHeight = 0;
        std::vector<uint32_t> configureStates;
        bool answerFrames = true;
        // wp_presentation, its times on this clock; each commit's feedback is
        // answered with the frames: `presented` gives the words of its event
        // (seconds high and low, nanoseconds, refresh in nanoseconds), or, when
        // empty, the moment and the output's refresh.
        bool presentation = false;
        uint32_t presentationClock = 1;  // CLOCK_MONOTONIC
        std::function<std::vector<uint32_t>()> presented;
        // A toplevel of this title is dismissed at its first frame: by Return
        // typed into it (with a seat), else by the compositor's close.
        std::string dismissTitled;
        bool dismissByKey = false;
    };
    // A commit whose viewport takes from outside its buffer is written down as
    // "a source outside the buffer" (a compositor's protocol error).
    // What a surface shows: its last committed buffer's size and pixels (one
    // for a single pixel), and the size it is laid over (a viewport's
    // destination, else the buffer's own).
    struct Shown {
        int32_t width = 0, height = 0;
        std::vector<uint32_t> pixels;
        int commits = 0;  // commits with a buffer
        bool singlePixel = false;
        int32_t surfaceWidth = 0, surfaceHeight = 0;
        // The pixel seen at (x, y) of the surface, the nearest of the buffer's.
        uint32_t seen(int32_t x, int32_t y) const {
            const int64_t bx = int64_t{x} * width / surfaceWidth, by = int64_t{y} * height / surfaceHeight;
            return pixels.at(size_t(by) * size_t(width) + size_t(bx));
        }
    };

    explicit FakeCompositor(Options options);
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    // The client's end of the socket pair (the caller then owns it), or -1.
    int clientEnd() const { return client; }

    // Every request so far, one a line, "interface.request" with its arguments
    // where they matter ("xdg_activation_v1.activate(TOKEN)"); frame callbacks
    // answered are "-> wl_callback.done".
    std::vector<std::string> requests();
    // Waits up to `limitMs` for `done` to hold over the requests; true when it did.
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& done, int limitMs);
    // What the toplevel titled `title` shows (zero sized when none), and its surface's id (0 when none).
    Shown shown(const std::string& title);
    uint32_t surfaceOf(const std::string& title);

    void setAnswerFrames(bool answer);
    // Configures every toplevel anew with this size and these states.
    void configureAll(int32_t width, int32_t height, const std::vector<uint32_t>& states);

    // For the tests and the fuzzer: objects by interface (the latest made, 0 when
    // none), raw bytes, and events built from words (putString and putArray make
    // theirs), with a descriptor where one goes (sent, not kept).
    uint32_t latest(const std::string& interface);
    // The name the first global of `interface` is offered under (0 when none).
    uint32_t globalName(const std::string& interface);
    void sendBytes(const std::vector<uint8_t>& bytes);
    void sendEvent(uint32_t object, uint16_t opcode, const std::vector<uint32_t>& words, int fd = -1);
    static void putString(std::vector<uint32_t>& words, const std::string& text);
    static void putArray(std::vector<uint32_t>& words, const std::vector<uint32_t>& items);
    // The sizes of the shared-memory pools made so far, in bytes, in order.
    std::vector<int32_t> poolSizes();
    // Bytes written to the client so far: the fuzzer bounds what it sends.
    size_t bytesSent();

private:
    struct Global {
        std::string interface;
        uint32_t version = 1;
    };
    struct Object {
        std::string interface;
        uint32_t version = 1;
        // wl_shm_pool and wl_buffer: the pool's descriptor and size; a buffer's layout.
        int fd = -1;
        int32_t size = 0;
        int32_t offset = 0, width = 0, height = 0, stride = 0;
        // wl_buffer: a single pixel's colour (0xFFRRGGBB); with the compositor (committed, not released).
        bool singlePixel = false, busy = false;
        uint32_t colour = 0;
        // wl_surface: the buffer attached (pending until its commit), frame callbacks asked,
        // its viewport's destination (pending until the commit; -1 unset).
        uint32_t attached = 0, pendingBuffer = 0;
        bool attachPending = false;
        int32_t destinationWidth = -1, destinationHeight = -1, pendingWidth = -1, pendingHeight = -1;
        double sourceRight = -1, sourceBottom = -1;  // the viewport's source's far edges, -1 unset
        std::vector<uint32_t> frames;
        std::vector<uint32_t> feedbacks;  // wp_presentation_feedback, answered with the frames
        uint32_t role = 0;                // the xdg_surface of a wl_surface
        bool configured = false, entered = false;
        Shown shown;
        // xdg_surface: its wl_surface and toplevel; xdg_toplevel: its xdg_surface and title.
        uint32_t surface = 0, toplevel = 0, xdgSurface = 0;
        std::string title;
    };

    void run();
    bool readSome();
    void handle(uint32_t id, uint16_t opcode, const uint32_t* args, size_t words);
    void send(uint32_t object, uint16_t opcode, const std::vector<uint32_t>& words, int fd = -1);
    void destroyed(uint32_t id);
    void configure(uint32_t toplevel, int32_t width, int32_t height, const std::vector<uint32_t>& states);
    void commit(uint32_t surface);
    void answerFramesOf(Object& surface);
    void dismissAtFirstFrame(uint32_t surface, uint32_t toplevel);
    const Object* toplevelTitled(const std::string& title) const;

    Options options;
    int server = -1, client = -1;
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    bool peerGone = false;
    std::vector<uint8_t> incoming;
    std::vector<int> fds;
    std::map<uint32_t, Object> objects;
    std::map<uint32_t, Global> globals;  // by name
    std::vector<std::string> log;
    std::vector<int32_t> pools;
    uint32_t serial = 1;
    size_t sent = 0;
};

}  // namespace velmar::test
