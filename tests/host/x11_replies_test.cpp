// The X11 host against a fake X server (tests/support/fake_x_server) whose RandR
// or XKEYBOARD reply counts more in a list than its length holds: each list the
// host reads is left unread, or read only as far as the reply goes, and the host
// goes on with what it knows (the screen as one display, evdev's keycodes); an
// error in place of such a reply is the host's own to take. And the keyboard's
// detectable repeat, as the host asks the server for it.
// Under the sanitizers a read past a reply's end is a failure of its own.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/x11/x11_host.h"
#include "support/fake_x_server.h"

namespace {

using namespace velmar::host;

struct ReplyCase {
    const char* name;
    const char* overcount;
    size_t modes;       // the primary display's
    bool rateKnown;     // its current mode's rate
    bool escapeByName;  // the key at keycode 200 taken as Escape, as its name says
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class KeySink final : public EventSink {
public:
    void keyDown(const KeyEvent& event) override {
        pressed.push_back(event.virtualKey);
        repeats += event.repeat;
    }
    void keyUp(const KeyEvent&) override { ++released; }
    void closeRequested(WindowId) override {}
    void windowDestroyed(WindowId) override {}
    void terminationRequested() override {}
    std::vector<uint32_t> pressed;
    int repeats = 0;
    int released = 0;
};

class X11FakeServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::signal(SIGPIPE, SIG_IGN);
        int number = 0;
        listener = velmar::testing::listenOnFreeDisplay(30000 + getpid() % 9000, number);
        ASSERT_GE(listener, 0);
        setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
        setenv("XAUTHORITY", "/dev/null", 1);
    }
    static void TearDownTestSuite() { close(listener); }

    // Serves connections with `shape` until the test ends.
    void serve(const velmar::testing::SetupShape& shape) {
        ASSERT_EQ(pipe(stop), 0);
        server = std::thread([this, shape] {
            velmar::testing::Choices none(nullptr, 0);
            for (;;) {
                pollfd waiting[2] = {{listener, POLLIN, 0}, {stop[0], POLLIN, 0}};
                if (poll(waiting, 2, -1) <= 0 || (waiting[1].revents & POLLIN) != 0) {
                    return;
                }
                const int connection = accept(listener, nullptr, nullptr);
                if (connection >= 0) {
                    serving = connection;
                    velmar::testing::FakeXServer(shape, none).serve(connection);
                    serving = -1;
                    close(connection);
                }
            }
        });
    }
    void TearDown() override { stopServing(); }
    void stopServing() {
        if (int connection = serving.load(); connection >= 0) {
            shutdown(connection, SHUT_RDWR);
        }
        if (server.joinable()) {
            char byte = 1;
            EXPECT_EQ(write(stop[1], &byte, 1), 1);
            server.join();
        }
        close(stop[0]);
        close(stop[1]);
        stop[0] = stop[1] = -1;
    }

    static int listener;
    int stop[2] = {-1, -1};
    std::atomic<int> serving{-1};
    std::thread server;
};

int X11FakeServer::listener = -1;

// A window of `host`'s shown, and the keys the server presses once it is mapped,
// pumped until the last is let go (5 s at most).
KeySink keysOnceShown(x11::X11Host& host, int releases) {
    KeySink sink;
    WindowRequest request;
    request.title = request.className = "Velmar";
    request.width = 64;
    request.height = 48;
    WindowId id = 0;
    EXPECT_TRUE(host.createWindow(request, id)) << host.lastError();
    host.showWindow(id, true);
    for (int pump = 0; id != 0 && pump < 5000 && sink.released < releases; ++pump) {
        host.pumpEvents(sink);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    host.destroyWindow(id);
    return sink;
}

class X11Replies : public X11FakeServer, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(X11Replies, ListsAreReadWithinTheirReply) {
    const ReplyCase& c = GetParam();
    velmar::testing::SetupShape shape;
    shape.escapeAt = 200;
    shape.overcount = c.overcount;
    serve(shape);
    {
        x11::X11Host host;
        ASSERT_TRUE(host.start()) << host.lastError();
        const std::vector<Display> displays = host.displays();
        ASSERT_EQ(displays.size(), 1u);
        EXPECT_EQ(displays[0].current.width, 1280u);
        EXPECT_EQ(displays[0].current.height, 1024u);
        EXPECT_EQ(displays[0].modes.size(), c.modes);
        EXPECT_EQ(displays[0].current.refreshNumerator != 0, c.rateKnown);

        const KeySink sink = keysOnceShown(host, 1);  // the key at 200 pressed and let go
        ASSERT_EQ(sink.pressed.size(), 1u);
        EXPECT_EQ(sink.pressed[0] == 0x1B, c.escapeByName) << "virtual key " << sink.pressed[0];
    }
}

INSTANTIATE_TEST_SUITE_P(CountsPastTheLength, X11Replies,
                         ::testing::Values(ReplyCase{"AsSent", "", 2, true, true},
                                           // The resources unread: no CRTC is known, nor any mode.
                                           ReplyCase{"ResourcesModes", "resources-modes", 1, false, true},
                                           // The output's state unread: its CRTC found by place, its modes not known.
                                           ReplyCase{"OutputModes", "output-modes", 1, true, true},
                                           // The CRTC's state unread: the output's CRTC is not known.
                                           ReplyCase{"CrtcOutputs", "crtc-outputs", 1, false, true},
                                           // The one monitor sent is read, the one counted past it is not.
                                           ReplyCase{"Monitors", "monitors", 2, true, true},
                                           // No monitor read whole: the screen is the one display.
                                           ReplyCase{"MonitorOutputs", "monitor-outputs", 1, false, true},
                                           // The key names unread: keycodes are evdev's.
                                           ReplyCase{"KeyNames", "key-names", 2, true, false}),
                         [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// The host asks for detectable repeat, so a release and a press at the same time
// are two presses, not a repeat.
TEST_F(X11FakeServer, APressAtTheTimeOfAReleaseIsNoRepeat) {
    velmar::testing::SetupShape shape;
    shape.escapeAt = 200;
    shape.pressedTwice = true;
    serve(shape);
    x11::X11Host host;
    ASSERT_TRUE(host.start()) << host.lastError();
    const KeySink sink = keysOnceShown(host, 2);
    EXPECT_EQ(sink.pressed.size(), 2u);
    EXPECT_EQ(sink.repeats, 0);
    EXPECT_EQ(sink.released, 2);
}

// An error in place of a reply the host awaits of RandR or XKEYBOARD is the host's
// own to take: it says nothing of it, and goes on with what it knows.
TEST_F(X11FakeServer, AnErrorInPlaceOfAnExtensionsReplyIsTakenQuietly) {
    for (const char* request : {"RANDR:0", "RANDR:25", "RANDR:42", "RANDR:9", "RANDR:20", "RANDR:21", "XKEYBOARD:0",
                                "XKEYBOARD:21", "XKEYBOARD:17"}) {
        SCOPED_TRACE(request);
        velmar::testing::SetupShape shape;
        shape.errorFor = request;
        serve(shape);
        ::testing::internal::CaptureStderr();
        {
            x11::X11Host host;
            EXPECT_TRUE(host.start()) << host.lastError();
            EXPECT_EQ(host.displays().size(), 1u);
            DisplayMode small;
            small.width = 1024;
            small.height = 768;
            host.setDisplayMode(small);  // refused where RandR's answers are not known
            host.restoreDisplayMode();
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        stopServing();
    }
}

}  // namespace
