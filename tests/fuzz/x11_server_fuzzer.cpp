// Hostile X servers for the X11 host: a fake X server (tests/support/fake_x_server)
// on the other end of the host's own connection, driven by the fuzzer's input to
// send set-ups, replies, errors and events, valid and invalid, through a whole run
// of the real host code: start, displays and adapter, a window made with its cursor
// hidden, shown and focused, input pumped, frames of one colour and of many
// presented, a mode switch twice and its restore, full screen and back, the window
// destroyed, the host ended. Nothing may crash, leak or hang.
//
// An input is: byte 0, the set-up's shape (bit 0: no visual for the root, bit 1: a
// colour-mapped screen of depth 8, bit 2: TrueColor of depth 16, bit 3: no RANDR,
// bit 4: no XKEYBOARD, bit 5: a screen of no pixels, bit 6: two screens); then the
// server's choices, a byte or a few for each set-up, request and event (see
// FakeXServer::serve).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/x11/x11_host.h"
#include "support/fake_x_server.h"

namespace {

using namespace velmar::host;

int listener = -1;
unsigned long long runs = 0, messagesSent = 0;

void report() { std::fprintf(stderr, "fuzz: X server: %llu streams, %llu messages in all\n", runs, messagesSent); }

class CountingSink final : public EventSink {
public:
    void keyDown(const KeyEvent&) override { ++reports; }
    void keyUp(const KeyEvent&) override { ++reports; }
    void closeRequested(WindowId) override { ++reports; }
    void windowDestroyed(WindowId) override { ++reports; }
    void terminationRequested() override { ++reports; }
    unsigned reports = 0;
};

velmar::testing::SetupShape shapeOf(uint8_t bits) {
    velmar::testing::SetupShape shape;
    shape.rootVisualListed = (bits & 1) == 0;
    if ((bits & 2) != 0) {
        shape.rootDepth = shape.visualDepth = 8;
        shape.visualClass = 3;  // PseudoColor
        shape.redMask = shape.greenMask = shape.blueMask = 0;
    } else if ((bits & 4) != 0) {
        shape.rootDepth = shape.visualDepth = 16;
        shape.redMask = 0xF800, shape.greenMask = 0x7E0, shape.blueMask = 0x1F;
    }
    shape.randr = (bits & 8) == 0;
    shape.xkb = (bits & 16) == 0;
    if ((bits & 32) != 0) {
        shape.width = shape.height = 0;
    }
    shape.screens = (bits & 64) != 0 ? 2 : 1;
    return shape;
}

// The host's whole run against the server.
void run() {
    x11::X11Host host;
    if (!host.start()) {
        return;
    }
    host.displays();
    host.adapter();
    WindowRequest request;
    request.title = request.className = "Velmar";
    request.x = request.y = 8;
    request.width = 64;
    request.height = 48;
    WindowId id = 0;
    if (!host.createWindow(request, id)) {
        return;
    }
    host.setCursorVisible(false);
    host.showWindow(id, true);
    host.raiseAndFocus(id);
    CountingSink sink;
    // A colour a row: a colour-mapped screen takes a colour cell for each change.
    std::vector<uint8_t> pixels(64 * 48 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i / (64 * 4) * 5 + i % 4 * 60);
    }
    for (int pass = 0; pass < 6; ++pass) {
        host.pumpEvents(sink);
        Frame frame;
        frame.width = 64;
        frame.height = 48;
        frame.pitch = 64 * 4;
        frame.uniform = pass % 2 == 0;
        frame.uniformRgba = 0xFF808080u + static_cast<uint32_t>(pass);
        frame.pixels = frame.uniform ? nullptr : pixels.data();
        host.present(id, frame, 0);
        if (pass == 2) {
            std::vector<Display> displays = host.displays();
            if (!displays.empty()) {
                for (const DisplayMode& mode : displays.front().modes) {
                    host.setDisplayMode(mode);
                }
            }
            host.restoreDisplayMode();
        }
        if (pass == 3) {
            host.setWindowFullscreen(id, true);
        }
        if (pass == 4) {
            host.setWindowFullscreen(id, false);
            host.setCursorVisible(true);
        }
    }
    host.destroyWindow(id);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int number = 0;
    listener = velmar::testing::listenOnFreeDisplay(40000 + getpid() % 9000, number);
    if (listener < 0) {
        std::perror("x11_server_fuzzer: no display socket");
        std::exit(1);
    }
    setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
    setenv("XAUTHORITY", "/dev/null", 1);
    std::signal(SIGPIPE, SIG_IGN);  // as the program's process set-up does: a write to a gone server fails
    std::atexit(report);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const velmar::testing::SetupShape shape = shapeOf(size > 0 ? data[0] : 0);
    velmar::testing::Choices choices(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
    velmar::testing::FakeXServer server(shape, choices);
    int stop[2] = {-1, -1};
    if (pipe(stop) != 0) {
        return 0;
    }
    std::atomic<int> serving{-1};
    // Connections are served one after another (a failed open makes a second, to learn why).
    std::thread serverThread([&] {
        for (;;) {
            pollfd waiting[2] = {{listener, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (poll(waiting, 2, -1) <= 0 || (waiting[1].revents & POLLIN) != 0) {
                return;
            }
            const int connection = accept(listener, nullptr, nullptr);
            if (connection < 0) {
                continue;
            }
            serving = connection;
            server.serve(connection);
            serving = -1;
            close(connection);
        }
    });
    run();
    // A connection the host left open (one given up on) ends here too.
    if (int connection = serving.load(); connection >= 0) {
        shutdown(connection, SHUT_RDWR);
    }
    char byte = 1;
    ssize_t written = write(stop[1], &byte, 1);
    (void)written;
    serverThread.join();
    close(stop[0]);
    close(stop[1]);
    ++runs;
    messagesSent += server.messagesSent();
    return 0;
}
