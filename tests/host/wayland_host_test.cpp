// The Wayland host against the tests' own compositor on a socket pair (no
// display): what it tells the compositor, the sizes it obeys, a compositor that
// stops answering frame callbacks, the error box's mapping and its OK button,
// keys by window, the order objects are destroyed in, the cursor shown again,
// and events no compositor should send.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/shared/message_box_face.h"
#include "host/wayland/wayland_host.h"
#include "support/fake_compositor.h"

namespace {

using velmar::host::EventSink;
using velmar::host::Frame;
using velmar::host::KeyEvent;
using velmar::host::PresentResult;
using velmar::host::WindowId;
using velmar::host::WindowRequest;
using velmar::host::wayland::WaylandHost;
using velmar::test::FakeCompositor;
using Requests = std::vector<std::string>;

// xdg_toplevel's states.
constexpr uint32_t maximized = 1, fullscreen = 2, tiledLeft = 5;
constexpr uint32_t black = 0xff000000, grey = 0xff808080;

struct Recorder : EventSink {
    std::vector<KeyEvent> downs;
    std::vector<WindowId> destroyed;
    void keyDown(const KeyEvent& event) override { downs.push_back(event); }
    void keyUp(const KeyEvent&) override {}
    void closeRequested(WindowId) override {}
    void windowDestroyed(WindowId window) override { destroyed.push_back(window); }
    void terminationRequested() override {}
};

Frame uniform(uint32_t rgba) {
    Frame frame;
    frame.width = 800;
    frame.height = 600;
    frame.uniform = true;
    frame.uniformRgba = rgba;
    return frame;
}

constexpr uint32_t greyRgba = 0xff808080;  // the bytes 0x80, 0x80, 0x80, 0xff

ptrdiff_t indexOf(const Requests& log, const std::string& entry) {
    auto it = std::find(log.begin(), log.end(), entry);
    return it == log.end() ? -1 : it - log.begin();
}

class WaylandHostOnFakeCompositor : public ::testing::Test {
protected:
    void start(const FakeCompositor::Options& options = {}) {
        compositor = std::make_unique<FakeCompositor>(options);
        host = std::make_unique<WaylandHost>(stop);
        ASSERT_TRUE(host->startOn(compositor->clientEnd())) << host->lastError();
    }
    WindowId open(const std::string& title = "Velmar") {
        WindowRequest request;
        request.title = title;
        request.className = "Velmar";
        request.width = 800;
        request.height = 600;
        WindowId id = 0;
        EXPECT_TRUE(host->createWindow(request, id)) << host->lastError();
        host->showWindow(id, true);
        return id;
    }
    // Return typed into the toplevel titled `title`.
    void pressReturnOn(const std::string& title) {
        const uint32_t keyboard = compositor->latest("wl_keyboard");
        std::vector<uint32_t> enter{1, compositor->surfaceOf(title)};
        FakeCompositor::putArray(enter, {});
        compositor->sendEvent(keyboard, 1, enter);
        compositor->sendEvent(keyboard, 3, {2, 100, KEY_ENTER, 1});
    }
    // Pumps until `done` holds, for at most a few seconds; true when it did.
    bool pumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 400; ++i) {
            host->pumpEvents(sink);
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    volatile std::sig_atomic_t stop = 0;
    std::unique_ptr<FakeCompositor> compositor;
    std::unique_ptr<WaylandHost> host;
    Recorder sink;
};

// A configure with a size and a state that fixes it (full screen, maximized,
// tiled) is obeyed: the buffer takes that size and the frame sits at its centre
// in black, as full screen lays it. A size with no such state, and a size no
// output has, leave the window at its own.
struct SizeCase {
    const char* name;
    int32_t width, height;
    std::vector<uint32_t> states;
    int32_t expectedWidth, expectedHeight;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class ConfiguredSize : public WaylandHostOnFakeCompositor, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ConfiguredSize, IsObeyedWithTheFrameAtItsCentre) {
    const SizeCase& c = GetParam();
    FakeCompositor::Options options;
    options.configureWidth = c.width;
    options.configureHeight = c.height;
    options.configureStates = c.states;
    start(options);
    const WindowId id = open();
    ASSERT_EQ(host->present(id, uniform(greyRgba), 0), PresentResult::Shown);
    ASSERT_TRUE(pumpUntil([&] {
        return compositor->shown("Velmar").pixels.size() > 0 && compositor->shown("Velmar").pixels.back() != 0 &&
               compositor->shown("Velmar").commits >= 2;
    }));
    const FakeCompositor::Shown shown = compositor->shown("Velmar");
    ASSERT_EQ(shown.width, c.expectedWidth);
    ASSERT_EQ(shown.height, c.expectedHeight);
    const int32_t left = (c.expectedWidth - 800) / 2, top = (c.expectedHeight - 600) / 2;
    auto at = [&](int32_t x, int32_t y) { return shown.pixels[size_t(y) * size_t(shown.width) + size_t(x)]; };
    EXPECT_EQ(at(left, top), grey);
    EXPECT_EQ(at(left + 799, top + 599), grey);
    if (left > 0) {
        EXPECT_EQ(at(left - 1, top), black);
        EXPECT_EQ(at(left + 800, top + 599), black);
    }
    if (top > 0) {
        EXPECT_EQ(at(left, top - 1), black);
        EXPECT_EQ(at(left + 799, top + 600), black);
    }
}

INSTANTIATE_TEST_SUITE_P(Configures, ConfiguredSize,
                         ::testing::Values(SizeCase{"Maximized", 1920, 1080, {maximized}, 1920, 1080},
                                           SizeCase{"FullScreen", 1280, 1024, {fullscreen}, 1280, 1024},
                                           SizeCase{"Tiled", 1004, 1280, {tiledLeft}, 1004, 1280},
                                           SizeCase{"NoFixingState", 1920, 1080, {}, 800, 600},
                                           SizeCase{"ZeroSize", 0, 0, {maximized}, 800, 600},
                                           SizeCase{"NoOutputsSize", 100000, 100000, {maximized}, 800, 600}),
                         [](const auto& info) { return std::string(info.param.name); });

// A uniform frame costs as little as the compositor lets it: one pixel of the
// compositor's where it offers single-pixel buffers (no frame memory at all),
// else a few pixels of shared memory laid over the window by a viewport, else
// one buffer of the window's size; the black first frame never costs a second
// one. Colours change as presented, never a stale one shown, and no buffer is
// destroyed while the compositor still shows it.
struct UniformCase {
    const char* name;
    bool viewporter, singlePixel;
    int32_t bufferSide;  // of the buffer that shows a uniform frame; 0: the window's size
};

void PrintTo(const UniformCase& c, std::ostream* out) { *out << c.name; }

class UniformFrames : public WaylandHostOnFakeCompositor, public ::testing::WithParamInterface<UniformCase> {
protected:
    void startOn(const UniformCase& c, int32_t configureWidth = 0, std::vector<uint32_t> states = {}) {
        FakeCompositor::Options options;
        options.viewporter = c.viewporter;
        options.singlePixel = c.singlePixel;
        options.holdBuffers = true;
        options.configureWidth = configureWidth;
        options.configureHeight = configureWidth * 4 / 5;
        options.configureStates = std::move(states);
        start(options);
    }
    // Waits for the window's commit number `commits` and gives what it shows.
    FakeCompositor::Shown shownAt(int commits) {
        EXPECT_TRUE(pumpUntil([&] { return compositor->shown("Velmar").commits >= commits; })) << commits;
        return compositor->shown("Velmar");
    }
    // Presents `frame` once a buffer is free for it (the compositor's releases read).
    void present(WindowId id, const Frame& frame) {
        ASSERT_TRUE(pumpUntil([&] { return host->present(id, frame, 0) == PresentResult::Shown; }));
    }
    // Buffers destroyed while shown, and sources outside their buffers.
    int busyDestroyed() {
        const Requests log = compositor->requests();
        EXPECT_EQ(indexOf(log, "a source outside the buffer"), -1);
        return static_cast<int>(std::count(log.begin(), log.end(), "wl_buffer.destroy(busy)"));
    }
};

TEST_P(UniformFrames, AreShownInTheFewestPixelsAndFollowEachColour) {
    const UniformCase& c = GetParam();
    startOn(c);
    const WindowId id = open();
    int commits = 1;  // the black first frame
    const struct {
        uint32_t rgba, seen;
    } colours[] = {{0, black},       {greyRgba, grey},           {greyRgba, grey},          {0xff0000ffu, 0xffff0000u},
                   {greyRgba, grey}, {0xff00ff00u, 0xff00ff00u}, {0xffff0000u, 0xff0000ffu}};
    for (const auto& colour : colours) {
        if (&colour != &colours[0]) {
            present(id, uniform(colour.rgba));
            ++commits;
        }
        const FakeCompositor::Shown shown = shownAt(commits);
        ASSERT_EQ(shown.surfaceWidth, 800);
        ASSERT_EQ(shown.surfaceHeight, 600);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{799, 599}, std::pair{400, 300}, std::pair{799, 0}}) {
            EXPECT_EQ(shown.seen(x, y), colour.seen) << "commit " << commits << " at " << x << "," << y;
        }
        EXPECT_EQ(shown.singlePixel, c.singlePixel);
        EXPECT_EQ(shown.width, c.bufferSide != 0 ? c.bufferSide : 800);
    }
    EXPECT_EQ(busyDestroyed(), 0) << "a buffer destroyed while it was shown";
    const std::vector<int32_t> pools = compositor->poolSizes();
    const int32_t largest = pools.empty() ? 0 : *std::max_element(pools.begin(), pools.end());
    const auto full = std::count(pools.begin(), pools.end(), 800 * 600 * 4);
    if (c.singlePixel) {
        EXPECT_TRUE(pools.empty()) << "frame memory with single pixels offered";
    } else if (c.bufferSide != 0) {
        EXPECT_LE(largest, c.bufferSide * c.bufferSide * 4);
    } else {
        EXPECT_LE(full, 2);  // two frames of new colours may both be with the compositor
    }
    // Held at most: the pixel shown and those not yet let go.
    const Requests log = compositor->requests();
    const auto made = std::count_if(log.begin(), log.end(), [](const std::string& e) {
        return e.starts_with("wp_single_pixel_buffer_manager_v1.create_u32_rgba_buffer");
    });
    const auto destroyed = std::count(log.begin(), log.end(), "wl_buffer.destroy");
    EXPECT_LE(made - destroyed, 3);
}

// The black first frame and the first uniform frame take one buffer of the
// window's size at most, wherever there is a viewporter.
// A uniform frame of the colour shown already is committed without attaching its
// single pixel again, which a compositor would let go of and say so every frame;
// a new colour is attached.
TEST_P(UniformFrames, TheSameColourAgainAttachesNoSinglePixelAgain) {
    const UniformCase& c = GetParam();
    startOn(c);
    const WindowId id = open();
    shownAt(1);  // black
    auto attaches = [&] {
        const Requests log = compositor->requests();
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& r) { return r.rfind("wl_surface.attach", 0) == 0; });
    };
    const auto before = attaches();
    for (int i = 0; i < 4; ++i) {
        present(id, uniform(greyRgba));
        shownAt(2 + i);
    }
    present(id, uniform(0xff0000ff));  // red
    EXPECT_EQ(shownAt(6).seen(0, 0), 0xffff0000u);
    EXPECT_EQ(attaches() - before, c.singlePixel ? 2 : 5);
}

TEST_P(UniformFrames, TheBlackFirstFrameTakesNoBufferOfTheWindowsSize) {
    const UniformCase& c = GetParam();
    startOn(c);
    const WindowId id = open();
    present(id, uniform(greyRgba));
    EXPECT_EQ(shownAt(2).seen(0, 0), grey);
    const std::vector<int32_t> pools = compositor->poolSizes();
    EXPECT_LE(std::count(pools.begin(), pools.end(), 800 * 600 * 4), c.viewporter ? (c.bufferSide != 0 ? 0 : 1) : 2);
}

// A frame that is not one colour takes the full path, pixel for pixel, and a
// uniform one after it the fewest pixels again.
TEST_P(UniformFrames, AFrameOfManyColoursIsShownPixelForPixel) {
    const UniformCase& c = GetParam();
    startOn(c);
    const WindowId id = open();
    std::vector<uint8_t> pixels(800 * 600 * 4);
    for (size_t i = 0; i < 800 * 600; ++i) {
        pixels[4 * i] = static_cast<uint8_t>(i % 800);      // R: the column
        pixels[4 * i + 1] = static_cast<uint8_t>(i / 800);  // G: the row
        pixels[4 * i + 3] = 0xff;
    }
    Frame frame;
    frame.width = 800;
    frame.height = 600;
    frame.pitch = 800 * 4;
    frame.pixels = pixels.data();
    present(id, frame);
    FakeCompositor::Shown shown = shownAt(2);
    ASSERT_FALSE(shown.singlePixel);
    ASSERT_EQ(shown.width, 800);
    ASSERT_EQ(shown.surfaceWidth, 800);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{799, 599}, std::pair{123, 45}}) {
        EXPECT_EQ(shown.seen(x, y), 0xff000000u | uint32_t(x % 256) << 16 | uint32_t(y % 256) << 8) << x << "," << y;
    }
    present(id, uniform(greyRgba));
    shown = shownAt(3);
    EXPECT_EQ(shown.seen(799, 599), grey);
    EXPECT_EQ(shown.surfaceWidth, 800);
    EXPECT_EQ(shown.width, c.bufferSide != 0 ? c.bufferSide : 800);
    EXPECT_EQ(busyDestroyed(), 0);
}

// Full screen on an output of another size: a frame of the output's size is
// laid over all of it; a frame of the window's size sits at its centre, framed
// in black, in a buffer of the output's size shown at its own size; so does the
// uniform frame shown when the compositor makes the window full screen.
TEST_P(UniformFrames, FullScreenTheFrameCoversTheOutput) {
    const UniformCase& c = GetParam();
    startOn(c, 1280, {fullscreen});
    const WindowId id = open();
    Frame whole = uniform(greyRgba);
    whole.width = 1280;
    whole.height = 1024;
    present(id, whole);
    FakeCompositor::Shown shown = shownAt(2);
    EXPECT_EQ(shown.surfaceWidth, 1280);
    EXPECT_EQ(shown.surfaceHeight, 1024);
    EXPECT_EQ(shown.seen(1279, 1023), grey);
    // Where there are no single pixels, a buffer of the output's size: the compositor shows it more cheaply.
    // The black first frame took none of its own where there is a viewporter.
    EXPECT_EQ(shown.width, c.singlePixel ? 1 : 1280);
    const std::vector<int32_t> pools = compositor->poolSizes();
    EXPECT_EQ(std::count(pools.begin(), pools.end(), 1280 * 1024 * 4), c.singlePixel ? 0 : c.viewporter ? 1 : 2);
    EXPECT_EQ(busyDestroyed(), 0);
    present(id, uniform(greyRgba));
    shown = shownAt(3);
    EXPECT_EQ(shown.surfaceWidth, 1280);
    EXPECT_EQ(shown.width, 1280);
    EXPECT_EQ(shown.seen(240, 212), grey);
    EXPECT_EQ(shown.seen(239, 212), black);
}

TEST_P(UniformFrames, MadeFullScreenWhileShownTheFrameSitsAtTheCentre) {
    const UniformCase& c = GetParam();
    startOn(c);
    const WindowId id = open();
    present(id, uniform(greyRgba));
    ASSERT_EQ(shownAt(2).seen(0, 0), grey);
    compositor->configureAll(1280, 1024, {fullscreen});
    const FakeCompositor::Shown shown = shownAt(3);
    EXPECT_EQ(shown.surfaceWidth, 1280);
    EXPECT_EQ(shown.surfaceHeight, 1024);
    EXPECT_EQ(shown.seen(240, 212), grey);
    EXPECT_EQ(shown.seen(1039, 811), grey);
    EXPECT_EQ(shown.seen(239, 212), black);
    EXPECT_EQ(shown.seen(1040, 812), black);
    EXPECT_EQ(busyDestroyed(), 0);
}

INSTANTIATE_TEST_SUITE_P(Compositors, UniformFrames,
                         ::testing::Values(UniformCase{"SinglePixel", true, true, 1},
                                           UniformCase{"ViewporterOnly", true, false, 2},
                                           UniformCase{"SharedMemoryOnly", false, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaylandHostOnFakeCompositor, TellsItsFixedSizeBeforeItsFirstCommit) {
    start();
    open();
    const Requests log = compositor->requests();
    const ptrdiff_t commit = indexOf(log, "wl_surface.commit");
    ASSERT_GE(commit, 0);
    for (const char* entry : {"xdg_toplevel.set_min_size(800,600)", "xdg_toplevel.set_max_size(800,600)"}) {
        const ptrdiff_t at = indexOf(log, entry);
        EXPECT_GE(at, 0) << entry;
        EXPECT_LT(at, commit) << entry;
    }
}

// An output's refresh comes in millihertz: 59.94 Hz is kept whole, as the rate
// the display reports and its windows are paced at.
TEST_F(WaylandHostOnFakeCompositor, KeepsAnOutputsRefreshInMillihertz) {
    FakeCompositor::Options options;
    options.refreshMhz = 59940;
    start(options);
    const auto displays = host->displays();
    ASSERT_FALSE(displays.empty());
    const auto& mode = displays.front().current;
    ASSERT_NE(mode.refreshDenominator, 0u);
    EXPECT_EQ(uint64_t{mode.refreshNumerator} * 1000 / mode.refreshDenominator, 59940u)
        << mode.refreshNumerator << "/" << mode.refreshDenominator;
}

// While frame callbacks do not come nothing is committed, however many frames are
// presented (each held for the next answer), and presents go on by the clock.
// When the compositor answers again, the latest frame is the one shown.
TEST_F(WaylandHostOnFakeCompositor, AStalledCompositorIsSentNothingAndThenTheLatestFrame) {
    FakeCompositor::Options options;
    options.answerFrames = false;
    start(options);
    const WindowId id = open();
    // Black, its callback unanswered.
    ASSERT_TRUE(pumpUntil([&] { return compositor->shown("Velmar").commits == 1; }));
    for (uint32_t i = 1; i <= 30; ++i) {
        ASSERT_EQ(host->present(id, uniform(0xff000000 | i), 1), PresentResult::Shown);
        host->pumpEvents(sink);
    }
    auto commits = [](const Requests& log) { return std::count(log.begin(), log.end(), "wl_surface.commit"); };
    const auto before = commits(compositor->requests());
    EXPECT_FALSE(compositor->waitFor([&](const Requests& log) { return commits(log) > before; }, 200));
    EXPECT_EQ(compositor->shown("Velmar").commits, 1) << "frames committed while the compositor answered none";
    compositor->setAnswerFrames(true);
    ASSERT_TRUE(pumpUntil([&] { return compositor->shown("Velmar").commits >= 2; }));
    const FakeCompositor::Shown shown = compositor->shown("Velmar");
    EXPECT_EQ(shown.commits, 2);
    EXPECT_EQ(shown.pixels.at(0), 0xff1e0000u) << "not the latest frame";  // bytes R = 30, G = 0, B = 0
    EXPECT_TRUE(sink.destroyed.empty());
}

// Only a present that waits beyond one refresh asks the compositor when its frame
// was shown: interval 1 costs what it did.
TEST_F(WaylandHostOnFakeCompositor, AsksWhenAFrameWasShownOnlyBeyondOneRefresh) {
    FakeCompositor::Options options;
    options.presentation = true;
    start(options);
    const WindowId id = open();
    ASSERT_TRUE(pumpUntil([&] { return compositor->shown("Velmar").commits == 1; }));
    auto asked = [](const Requests& log) { return std::count(log.begin(), log.end(), "wp_presentation.feedback"); };
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(host->present(id, uniform(greyRgba), 1), PresentResult::Shown);
        host->pumpEvents(sink);
    }
    EXPECT_EQ(asked(compositor->requests()), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(host->present(id, uniform(greyRgba), 2), PresentResult::Shown);
        host->pumpEvents(sink);
    }
    EXPECT_EQ(asked(compositor->requests()), 3);
}

// Beyond one refresh, the wait ends by the compositor's word: a frame shown at a
// stated refresh of 200 ms is followed no sooner than one such refresh later,
// on whichever monotonic clock the compositor tells its times. Words that name no
// time (or one still to come) are survived, the wait bounded by a refresh.
struct PresentedCase {
    const char* name;
    uint32_t clock;
    // The event's words from the moment on that clock; empty: stated as is.
    std::function<std::vector<uint32_t>(uint64_t seconds, uint32_t nanoseconds)> words;
    int64_t leastMs;  // the least the wait at interval 2 takes
};

void PrintTo(const PresentedCase& c, std::ostream* out) { *out << c.name; }

class PresentedWord : public WaylandHostOnFakeCompositor, public ::testing::WithParamInterface<PresentedCase> {};

TEST_P(PresentedWord, SetsTheEndOfTheWait) {
    const PresentedCase& c = GetParam();
    FakeCompositor::Options options;
    options.presentation = true;
    options.presentationClock = c.clock;
    options.presented = [c] {
        timespec now{};
        clock_gettime(static_cast<clockid_t>(c.clock), &now);
        return c.words(static_cast<uint64_t>(now.tv_sec), static_cast<uint32_t>(now.tv_nsec));
    };
    start(options);
    const WindowId id = open();
    ASSERT_TRUE(pumpUntil([&] { return compositor->shown("Velmar").commits == 1; }));
    ASSERT_EQ(host->present(id, uniform(greyRgba), 2), PresentResult::Shown);  // the word of a frame before
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(host->present(id, uniform(greyRgba), 2), PresentResult::Shown);
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_GE(tookMs, c.leastMs);
    host->pumpEvents(sink);
    EXPECT_TRUE(sink.destroyed.empty());
}

constexpr uint32_t fifthOfASecond = 200000000;
std::vector<uint32_t> at(uint64_t seconds, uint32_t nanoseconds, uint32_t refresh) {
    return {static_cast<uint32_t>(seconds >> 32), static_cast<uint32_t>(seconds), nanoseconds, refresh};
}

INSTANTIATE_TEST_SUITE_P(
    Words, PresentedWord,
    ::testing::Values(PresentedCase{"monotonic", CLOCK_MONOTONIC,
                                    [](uint64_t s, uint32_t n) { return at(s, n, fifthOfASecond); }, 200},
                      PresentedCase{"monotonic_raw", CLOCK_MONOTONIC_RAW,
                                    [](uint64_t s, uint32_t n) { return at(s, n, fifthOfASecond); }, 200},
                      PresentedCase{"a_time_far_to_come", CLOCK_MONOTONIC,
                                    [](uint64_t s, uint32_t n) { return at(s + 100000000, n, fifthOfASecond); }, 200},
                      PresentedCase{"no_time_of_any_clock", CLOCK_MONOTONIC,
                                    [](uint64_t, uint32_t) { return at(~uint64_t{0}, 0, fifthOfASecond); }, 0},
                      PresentedCase{"nanoseconds_beyond_a_second", CLOCK_MONOTONIC,
                                    [](uint64_t s, uint32_t) { return at(s, 0xffffffff, fifthOfASecond); }, 0},
                      PresentedCase{"a_clock_that_jumps", CLOCK_REALTIME,
                                    [](uint64_t s, uint32_t n) { return at(s, n, fifthOfASecond); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The box is mapped only once its owner has shown a frame: a compositor places a
// box over a parent that is itself placed.
TEST_F(WaylandHostOnFakeCompositor, TheBoxIsMappedOnceItsOwnerIsPainted) {
    FakeCompositor::Options options;
    options.answerFrames = false;
    start(options);
    const WindowId id = open();
    std::thread helper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        compositor->setAnswerFrames(true);
        if (!compositor->waitFor(
                [&](const Requests& log) { return indexOf(log, "xdg_toplevel.set_title(Error)") >= 0; }, 5000)) {
            stop = 1;
            return;
        }
        // Return on the box, once it shows.
        for (int i = 0; i < 500 && compositor->shown("Error").commits == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const uint32_t keyboard = compositor->latest("wl_keyboard");
        std::vector<uint32_t> enter{1, compositor->surfaceOf("Error")};
        FakeCompositor::putArray(enter, {});
        compositor->sendEvent(keyboard, 1, enter);
        compositor->sendEvent(keyboard, 3, {2, 100, KEY_ENTER, 1});
    });
    host->messageBox(id, "Error", "Could not initialize Direct3D.");
    helper.join();
    EXPECT_EQ(stop, 0);
    const Requests log = compositor->requests();
    const ptrdiff_t painted = indexOf(log, "-> wl_callback.done");
    const ptrdiff_t box = indexOf(log, "xdg_toplevel.set_title(Error)");
    ASSERT_GE(painted, 0);
    ASSERT_GE(box, 0);
    EXPECT_LT(painted, box) << "the box was made before its owner was painted";
    EXPECT_GE(indexOf(log, "xdg_toplevel.set_parent(Velmar)"), 0);
}

// A click on OK dismisses the box; a click beside it does not.
TEST_F(WaylandHostOnFakeCompositor, AClickOnTheBoxsOkDismissesIt) {
    start();
    const WindowId id = open();
    const std::string caption = "Error", text = "Could not initialize Direct3D.";
    std::atomic<bool> beside{false};
    std::thread helper([&] {
        for (int i = 0; i < 500 && compositor->shown(caption).commits == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        velmar::host::shared::SoftwareBoxFace face;
        face.open(caption, text, true);
        const auto& l = face.layout();
        const uint32_t pointer = compositor->latest("wl_pointer");
        const uint32_t surface = compositor->surfaceOf(caption);
        auto click = [&](int x, int y) {
            compositor->sendEvent(pointer, 0, {5, surface, uint32_t(x * 256), uint32_t(y * 256)});  // enter
            compositor->sendEvent(pointer, 3, {6, 100, BTN_LEFT, 1});                               // press
            compositor->sendEvent(pointer, 3, {7, 110, BTN_LEFT, 0});                               // release
        };
        click(l.buttonX - 2, l.buttonY + l.buttonHeight / 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        beside = stop == 0 && compositor->shown(caption).commits > 0;
        click(l.buttonX + l.buttonWidth / 2, l.buttonY + l.buttonHeight / 2);
        // Not dismissed within seconds: the test ends it.
        for (int i = 0;
             i < 500 && !compositor->requests().empty() && indexOf(compositor->requests(), "xdg_toplevel.destroy") < 0;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (indexOf(compositor->requests(), "xdg_toplevel.destroy") < 0) {
            stop = 1;
        }
    });
    host->messageBox(id, caption, text);
    helper.join();
    EXPECT_TRUE(beside);
    EXPECT_EQ(stop, 0) << "the click on OK did not dismiss the box";
}

// The box is drawn at its scale: its output's, told with set_buffer_scale, or
// the compositor's preferred fractional one, laid over the box's logical size
// by a viewport. Its buffer is its logical size times the scale, and its text
// is rendered at that size (not a box drawn at 1 and stretched, whose pixels
// come in uniform blocks). A scale past any output's is bounded.
struct ScaleCase {
    const char* name;
    int32_t outputScale;
    uint32_t fractionalScale;  // 120ths; 0: not offered
    double drawn;
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

class BoxScale : public WaylandHostOnFakeCompositor, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(BoxScale, IsDrawnAtItsScale) {
    const ScaleCase& c = GetParam();
    FakeCompositor::Options options;
    options.outputScale = c.outputScale;
    options.fractionalScale = c.fractionalScale;
    start(options);
    const WindowId id = open();
    const std::string caption = "Error", text = "Could not initialize Direct3D.";
    FakeCompositor::Shown shown;
    std::thread helper([&] {
        for (int i = 0; i < 500 && compositor->shown(caption).commits == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        shown = compositor->shown(caption);
        pressReturnOn(caption);
    });
    host->messageBox(id, caption, text);
    helper.join();
    velmar::host::shared::SoftwareBoxFace face;
    face.open(caption, text, true);
    ASSERT_TRUE(face.fontsLoaded());
    const auto& l = face.layout();
    EXPECT_EQ(shown.width, std::lround(l.width * c.drawn));
    EXPECT_EQ(shown.height, std::lround(l.height * c.drawn));
    const Requests log = compositor->requests();
    const auto told = std::count_if(
        log.begin(), log.end(), [](const std::string& e) { return e.rfind("wl_surface.set_buffer_scale", 0) == 0; });
    const bool integral = c.fractionalScale == 0 && c.outputScale > 1;
    EXPECT_EQ(told, integral ? 1 : 0);
    if (integral) {
        EXPECT_GE(indexOf(log, "wl_surface.set_buffer_scale(" + std::to_string(int(c.drawn)) + ")"), 0);
    }
    const std::string destination =
        "wp_viewport.set_destination(" + std::to_string(l.width) + "," + std::to_string(l.height) + ")";
    EXPECT_EQ(indexOf(log, destination) >= 0, c.fractionalScale != 0) << destination;
    const auto scale = static_cast<int32_t>(c.drawn);
    if (integral && shown.width == l.width * scale) {
        bool finer = false;  // some block of scale x scale pixels is not one colour
        for (int32_t y = 0; y + scale <= shown.height && !finer; y += scale) {
            for (int32_t x = 0; x + scale <= shown.width && !finer; x += scale) {
                const uint32_t corner = shown.pixels[size_t(y) * shown.width + x];
                for (int32_t k = 1; k < scale * scale && !finer; ++k) {
                    finer = shown.pixels[size_t(y + k / scale) * shown.width + x + k % scale] != corner;
                }
            }
        }
        EXPECT_TRUE(finer) << "the box was drawn at scale 1 and stretched";
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, BoxScale,
                         ::testing::Values(ScaleCase{"Scale1", 1, 0, 1.0}, ScaleCase{"Scale2", 2, 0, 2.0},
                                           ScaleCase{"Fractional1_5OnAScale2Output", 2, 180, 1.5},
                                           // A compositor's scale is bounded: no output is denser than 8.
                                           ScaleCase{"OutputScaleBoundedTo8", 1000, 0, 8.0},
                                           ScaleCase{"FractionalScaleBoundedTo8", 1, 120000, 8.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The box's output changing its scale while the box shows: drawn again at the new one.
TEST_F(WaylandHostOnFakeCompositor, TheBoxIsDrawnAgainWhenItsOutputsScaleChanges) {
    start();
    const WindowId id = open();
    const std::string caption = "Error", text = "Could not initialize Direct3D.";
    FakeCompositor::Shown first, second;
    std::thread helper([&] {
        for (int i = 0; i < 500 && compositor->shown(caption).commits == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        first = compositor->shown(caption);
        const uint32_t output = compositor->latest("wl_output");
        compositor->sendEvent(output, 3, {2});  // scale
        compositor->sendEvent(output, 2, {});   // done
        for (int i = 0; i < 500 && compositor->shown(caption).commits < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        second = compositor->shown(caption);
        pressReturnOn(caption);
    });
    host->messageBox(id, caption, text);
    helper.join();
    ASSERT_GT(first.width, 0);
    EXPECT_EQ(second.commits, 2);
    EXPECT_EQ(second.width, 2 * first.width);
    EXPECT_EQ(second.height, 2 * first.height);
    EXPECT_GE(indexOf(compositor->requests(), "wl_surface.set_buffer_scale(2)"), 0);
}

TEST_F(WaylandHostOnFakeCompositor, KeysReachTheWindowTheyWereTypedIn) {
    start();
    const WindowId first = open("Velmar");
    const WindowId second = open("Second");
    const uint32_t keyboard = compositor->latest("wl_keyboard");
    uint32_t serial = 10;
    for (auto [title, code] : {std::pair{"Second", KEY_A}, std::pair{"Velmar", KEY_B}}) {
        std::vector<uint32_t> enter{serial++, compositor->surfaceOf(title)};
        FakeCompositor::putArray(enter, {});
        compositor->sendEvent(keyboard, 1, enter);
        compositor->sendEvent(keyboard, 3, {serial++, serial, uint32_t(code), 1});
        compositor->sendEvent(keyboard, 3, {serial++, serial, uint32_t(code), 0});
    }
    ASSERT_TRUE(pumpUntil([&] { return sink.downs.size() >= 2; }));
    EXPECT_EQ(sink.downs[0].window, second);
    EXPECT_EQ(sink.downs[0].virtualKey, uint32_t('A'));
    EXPECT_EQ(sink.downs[1].window, first);
    EXPECT_EQ(sink.downs[1].virtualKey, uint32_t('B'));
}

TEST_F(WaylandHostOnFakeCompositor, DestroysAWindowsObjectsChildrenFirst) {
    start();
    const WindowId id = open();
    host->present(id, uniform(greyRgba), 0);
    const size_t before = compositor->requests().size();
    host->destroyWindow(id);
    ASSERT_TRUE(compositor->waitFor(
        [&](const Requests& log) { return indexOf(log, "wl_surface.destroy") >= static_cast<ptrdiff_t>(before); },
        5000));
    const Requests log = compositor->requests();
    const Requests order = {"zxdg_toplevel_decoration_v1.destroy", "xdg_toplevel.destroy", "xdg_surface.destroy",
                            "wl_surface.destroy", "wl_buffer.destroy"};
    ptrdiff_t last = static_cast<ptrdiff_t>(before) - 1;
    for (const std::string& entry : order) {
        const ptrdiff_t at = indexOf(Requests(log.begin() + static_cast<ptrdiff_t>(before), log.end()), entry);
        ASSERT_GE(at, 0) << entry << " not sent";
        EXPECT_GT(at + static_cast<ptrdiff_t>(before), last) << entry << " out of order";
        last = at + static_cast<ptrdiff_t>(before);
    }
}

// An output removed while an event naming it (a surface's enter or leave) waits
// behind its removal, both read at once: the output's proxy is still freed (the
// leak check of the sanitizer build sees one kept), and the window goes on.
struct NamingCase {
    const char* name;
    uint16_t surfaceEvent;  // wl_surface's enter (0) or leave (1)
};

class RemovedOutput : public WaylandHostOnFakeCompositor, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(RemovedOutput, IsFreedThoughAQueuedEventNamesIt) {
    start();
    const WindowId id = open();
    auto showsGrey = [&] {
        const auto shown = compositor->shown("Velmar");
        return !shown.pixels.empty() && shown.pixels[shown.pixels.size() / 2] == grey;
    };
    ASSERT_EQ(host->present(id, uniform(greyRgba), 0), PresentResult::Shown);
    ASSERT_TRUE(pumpUntil(showsGrey));
    const uint32_t output = compositor->latest("wl_output");
    compositor->sendEvent(compositor->latest("wl_registry"), 1, {compositor->globalName("wl_output")});
    compositor->sendEvent(compositor->surfaceOf("Velmar"), GetParam().surfaceEvent, {output});
    ASSERT_TRUE(pumpUntil([&] { return indexOf(compositor->requests(), "wl_output.release") >= 0; }));
    for (int i = 0; i < 3; ++i) {
        host->pumpEvents(sink);
    }
    EXPECT_TRUE(sink.destroyed.empty()) << host->lastError();
    ASSERT_EQ(host->present(id, uniform(black), 0), PresentResult::Shown);
    ASSERT_TRUE(pumpUntil([&] {
        const auto shown = compositor->shown("Velmar");
        return !shown.pixels.empty() && shown.pixels[shown.pixels.size() / 2] == black;
    }));
}

INSTANTIATE_TEST_SUITE_P(Outputs, RemovedOutput,
                         ::testing::Values(NamingCase{"SurfaceEnter", 0}, NamingCase{"SurfaceLeave", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The cursor shown again over a window that stays gets the arrow at the next
// pump. Shown again on the way out, the window destroyed before that pump, it
// gets nothing: no cursor surface, no theme's pool, no set_cursor but hiding ones.
struct ArrowCase {
    const char* name;
    bool destroyedFirst;
};

void PrintTo(const ArrowCase& c, std::ostream* out) { *out << c.name; }

class ShownAgain : public WaylandHostOnFakeCompositor, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(ShownAgain, SetsTheArrowOnlyOverAWindowThatStays) {
    start();
    const WindowId id = open();
    host->present(id, uniform(greyRgba), 0);
    host->setCursorVisible(false);
    compositor->sendEvent(compositor->latest("wl_pointer"), 0, {5, compositor->surfaceOf("Velmar"), 0, 0});  // enter
    ASSERT_TRUE(pumpUntil([&] { return indexOf(compositor->requests(), "wl_pointer.set_cursor(0)") >= 0; }));
    const auto before = static_cast<ptrdiff_t>(compositor->requests().size());
    host->setCursorVisible(true);
    if (GetParam().destroyedFirst) {
        host->destroyWindow(id);
    }
    for (int i = 0; i < 3; ++i) {
        host->pumpEvents(sink);
    }
    host.reset();  // its last requests, the shell's destroy among them, follow all the others
    ASSERT_TRUE(
        compositor->waitFor([](const Requests& log) { return indexOf(log, "xdg_wm_base.destroy") >= 0; }, 5000));
    const Requests all = compositor->requests();
    const Requests after(all.begin() + before, all.end());
    const auto arrows = std::count_if(after.begin(), after.end(), [](const std::string& entry) {
        return entry.starts_with("wl_pointer.set_cursor(") && entry != "wl_pointer.set_cursor(0)";
    });
    if (GetParam().destroyedFirst) {
        EXPECT_EQ(arrows, 0);
        EXPECT_EQ(indexOf(after, "wl_compositor.create_surface"), -1) << "a cursor surface was made";
        EXPECT_EQ(indexOf(after, "wl_shm.create_pool"), -1) << "a cursor theme was loaded";
    } else {
        EXPECT_EQ(arrows, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cursor, ShownAgain,
                         ::testing::Values(ArrowCase{"OverALiveWindow", false}, ArrowCase{"OnTheWayOut", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Events no sound compositor sends: the host goes on (the window still shows
// grey), or, where the library takes the connection for broken, ends every
// window with the reason. Never a crash.
struct HostileCase {
    const char* name;
    std::function<void(FakeCompositor&)> send;
    bool survives;
};

int keymapFile(const std::string& text, size_t fileSize) {
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(fileSize)), 0);
    EXPECT_EQ(pwrite(fd, text.data(), std::min(text.size(), fileSize), 0),
              static_cast<ssize_t>(std::min(text.size(), fileSize)));
    return fd;
}

void sendKeymap(FakeCompositor& c, const std::string& text, size_t fileSize, uint32_t said, uint32_t format = 1) {
    const int fd = keymapFile(text, fileSize);
    c.sendEvent(c.latest("wl_keyboard"), 0, {format, said}, fd);
    close(fd);
}

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileEvents : public WaylandHostOnFakeCompositor, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileEvents, AreSurvivedOrEndTheWindowsWithTheReason) {
    start();
    const WindowId id = open();
    GetParam().send(*compositor);
    for (int i = 0; i < 20; ++i) {
        host->pumpEvents(sink);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (GetParam().survives) {
        EXPECT_TRUE(sink.destroyed.empty()) << host->lastError();
        ASSERT_EQ(host->present(id, uniform(greyRgba), 0), PresentResult::Shown);
        ASSERT_TRUE(pumpUntil([&] {
            const auto shown = compositor->shown("Velmar");
            return !shown.pixels.empty() && shown.pixels[shown.pixels.size() / 2] == grey;
        }));
    } else {
        EXPECT_EQ(sink.destroyed, std::vector<WindowId>{id});
        EXPECT_EQ(host->lastError(), "Wayland: the compositor sent a message that cannot be read");
        EXPECT_EQ(host->present(id, uniform(greyRgba), 0), PresentResult::Failed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Events, HostileEvents,
    ::testing::Values(
        HostileCase{"ConfigureOfSizeZero", [](FakeCompositor& c) { c.configureAll(0, 0, {maximized}); }, true},
        HostileCase{"ConfigureOfSize100000",
                    [](FakeCompositor& c) { c.configureAll(100000, 100000, {maximized, fullscreen}); }, true},
        HostileCase{"ConfigureOfNegativeSize", [](FakeCompositor& c) { c.configureAll(-5, -1, {tiledLeft}); }, true},
        HostileCase{"OutputModeOf100000",
                    [](FakeCompositor& c) {
                        c.sendEvent(c.latest("wl_output"), 1, {3, 100000, 100000, 0});
                        c.sendEvent(c.latest("wl_output"), 2, {});
                    },
                    true},
        HostileCase{"KeymapLongerThanItsFile",
                    [](FakeCompositor& c) { sendKeymap(c, std::string(4096, 'x'), 4096, 1u << 20); }, true},
        HostileCase{"KeymapOfSizeZero", [](FakeCompositor& c) { sendKeymap(c, "", 0, 0); }, true},
        HostileCase{"KeymapOfNoKeymapsText",
                    [](FakeCompositor& c) { sendKeymap(c, std::string(4096, '\x7f'), 4096, 4096); }, true},
        HostileCase{"KeymapOfAnotherFormat", [](FakeCompositor& c) { sendKeymap(c, "x", 2, 2, 7); }, true},
        HostileCase{"EventForAnUnknownObject", [](FakeCompositor& c) { c.sendEvent(4000, 0, {1, 2, 3}); }, true},
        HostileCase{"KeyWithNoFocus",
                    [](FakeCompositor& c) { c.sendEvent(c.latest("wl_keyboard"), 3, {1, 2, KEY_ESC, 1}); }, true},
        HostileCase{"MessageShorterThanItsHeader", [](FakeCompositor& c) { c.sendBytes({1, 0, 0, 0, 0, 0, 4, 0}); },
                    false},
        HostileCase{"UnknownEventOfAKnownObject",
                    [](FakeCompositor& c) { c.sendEvent(c.latest("xdg_wm_base"), 7, {}); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A compositor whose listen backlog stays full takes no connection: the connect
// gives up at the connect limit, or at a termination signal, with the reason.
class FullBacklog : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/velmar-backlog-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        path = dir + "/wayland-full";
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 0), 0);
        for (;;) {  // never accepted: the backlog fills
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(fd);
                break;
            }
            waiting.push_back(fd);
        }
        setenv("WAYLAND_DISPLAY", path.c_str(), 1);
    }
    void TearDown() override {
        for (int fd : waiting) {
            close(fd);
        }
        close(listener);
        unlink(path.c_str());
        rmdir(dir.c_str());
        unsetenv("WAYLAND_DISPLAY");
    }
    std::string dir, path;
    int listener = -1;
    std::vector<int> waiting;
};

TEST_F(FullBacklog, ConnectGivesUpAtTheLimitWithTheReason) {
    volatile std::sig_atomic_t stop = 0;
    WaylandHost host(stop);
    EXPECT_FALSE(host.start());
    EXPECT_EQ(host.lastError(), "Wayland: no compositor found (cannot connect to " + path +
                                    ": it takes no connection: its socket's backlog stays full)");
}

TEST_F(FullBacklog, ConnectEndsAtATerminationSignal) {
    volatile std::sig_atomic_t stop = 0;
    WaylandHost host(stop);
    std::thread signal([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = 1;
    });
    EXPECT_FALSE(host.start());
    signal.join();
    EXPECT_EQ(host.lastError(),
              "Wayland: no compositor found (cannot connect to " + path + ": stopped while connecting)");
}

}  // namespace
