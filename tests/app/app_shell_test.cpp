// The program through WinMain with the scripted host: start-up as a user sees
// it, the main loop's passes, failures and shutdown.
#include <windows.h>

#include <algorithm>

#include <gmock/gmock.h>

#include "host/calls.h"
#include "app/app_shell.h"
#include "support/allocation_faults.h"
#include "support/scripted_fixture.h"

namespace {

using ::testing::ElementsAre;
using velmar::host::Call;
using velmar::host::Op;

// The clear value 0.5 scaled by 255 is 127.5, which rounds up to 128 (0x80). With R, G and B
// equal, the value does not depend on the order of the colour bytes.
constexpr uint32_t kGrey = 0xFF808080u;  // R, G, B = 128, A = 255

// Tests here script the input first and then call WinMain, which returns only when the program has
// ended, so everything is checked afterwards from the calls, frames and windows the host recorded.
class AppShellTest : public velmar::testing::ScriptedTest {
protected:
    // The allocation fault is disarmed first, so that one left armed by a test that returned early
    // cannot strike later work. Whatever a test did, the global shell pointer must be null again
    // by now; the base class is torn down last.
    void TearDown() override {
        velmar::testing::failNothrowAllocation(0);
        EXPECT_EQ(activeShell, nullptr);
        ScriptedTest::TearDown();
    }

    // The key is scheduled before WinMain because nothing can be added from the test body once the
    // loop runs. The frame number is also the number of frames drawn when nothing else is queued:
    // Escape at 3 gives three frames, as the pass that takes the key draws none. Returns the
    // program's exit code.
    int runWithEscapeAt(uint64_t frame) {
        scripted.keyDownAt(frame, VK_ESCAPE);
        return WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
    }

    size_t frameCount() const { return scripted.frames().size(); }
};

// A display size and the top left corner expected for the 800 by 600 window centred on it: (width
// - 800) / 2 and (height - 600) / 2, so 1920 by 1080 gives 560 and 240.
struct DisplayCase {
    uint32_t width, height;
    int x, y;
};

class AppShellStartUp : public AppShellTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(AppShellStartUp, OpensTheCentredPopUpShownFocusedWithTheCursorHidden) {
    const DisplayCase& c = GetParam();
    // Set before WinMain runs, since the window is placed during start-up.
    scripted.setDisplay(c.width, c.height);
    EXPECT_EQ(runWithEscapeAt(3), 0);

    auto registrations = callsOf(Op::RegisterClassExW);
    ASSERT_EQ(registrations.size(), 1u);
    const auto& reg = std::get<velmar::host::ClassRegistration>(registrations[0].detail);
    EXPECT_EQ(reg.wc.cbSize, sizeof(WNDCLASSEXW));
    // Compared as a whole value, here and for the two window styles below, so an extra bit fails
    // the test as surely as a missing one.
    EXPECT_EQ(reg.wc.style, 0x23u);
    EXPECT_EQ(reg.wc.lpfnWndProc, &mainWindowProc);
    EXPECT_EQ(reg.wc.cbClsExtra, 0);
    EXPECT_EQ(reg.wc.cbWndExtra, 0);
    EXPECT_EQ(reg.wc.hInstance, GetModuleHandleW(nullptr));
    EXPECT_EQ(reg.wc.hIcon, LoadIconW(nullptr, IDI_WINLOGO));
    EXPECT_EQ(reg.wc.hIconSm, reg.wc.hIcon);
    EXPECT_EQ(reg.wc.hCursor, LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(reg.wc.hbrBackground, GetStockObject(BLACK_BRUSH));
    EXPECT_EQ(reg.wc.lpszMenuName, nullptr);
    EXPECT_EQ(reg.className, L"Velmar");

    auto creations = callsOf(Op::CreateWindowExW);
    ASSERT_EQ(creations.size(), 1u);
    const auto& made = std::get<velmar::host::WindowCreation>(creations[0].detail);
    EXPECT_EQ(made.exStyle, 0x40000u);
    EXPECT_EQ(made.style, 0x86000000u);
    EXPECT_EQ(made.className, L"Velmar");
    EXPECT_EQ(made.windowName, L"Velmar");
    EXPECT_EQ(made.x, c.x);
    EXPECT_EQ(made.y, c.y);
    EXPECT_EQ(made.width, 800);
    EXPECT_EQ(made.height, 600);
    EXPECT_EQ(made.parent, nullptr);
    EXPECT_EQ(made.menu, nullptr);
    EXPECT_EQ(made.instance, GetModuleHandleW(nullptr));
    EXPECT_EQ(made.param, nullptr);

    ASSERT_EQ(scripted.windows().size(), 1u);
    const auto& window = scripted.windows()[0];
    EXPECT_EQ(window.request.title, "Velmar");
    EXPECT_EQ(window.request.className, "Velmar");
    EXPECT_EQ(scripted.raisedWindow(), window.id);
    // Escape at 3 leaves exactly three frames; the fatal form of the check also keeps the loop
    // below from passing over an empty list.
    ASSERT_EQ(frameCount(), 3u);
    for (const auto& frame : scripted.frames()) {
        EXPECT_TRUE(frame.windowVisible);
        EXPECT_TRUE(frame.windowFocused);
        EXPECT_FALSE(frame.cursorVisible);
        EXPECT_TRUE(frame.uniform);
        EXPECT_EQ(frame.rgba, kGrey);
        EXPECT_EQ(frame.width, 800u);
        EXPECT_EQ(frame.height, 600u);
    }
    // The record of a window outlives the window, so its end can still be checked after WinMain
    // has returned.
    EXPECT_FALSE(window.alive) << "destroyed by stop";
    EXPECT_TRUE(scripted.cursorVisible());
    EXPECT_FALSE(scripted.displayModeChanged());
}

// The small displays pin down the rounding and the sign. At 799 wide, (799 - 800) / 2 is -1 / 2,
// which integer division cuts to 0, not -1. At 640 by 480 the window is larger than the display,
// and the corner goes negative, to -80 and -60, without being clamped.
INSTANTIATE_TEST_SUITE_P(Displays, AppShellStartUp,
                         ::testing::Values(DisplayCase{1920, 1080, 560, 240}, DisplayCase{800, 600, 0, 0},
                                           DisplayCase{799, 600, 0, 0}, DisplayCase{640, 480, -80, -60},
                                           DisplayCase{1366, 768, 283, 84}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// Only the calls that mark a stage are kept, so other calls may come and go between them without
// breaking the test. ShowCursor appears twice, once hiding and once restoring; the order alone
// cannot tell them apart, so their arguments are checked at the end.
TEST_F(AppShellTest, StartsInTheOrderTheUserSeesIt) {
    runWithEscapeAt(1);
    std::vector<Op> order;
    for (const Call& call : scripted.calls()) {
        switch (call.op) {
            case Op::RegisterClassExW:
            case Op::CreateWindowExW:
            case Op::ShowWindow:
            case Op::SetForegroundWindow:
            case Op::SetFocus:
            case Op::ShowCursor:
            case Op::D3D10CreateDeviceAndSwapChain:
            case Op::DestroyWindow:
            case Op::UnregisterClassW: order.push_back(call.op); break;
            default: break;
        }
    }
    EXPECT_THAT(order, ElementsAre(Op::RegisterClassExW, Op::CreateWindowExW, Op::ShowWindow, Op::SetForegroundWindow,
                                   Op::SetFocus, Op::ShowCursor, Op::D3D10CreateDeviceAndSwapChain, Op::ShowCursor,
                                   Op::DestroyWindow, Op::UnregisterClassW));
    auto shows = callsOf(Op::ShowWindow);
    EXPECT_EQ(shows[0].args[1], static_cast<uintptr_t>(SW_SHOW));
    auto cursor = callsOf(Op::ShowCursor);
    EXPECT_EQ(cursor[0].args[0], static_cast<uintptr_t>(FALSE));
    EXPECT_EQ(cursor[1].args[0], static_cast<uintptr_t>(TRUE));
}

// Clears and presents are gathered into one list, which proves that they alternate; separate
// counts of four each would also accept two clears in a row.
TEST_F(AppShellTest, EachFrameClearsToMidGreyThenPresentsWithSync) {
    runWithEscapeAt(4);
    std::vector<Op> frameOps;
    for (const Call& call : scripted.calls()) {
        if (call.op == Op::ClearRenderTargetView || call.op == Op::Present) {
            frameOps.push_back(call.op);
            if (call.op == Op::ClearRenderTargetView) {
                EXPECT_THAT(call.floats, ElementsAre(0.5f, 0.5f, 0.5f, 1.0f));
            } else {
                EXPECT_EQ(call.args[0], 1u) << "sync interval";
                EXPECT_EQ(call.args[1], 0u) << "flags";
            }
        }
    }
    EXPECT_THAT(frameOps, ElementsAre(Op::ClearRenderTargetView, Op::Present, Op::ClearRenderTargetView, Op::Present,
                                      Op::ClearRenderTargetView, Op::Present, Op::ClearRenderTargetView, Op::Present));
    EXPECT_EQ(scripted.refreshCounter(), 4u) << "one refresh waited for each frame";
}

// The key state is tested after the message is dispatched and before anything is drawn. Drawing
// first would give a sixth frame.
TEST_F(AppShellTest, EscapeEndsTheLoopInThePassThatDispatchedItWithoutDrawing) {
    EXPECT_EQ(runWithEscapeAt(5), 0);
    EXPECT_EQ(frameCount(), 5u);
}

// Both messages are waiting at once, but a pass dispatches only one. The loop therefore sees the
// key down and ends before the release, which would clear it, is taken.
TEST_F(AppShellTest, EscapePressedAndReleasedWithinOneFrameStillEndsIt) {
    scripted.keyDownAt(5, VK_ESCAPE);
    scripted.keyUpAt(5, VK_ESCAPE);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(frameCount(), 5u);
}

enum class Ending { CloseRequest, Termination, DestroyedFromOutside };

struct EndingCase {
    const char* name;
    Ending ending;
    int keysQueuedBefore;  // a flood the ending must not wait behind
    // A close or termination request posts one quit when it is answered and a second when
    // closeWindow destroys the window. A window already destroyed from outside posted its only one
    // then, and closeWindow's failing DestroyWindow adds none.
    int quitRequests;      // PostQuitMessage calls, closeWindow's WM_DESTROY included
};
// GoogleTest finds this overload by its name and prints the case's name in a failure message
// instead of the struct's raw bytes.
void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class AppShellEnding : public AppShellTest, public ::testing::WithParamInterface<EndingCase> {};

// The request reaches mainWindowProc inside the next pass's peek, which then
// takes the quit: the loop ends in that pass without drawing, whatever input
// waits. A procedure that stopped answering the request would run on (the
// runaway limit keeps the test short).
TEST_P(AppShellEnding, EndsTheLoopInTheNextPassAndTearsDownCleanly) {
    const EndingCase& c = GetParam();
    constexpr uint64_t kAt = 3;
    scripted.setRunawayLimit(50);
    for (int i = 0; i < c.keysQueuedBefore; ++i) {
        // Only the letters A to Z are sent, none of which is Escape, so the flood itself can never
        // end the loop.
        scripted.keyDownAt(kAt, 'A' + i % 26);
    }
    switch (c.ending) {
        case Ending::CloseRequest: scripted.closeAt(kAt); break;
        case Ending::Termination: scripted.terminateAt(kAt); break;
        case Ending::DestroyedFromOutside: scripted.windowDestroyedAt(kAt); break;
    }
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(frameCount(), kAt);
    // Three passes draw a frame each and the fourth takes the quit, so four peeks in all. More
    // would mean that queued keys were taken ahead of the ending.
    EXPECT_EQ(callsOf(Op::PeekMessageW).size(), kAt + 1);
    EXPECT_EQ(callsOf(Op::PostQuitMessage).size(), static_cast<size_t>(c.quitRequests));
    ASSERT_EQ(scripted.windows().size(), 1u);
    EXPECT_FALSE(scripted.windows()[0].alive);
    bool destroyedOutside = c.ending == Ending::DestroyedFromOutside;
    // This counts requests that reached a living window, while the next check counts calls made,
    // including one that fails. That is why the outside case expects 0 here and still 1 there.
    EXPECT_EQ(scripted.windows()[0].destroyRequests, destroyedOutside ? 0 : 1)
        << "a window destroyed from outside is not destroyed again";
    EXPECT_EQ(callsOf(Op::DestroyWindow).size(), 1u) << "closeWindow's, failing quietly when the window is gone";
    EXPECT_EQ(callsOf(Op::UnregisterClassW).size(), 1u);
    EXPECT_TRUE(scripted.cursorVisible());
    EXPECT_TRUE(scripted.boxes().empty());
}

// Each ending runs with an empty queue and again behind 12000 keys. Taken one a pass, those keys
// would cost thousands of frames before the ending, against the three allowed.
INSTANTIATE_TEST_SUITE_P(Endings, AppShellEnding,
                         ::testing::Values(EndingCase{"CloseRequest", Ending::CloseRequest, 0, 2},
                                           EndingCase{"Termination", Ending::Termination, 0, 2},
                                           EndingCase{"DestroyedFromOutside", Ending::DestroyedFromOutside, 0, 1},
                                           EndingCase{"CloseRequestAfterAFlood", Ending::CloseRequest, 12000, 2},
                                           EndingCase{"TerminationAfterAFlood", Ending::Termination, 12000, 2},
                                           EndingCase{"DestroyedFromOutsideAfterAFlood", Ending::DestroyedFromOutside,
                                                      12000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Escape pressed in the middle of a stream of input that goes on after it, with
// the loop taking `taken` frames a second of virtual time on a display that
// declares `hz`: each frame presses and releases of `streamKeys` other keys in
// turn, a held key's repeats, and once, before Escape, a burst of forty keys
// pressed and released in turn.
struct StreamCase {
    const char* name;
    uint32_t hz;
    int taken;
    // Multiplied by taken, this gives the presses a second: 17 at 60 frames is 1020, 21 at 47 is
    // 987 and 7 at 144 is 1008.
    int pressesPerFrame;
    int repeatsPerFrame;
    int burst;
    int streamKeys = 1;
};
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class AppShellStream : public AppShellTest, public ::testing::WithParamInterface<StreamCase> {};

// A lone press is kept, and input is bounded to half a second of the frames
// really taken, so the loop ends within half a second of Escape.
TEST_P(AppShellStream, EscapeEndsTheLoopWithinHalfASecond) {
    const StreamCase& c = GetParam();
    // The stream is scheduled far beyond Escape, 570 more frames, so the loop cannot pass by
    // waiting for the input to dry up.
    constexpr uint64_t kEscapeAt = 30, kStreamEnd = 600;
    scripted.setDisplay(1920, 1080, c.hz);
    // Each call moves the virtual clock on by one frame's share of a second in nanoseconds,
    // 1000000000 / 60 = 16666666 for 60 frames. Time depends on the frames taken and not on the
    // speed of the machine. The captured reference is used only while WinMain runs, within the
    // life of the parameter.
    scripted.setPumpHook([this, &c] { queueClock.advance(1000000000 / c.taken); });
    scripted.keyDownAt(0, 'H');
    int streamed = 0;
    for (uint64_t frame = 0; frame < kStreamEnd; ++frame) {
        scripted.keyRepeatsAt(frame, 'H', c.repeatsPerFrame);
        for (int i = 0; i < c.pressesPerFrame; ++i, ++streamed) {
            // The codes start at 0x200, apart from the burst's 0x100 to 0x127, from H and from
            // Escape. The counter runs on across frames: with 40 keys and 17 presses a frame,
            // frame 0 uses 0x200 to 0x210 and frame 1 goes on from 0x211.
            scripted.keyDownAt(frame, 0x200 + streamed % c.streamKeys);
            scripted.keyUpAt(frame, 0x200 + streamed % c.streamKeys);
        }
        // The burst is queued in the same frame as Escape but ahead of it, so Escape has the whole
        // burst in front of it. A burst of 1000 goes through the forty keys 25 times.
        if (frame == kEscapeAt) {
            for (int i = 0; i < c.burst; ++i) {
                scripted.keyDownAt(frame, 0x100 + i % 40);
                scripted.keyUpAt(frame, 0x100 + i % 40);
            }
            scripted.keyDownAt(frame, VK_ESCAPE);
            scripted.keyUpAt(frame, VK_ESCAPE);
        }
    }
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT), 0);
    // The difference is unsigned: a loop that ended before frame 30 would wrap to a huge number
    // and fail too. The limit is 30 frames at 60 a second and 23 at 47, where the half is cut
    // down.
    EXPECT_LE(frameCount() - kEscapeAt, static_cast<size_t>(c.taken / 2))
        << "frames drawn after Escape, at " << c.taken << " a second";
}

INSTANTIATE_TEST_SUITE_P(Streams, AppShellStream,
                         ::testing::Values(StreamCase{"AnotherKeyAt1000PressesASecond", 60, 60, 17, 0, 0},
                                           StreamCase{"AHeldKeyAt100RepeatsASecond", 60, 60, 0, 2, 0},
                                           StreamCase{"FortyKeysInTurnAt1000PressesASecond", 60, 60, 17, 0, 0, 40},
                                           StreamCase{"BothTakenAt47FramesASecondOn60Hz", 60, 47, 21, 2, 0},
                                           StreamCase{"ABurstOfKeysTakenAt30FramesASecondOn60Hz", 60, 30, 0, 0, 1000},
                                           StreamCase{"ABurstOfKeysAndAStreamAt144Hz", 144, 144, 7, 1, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unmerged, the 10000 repeats would each take a pass and a frame before Escape was reached.
TEST_F(AppShellTest, AHeldKeysRepeatsMergeSoEscapeComesRightAfter) {
    scripted.keyDownAt(0, 'A');
    scripted.keyRepeatsAt(0, 'A', 10000);
    EXPECT_EQ(runWithEscapeAt(0), 0);
    EXPECT_EQ(frameCount(), 2u) << "the press, then one message for every repeat";
}

// These are seven separate presses of one key, not repeats, so they must stay seven messages.
TEST_F(AppShellTest, QueuedMessagesTakeOnePassEachWithAFrameAfterEach) {
    for (int i = 0; i < 7; ++i) {
        scripted.keyDownAt(0, 'A');
    }
    EXPECT_EQ(runWithEscapeAt(0), 0);
    EXPECT_EQ(frameCount(), 7u);
    // Every pass peeks once: seven with a frame, the eighth ends on Escape.
    EXPECT_EQ(callsOf(Op::PeekMessageW).size(), 8u);
    // Escape goes through dispatch like the others, and only then does the loop see it; hence
    // eight dispatches for seven frames.
    EXPECT_EQ(callsOf(Op::DispatchMessageW).size(), 8u);
}

// Were the Alt press recorded, the loop would end after one frame instead of four.
TEST_F(AppShellTest, SystemKeysAreNotRecorded) {
    scripted.keyDownAt(1, VK_ESCAPE, /*alt=*/true);  // Alt+Escape arrives as WM_SYSKEYDOWN
    scripted.keyUpAt(2, VK_ESCAPE, true);
    EXPECT_EQ(runWithEscapeAt(4), 0);
    EXPECT_EQ(frameCount(), 4u);
}

TEST_F(AppShellTest, KeyCodesPastTheTableDoNotEndOrBreakTheLoop) {
    // 283 is 256 past Escape's code, 27. A code cut to its low byte would turn into Escape and end
    // the loop at frame 1.
    scripted.keyDownAt(1, 256 + 27);
    EXPECT_EQ(runWithEscapeAt(4), 0);
    EXPECT_EQ(frameCount(), 4u);
}

// A failed start still goes through the full shutdown, and the exit code is 0 all the same: the
// box is the user's only sign of the failure.
TEST_F(AppShellTest, DeviceStartFailureShowsTheBoxOnceAndCleansUp) {
    scripted.failCall(Op::D3D10CreateDeviceAndSwapChain, 1);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(scripted.boxes().size(), 1u);
    EXPECT_EQ(scripted.boxes()[0].caption, "Error");
    EXPECT_EQ(scripted.boxes()[0].text, "Could not initialize Direct3D.");
    EXPECT_EQ(scripted.boxes()[0].owner, scripted.windows()[0].id);
    auto boxCalls = callsOf(Op::MessageBoxW);
    ASSERT_EQ(boxCalls.size(), 1u);
    EXPECT_EQ(boxCalls[0].args[3], static_cast<uintptr_t>(MB_OK));
    EXPECT_EQ(frameCount(), 0u);
    EXPECT_TRUE(callsOf(Op::PeekMessageW).empty()) << "the loop is skipped";
    EXPECT_FALSE(scripted.windows()[0].alive);
    EXPECT_TRUE(scripted.cursorVisible());
    EXPECT_EQ(velmar::com::liveObjects(), 0);
}

struct AllocationCase {
    const char* name;
    // Counted from 1 in the order the program allocates, so the number selects the object that
    // cannot be had.
    int nth;            // which non-throwing allocation fails
    bool windowOpened;  // whether start got as far as the window
};

class AppShellAllocation : public AppShellTest, public ::testing::WithParamInterface<AllocationCase> {};

TEST_P(AppShellAllocation, FailsWithoutABoxAndStopsCleanly) {
    const AllocationCase& c = GetParam();
    // Scheduled so that the loop would still end, and the frame count show the error, if a failed
    // allocation did not stop the start.
    scripted.keyDownAt(0, VK_ESCAPE);
    velmar::testing::failNothrowAllocation(c.nth);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    // Disarmed before the checks, so that nothing allocated from here on can be hit.
    velmar::testing::failNothrowAllocation(0);
    EXPECT_TRUE(scripted.boxes().empty());
    EXPECT_EQ(frameCount(), 0u);
    EXPECT_EQ(scripted.windows().size(), c.windowOpened ? 1u : 0u);
    EXPECT_TRUE(scripted.cursorVisible());
}

// The window opens between the first and second allocation: without a shell there is no window,
// while the later three failures must also close the one already open.
INSTANTIATE_TEST_SUITE_P(Allocations, AppShellAllocation,
                         ::testing::Values(AllocationCase{"AppShell", 1, false},
                                           AllocationCase{"KeyStateTable", 2, true},
                                           AllocationCase{"FrameRenderer", 3, true},
                                           AllocationCase{"RenderDevice", 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The fifth allocation is the display mode list in the adapter query. Its failure makes the
// device's start fail, which is reported with the box, unlike the four objects before it, whose
// absence is silent.
TEST_F(AppShellTest, ModeArrayAllocationFailureShowsTheBox) {
    velmar::testing::failNothrowAllocation(5);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    velmar::testing::failNothrowAllocation(0);
    EXPECT_EQ(scripted.boxes().size(), 1u);
    EXPECT_EQ(frameCount(), 0u);
}

// Guards the numbers used by the allocation tests above: one more or one fewer non-throwing
// allocation would shift them onto other objects, and this count shows it.
TEST_F(AppShellTest, AGoodRunMakesExactlyFiveNonThrowingAllocations) {
    velmar::testing::failNothrowAllocation(0);
    runWithEscapeAt(1);
    EXPECT_EQ(velmar::testing::nothrowAllocations(), 5);
}

// True when `wanted` occurs in `list` in order, other entries in between allowed.
bool inOrder(const std::vector<uintptr_t>& list, const std::vector<uintptr_t>& wanted) {
    auto it = list.begin();
    for (uintptr_t w : wanted) {
        // The search resumes where the last match ended and never goes back, so one pass over the
        // list is enough and entries in the wrong order are not found.
        it = std::find(it, list.end(), w);
        if (it == list.end()) {
            return false;
        }
        // Steps past the match, so a value wanted twice must occur twice: wanting 5, 5 fails on 5,
        // 7 and holds on 5, 7, 5.
        ++it;
    }
    return true;
}

TEST_F(AppShellTest, StopLeavesFullScreenFirstThenReleasesInOrder) {
    runWithEscapeAt(2);
    const auto& calls = scripted.calls();
    auto leave = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.op == Op::SetFullscreenState; });
    ASSERT_NE(leave, calls.end());
    EXPECT_EQ(leave->args[0], static_cast<uintptr_t>(FALSE));
    EXPECT_EQ(leave->args[1], 0u);
    std::vector<uintptr_t> released;
    // Gathering starts at the call that leaves full screen, so the temporaries released during
    // start-up, such as the factory and adapter, stay out of the list.
    for (auto it = leave; it != calls.end(); ++it) {
        if (it->op == Op::Release) {
            released.push_back(it->args[1]);
        }
    }
    using K = velmar::com::Kind;
    auto k = [](K kind) { return static_cast<uintptr_t>(kind); };
    EXPECT_TRUE(inOrder(released, {k(K::RasterizerState), k(K::DepthStencilView), k(K::DepthStencilState),
                                   k(K::Texture2D), k(K::RenderTargetView), k(K::SwapChain), k(K::Device)}));
    // The search above tolerates other entries, even at the start; this makes the rasterizer state
    // the very first release after leaving full screen.
    EXPECT_EQ(released.front(), k(K::RasterizerState));
    EXPECT_EQ(velmar::com::liveObjects(), 0);
}

}  // namespace

namespace {

// A key whose release arrives as WM_SYSKEYUP stays down in the table until its
// next WM_KEYUP; shown with Escape, which ends the loop's first pass while down.
struct ReleaseCase {
    const char* name;
    UINT release;
    // 0 when the key is still down as the first pass tests it; 3 when it was cleared and the
    // termination request at frame 3 ends the loop instead.
    size_t framesBeforeTheEnd;
};

class AppShellRelease : public AppShellTest, public ::testing::WithParamInterface<ReleaseCase> {};

// Runs the shell by hand instead of through WinMain, because the two key messages must be handled
// between start and the loop. They go straight to the handler, past the queue, so both have taken
// effect before the first pass.
TEST_P(AppShellRelease, OnlyAPlainKeyUpClearsTheKey) {
    AppShell* shell = new AppShell;
    ASSERT_TRUE(shell->start());
    ASSERT_NE(activeShell, nullptr);
    activeShell->handleMessage(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
    activeShell->handleMessage(nullptr, GetParam().release, VK_ESCAPE, 0);
    // Ends the loop in the case where the key was cleared, which would otherwise have nothing to
    // stop it.
    scripted.terminateAt(3);
    shell->runLoop();
    shell->stop();
    delete shell;
    EXPECT_EQ(frameCount(), GetParam().framesBeforeTheEnd);
}

INSTANTIATE_TEST_SUITE_P(Releases, AppShellRelease,
                         ::testing::Values(ReleaseCase{"SystemKeyUpLeavesItDown", WM_SYSKEYUP, 0},
                                           ReleaseCase{"KeyUpClearsIt", WM_KEYUP, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
