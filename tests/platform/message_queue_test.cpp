// The message queue's order against the scripted host: what the host reports as
// sent reaches the procedure inside the next peek, then posted messages, the
// quit, and host input; auto-repeats merge; input is bounded to about a second
// of frames, the oldest dropped first; a window destroyed from outside.
#include <windows.h>

#include <gmock/gmock.h>

#include "support/scripted_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using velmar::host::ScriptedHost;

// A step the test saw: a message the procedure got, or one a peek took.
struct Step {
    // True for a message a peek returned, false for one handed straight to the procedure. Nothing
    // here dispatches, so the two kinds can't be confused.
    bool taken;
    UINT message;
    bool operator==(const Step&) const = default;
};
constexpr Step sent(UINT m) { return {false, m}; }
constexpr Step taken(UINT m) { return {true, m}; }

// The procedure and drain() both append to this one list, which is what makes the order of sends
// against takes visible.
std::vector<Step> steps;

// Records what it gets and answers everything itself, so a close request does
// not turn into a destruction.
LRESULT CALLBACK recordingProc(HWND, UINT message, WPARAM, LPARAM) {
    steps.push_back(sent(message));
    // WM_NCCREATE needs TRUE or CreateWindowExW gives no window; 0 lets WM_CREATE go on and marks
    // the rest as handled.
    return message == WM_NCCREATE ? TRUE : 0;
}

class MessageQueue : public velmar::testing::ScriptedTest {
protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = L"Recording";
        RegisterClassExW(&wc);
        window = CreateWindowExW(0, L"Recording", L"", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        SetFocus(window);
        // Cleared last, so the messages caused by creation and by taking the focus don't show up
        // in a test's expected steps.
        steps.clear();
    }
    void TearDown() override {
        // The window goes before its class, since a class with a live window can't be
        // unregistered. Tests that have already destroyed the window just get FALSE here.
        DestroyWindow(window);
        UnregisterClassW(L"Recording", nullptr);
        ScriptedTest::TearDown();
    }

    // Peeks until nothing waits, adding each message taken to `steps`.
    std::vector<MSG> drain() {
        std::vector<MSG> out;
        MSG msg{};
        // A message is noted after its peek returns, so whatever the procedure got during that
        // peek already stands before it. WM_QUIT makes the peek return nonzero too, so the loop
        // runs on past it until nothing is left.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            steps.push_back(taken(msg.message));
            out.push_back(msg);
        }
        return out;
    }

    HWND window = nullptr;
};

TEST_F(MessageQueue, SentBeforePostedBeforeQuitBeforeInput) {
    // The four sources are filled in the reverse of the order expected from them, so plain
    // first-in, first-out handling would fail.
    scripted.keyDownAt(0, 'A');
    scripted.closeAt(0);
    PostQuitMessage(3);
    PostMessageW(window, WM_USER, 0, 0);
    auto messages = drain();
    EXPECT_THAT(steps, ElementsAre(sent(WM_CLOSE), taken(WM_USER), taken(WM_QUIT), taken(WM_KEYDOWN)));
    // WM_CLOSE went to the procedure and is not in the returned list, so index 0 is WM_USER and
    // index 1 the quit.
    EXPECT_EQ(messages[1].wParam, 3u) << "the quit's code";
}

struct EndingCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*request)(ScriptedHost&);
};
// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class MessageQueueEnding : public MessageQueue, public ::testing::WithParamInterface<EndingCase> {};

// Whatever waits, and whatever the peek asks for, the request reaches the
// procedure first and is not the message the peek returns.
TEST_P(MessageQueueEnding, ReachesTheProcedureInsideTheNextPeekAheadOfEverything) {
    // Both queues get 500 entries. The letters cycle, with i = 25 giving 'Z' and i = 26 'A' again,
    // so neighbouring keys differ.
    for (int i = 0; i < 500; ++i) {
        scripted.keyDownAt(0, 'A' + i % 26);
        PostMessageW(window, WM_USER, 0, 0);
    }
    GetParam().request(scripted);
    MSG msg{};
    // The filter admits WM_USER for this window and nothing else, yet WM_CLOSE must still be
    // delivered. PM_NOREMOVE leaves the posted message in place for the second peek.
    ASSERT_TRUE(PeekMessageW(&msg, window, WM_USER, WM_USER, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    EXPECT_THAT(steps, ElementsAre(sent(WM_CLOSE)));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_THAT(steps, ElementsAre(sent(WM_CLOSE))) << "delivered once";
}

// With a window alive, a termination request arrives as the same WM_CLOSE as a close request, so
// both cases share one expectation.
INSTANTIATE_TEST_SUITE_P(Requests, MessageQueueEnding,
                         ::testing::Values(EndingCase{"CloseRequest", [](ScriptedHost& h) { h.closeAt(0); }},
                                           EndingCase{"Termination", [](ScriptedHost& h) { h.terminateAt(0); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageQueue, TerminationWithNoWindowLeftArmsTheQuit) {
    // Without a window there is no procedure to get WM_CLOSE, so the termination has to come out
    // as WM_QUIT, with code 0.
    DestroyWindow(window);
    scripted.terminateAt(0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(MessageQueue, WindowDestroyedFromOutsideGetsItsDestructionAndFailsQuietlyAfter) {
    // A second window of the same class, so its messages are recorded as well. It is the host's
    // windows()[1]; the fixture's window, made first, is windows()[0].
    HWND other = CreateWindowExW(0, L"Recording", L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    // The scripted destruction names no window and strikes the one with the focus, so the focus
    // has to be on the fixture's window by then.
    SetFocus(window);
    PostMessageW(window, WM_USER, 0, 0);
    PostMessageW(other, WM_USER + 1, 0, 0);
    scripted.keyDownAt(0, 'A');
    scripted.windowDestroyedAt(0);  // the focus window
    steps.clear();
    drain();
    // Two things are absent: the WM_USER posted to the dead window and the key press meant for it.
    // The message to the other window survives.
    EXPECT_THAT(steps, ElementsAre(sent(WM_DESTROY), sent(WM_NCDESTROY), taken(WM_USER + 1)))
        << "its own messages are dropped with it";
    EXPECT_EQ(scripted.windows()[0].destroyRequests, 0) << "the host is not asked to destroy it again";
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_FALSE(ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(SetForegroundWindow(window));
    // SetFocus also returns null when no window had the focus before, so the GetFocus check below
    // is needed to show that nothing was focused.
    EXPECT_EQ(SetFocus(window), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0);
    EXPECT_EQ(MessageBoxW(window, L"x", L"y", MB_OK), 0);
    velmar::host::WindowId id = 0;
    EXPECT_FALSE(velmar::win32::hostWindow(window, id));
    EXPECT_TRUE(IsWindow(other));
    EXPECT_TRUE(DestroyWindow(other));
    // Counterpart of the 0 above: a window destroyed through DestroyWindow does cost the host one
    // request.
    EXPECT_EQ(scripted.windows()[1].destroyRequests, 1);
}

// The lParam parts the merge looks at.
struct Key {
    UINT message;
    WPARAM key;
    LPARAM repeatCount;
    bool wasDown;  // bit 30
    bool operator==(const Key&) const = default;
};

std::vector<Key> keysOf(const std::vector<MSG>& messages) {
    std::vector<Key> out;
    for (const MSG& m : messages) {
        // The low 16 bits hold the repeat count and bit 30 the previous key state: 0x40000005
        // gives a count of 5 and wasDown true. The mask leaves out the remaining bits, such as the
        // scan code.
        out.push_back({m.message, m.wParam, m.lParam & 0xFFFF, ((m.lParam >> 30) & 1) != 0});
    }
    return out;
}

// Keys the host reports: pressed, released, or held for `count` auto-repeats.
enum class Report { Press, Release, Repeats };
struct HostKey {
    Report report;
    UINT key;
    // Read for Repeats alone; a press or a release ignores it.
    int count = 1;
    bool alt = false;
};

struct RepeatCase {
    const char* name;
    std::vector<HostKey> reported;
    std::vector<Key> expected;
};
void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

class MessageQueueRepeats : public MessageQueue, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(MessageQueueRepeats, MergeIntoTheQueuedRepeatOfTheSameKey) {
    for (const HostKey& k : GetParam().reported) {
        switch (k.report) {
            // Everything is reported for time 0 and drained afterwards, so no message is taken
            // while repeats could still merge.
            case Report::Press: scripted.keyDownAt(0, k.key, k.alt); break;
            case Report::Release: scripted.keyUpAt(0, k.key, k.alt); break;
            case Report::Repeats: scripted.keyRepeatsAt(0, k.key, k.count, k.alt); break;
        }
    }
    EXPECT_THAT(keysOf(drain()), ElementsAreArray(GetParam().expected));
}

constexpr Report kPress = Report::Press, kRelease = Report::Release, kRepeats = Report::Repeats;

// A first press has bit 30 clear, so repeats don't merge into it: one press and 1000 repeats give
// counts 1 and 1000. In the last case 0x10000 + 4 is 65540; the first message fills up at 65535
// and the other 5 go into a new one.
INSTANTIATE_TEST_SUITE_P(
    Keys, MessageQueueRepeats,
    ::testing::Values(RepeatCase{"HeldKeyIsOnePressAndOneMergedRepeat",
                                 {{kPress, 'A'}, {kRepeats, 'A', 1000}},
                                 {{WM_KEYDOWN, 'A', 1, false}, {WM_KEYDOWN, 'A', 1000, true}}},
                      RepeatCase{"AnotherKeyBetweenKeepsTheOrder",
                                 {{kRepeats, 'A', 2}, {kPress, 'B'}, {kRepeats, 'A', 3}},
                                 {{WM_KEYDOWN, 'A', 2, true}, {WM_KEYDOWN, 'B', 1, false}, {WM_KEYDOWN, 'A', 3, true}}},
                      RepeatCase{"ReleaseEndsTheRun",
                                 {{kRepeats, 'A', 2}, {kRelease, 'A'}, {kRepeats, 'A', 2}},
                                 {{WM_KEYDOWN, 'A', 2, true}, {WM_KEYUP, 'A', 1, true}, {WM_KEYDOWN, 'A', 2, true}}},
                      RepeatCase{"WithAndWithoutAltStayApart",
                                 {{kRepeats, 'A', 2}, {kRepeats, 'A', 2, /*alt=*/true}},
                                 {{WM_KEYDOWN, 'A', 2, true}, {WM_SYSKEYDOWN, 'A', 2, true}}},
                      RepeatCase{"CountStopsAtItsLimitAndANewMessageGoesOn",
                                 {{kRepeats, 'A', 0x10000 + 4}},
                                 {{WM_KEYDOWN, 'A', 0xFFFF, true}, {WM_KEYDOWN, 'A', 5, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BoundCase {
    const char* name;
    // The rate is a fraction. 60000/1001 is about 59.94 and must give 60, so the result can't be
    // cut down to a whole number. A zero numerator also gives 60, and the outer cases are held at
    // 30 and 500.
    uint32_t refreshNumerator, refreshDenominator;
    int bound;
};
void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class MessageQueueBound : public MessageQueue, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(MessageQueueBound, FollowsTheRefreshRateAndDropsTheOldestFirst) {
    const BoundCase& c = GetParam();
    velmar::host::Display display;
    display.current = {1920, 1080, 32, c.refreshNumerator, c.refreshDenominator};
    display.modes = {display.current};
    scripted.setDisplays({display});
    // More than the largest bound in the table, 500, so input is dropped in each case.
    constexpr int kFlood = 1200;
    std::vector<WPARAM> sentKeys;
    for (int i = 0; i < kFlood; ++i) {
        // Keys run from 1 to 200 and start over: i = 199 gives 200 and i = 200 gives 1. Neighbours
        // differ, so nothing can merge and upset the count.
        WPARAM key = 1 + static_cast<WPARAM>(i % 200);
        scripted.keyDownAt(0, static_cast<uint32_t>(key));
        sentKeys.push_back(key);
    }
    EXPECT_EQ(velmar::win32::inputQueueBound(), c.bound);
    std::vector<WPARAM> takenKeys;
    for (const MSG& m : drain()) {
        takenKeys.push_back(m.wParam);
    }
    // With a bound of 60 this is i = 1140 to 1199, that is keys 141 to 200.
    std::vector<WPARAM> newest(sentKeys.end() - c.bound, sentKeys.end());
    EXPECT_EQ(takenKeys, newest);
}

INSTANTIATE_TEST_SUITE_P(Displays, MessageQueueBound,
                         ::testing::Values(BoundCase{"SixtyHertz", 60, 1, 60}, BoundCase{"NtscRate", 60000, 1001, 60},
                                           BoundCase{"OneHundredFortyFourHertz", 144, 1, 144},
                                           BoundCase{"NoRateReported", 0, 1, 60},
                                           BoundCase{"ImplausiblySlowHasAFloor", 1, 1, 30},
                                           BoundCase{"ImplausiblyFastHasACeiling", 100000, 1, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageQueue, BoundFollowsADisplayModeChangeDroppingTheOldestPastIt) {
    velmar::host::Display display;
    display.current = {1280, 720, 32, 120, 1};
    display.modes = {display.current, {1920, 1080, 32, 60, 1}};
    scripted.setDisplays({display});
    for (uint32_t i = 0; i < 200; ++i) {
        scripted.keyDownAt(0, 1 + i);
    }
    MSG msg{};
    // Brings the host's input into the queue without taking any, so the count below is the full
    // bound.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(velmar::win32::inputQueueBound(), 120);
    EXPECT_EQ(velmar::win32::queuedInputCount(), 120);
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    mode.dmPelsWidth = 1920;
    mode.dmPelsHeight = 1080;
    // No refresh rate is asked for. The size alone picks the second mode, whose 60 Hz then halves
    // the bound.
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    ASSERT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(velmar::win32::inputQueueBound(), 60);
    auto messages = drain();
    ASSERT_EQ(messages.size(), 60u);
    // Of keys 1 to 200 the first bound left 81 to 200, and the smaller one drops 81 to 140 as
    // well.
    EXPECT_EQ(messages.front().wParam, 141u) << "the newest sixty kept";
    EXPECT_EQ(messages.back().wParam, 200u);
    // A null mode brings back the original 120 Hz mode, and the bound follows.
    ChangeDisplaySettingsW(nullptr, 0);
    EXPECT_EQ(velmar::win32::inputQueueBound(), 120);
}

TEST_F(MessageQueue, PostedMessagesAndInputHaveLimitsOfTheirOwn) {
    int accepted = 0;
    // The refused post ends the loop without being counted. The 20000 stops the loop should no
    // post be refused.
    while (PostMessageW(window, WM_USER, 0, 0) && accepted < 20000) {
        ++accepted;
    }
    EXPECT_EQ(accepted, 10000);
    scripted.keyDownAt(0, VK_ESCAPE);
    auto messages = drain();
    ASSERT_EQ(messages.size(), 10001u) << "a full posted queue does not keep input out";
    EXPECT_EQ(messages.back().message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(messages.back().wParam, static_cast<WPARAM>(VK_ESCAPE));
}

}  // namespace
