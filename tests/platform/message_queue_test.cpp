// The message queue's order against the scripted host: what the host reports as
// sent reaches the procedure inside the next peek, then posted messages, the
// quit, and host input, to the window it was reported for; auto-repeats merge;
// input is bounded to half a second of messages at the rate they are taken
// (measured on the virtual clock), dropping first what changes no key's final
// state; a window destroyed from outside.
#include <windows.h>

#include <algorithm>
#include <map>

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
void PrintTo(const Key& k, std::ostream* out) {
    *out << "{message " << k.message << ", key " << k.key << ", count " << k.repeatCount
         << (k.wasDown ? ", was down}" : "}");
}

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

INSTANTIATE_TEST_SUITE_P(
    Keys, MessageQueueRepeats,
    ::testing::Values(RepeatCase{"HeldKeyIsOnePressAndOneMergedRepeat",
                                 {{kPress, 'A'}, {kRepeats, 'A', 1000}},
                                 {{WM_KEYDOWN, 'A', 1, false}, {WM_KEYDOWN, 'A', 1000, true}}},
                      RepeatCase{"PastAnotherKeysInputIntoTheRepeatStillWaiting",
                                 {{kRepeats, 'A', 2}, {kPress, 'B'}, {kRelease, 'B'}, {kRepeats, 'A', 3}},
                                 {{WM_KEYDOWN, 'A', 5, true}, {WM_KEYDOWN, 'B', 1, false}, {WM_KEYUP, 'B', 1, true}}},
                      RepeatCase{
                          "NotIntoAFirstPress",
                          {{kPress, 'A'}, {kPress, 'B'}, {kRepeats, 'A', 3}},
                          {{WM_KEYDOWN, 'A', 1, false}, {WM_KEYDOWN, 'B', 1, false}, {WM_KEYDOWN, 'A', 3, true}}},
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

// The display's declared rate, and the rate a loop really takes messages at (0:
// not measured yet).
struct BoundCase {
    const char* name;
    uint32_t refreshNumerator, refreshDenominator;
    int takenPerSecond;
    int bound;
};
void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class MessageQueueBound : public MessageQueue, public ::testing::WithParamInterface<BoundCase> {
protected:
    // Peeks as a loop does, one every 1/`perSecond` s of virtual time, for a
    // little more than the span the rate is measured over.
    void takeAt(int perSecond) {
        MSG msg{};
        for (int i = 0; i <= perSecond * 3 / 10; ++i) {
            queueClock.advance(1000000000 / perSecond);
            PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        }
    }
};

// A stream of forty keys pressed and released in turn, far past the bound: the
// oldest go, down to no less than three quarters of the bound, and the newest
// stay in their order.
TEST_P(MessageQueueBound, IsHalfASecondAtTheRateMessagesAreTaken) {
    const BoundCase& c = GetParam();
    velmar::host::Display display;
    display.current = {1920, 1080, 32, c.refreshNumerator, c.refreshDenominator};
    display.modes = {display.current};
    scripted.setDisplays({display});
    if (c.takenPerSecond != 0) {
        takeAt(c.takenPerSecond);
    }
    std::vector<Key> reported;
    for (uint32_t i = 0; i < 1200; ++i) {
        uint32_t key = 0x100 + i % 40;
        scripted.keyDownAt(0, key);
        scripted.keyUpAt(0, key);
        reported.push_back({WM_KEYDOWN, key, 1, false});
        reported.push_back({WM_KEYUP, key, 1, true});
    }
    MSG msg{};
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(velmar::win32::inputQueueBound(), c.bound);
    std::vector<Key> taken = keysOf(drain());
    EXPECT_LE(taken.size(), static_cast<size_t>(c.bound));
    EXPECT_GE(taken.size(), static_cast<size_t>(c.bound - c.bound / 4 - 1));
    EXPECT_THAT(taken, ElementsAreArray(reported.end() - std::min(taken.size(), reported.size()), reported.end()));
}

INSTANTIATE_TEST_SUITE_P(Rates, MessageQueueBound,
                         ::testing::Values(BoundCase{"SixtyHertzDeclared", 60, 1, 0, 30},
                                           BoundCase{"NtscRateDeclared", 60000, 1001, 0, 30},
                                           BoundCase{"OneHundredFortyFourHertzDeclared", 144, 1, 0, 72},
                                           BoundCase{"NoRateDeclared", 0, 1, 0, 30},
                                           BoundCase{"ImplausiblySlowHasAFloor", 1, 1, 0, 15},
                                           BoundCase{"ImplausiblyFastHasACeiling", 100000, 1, 0, 500},
                                           BoundCase{"SixtyHertzTakenAt47", 60, 1, 47, 23},
                                           BoundCase{"SixtyHertzTakenAt240", 60, 1, 240, 120},
                                           BoundCase{"OneHundredFortyFourHertzTakenAt30HasTheFloor", 144, 1, 30, 15},
                                           BoundCase{"TakenAt5000HasTheCeiling", 60, 1, 5000, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageQueue, RateIsMeasuredAgainAfterADisplayModeChange) {
    velmar::host::Display display;
    display.current = {1280, 720, 32, 120, 1};
    display.modes = {display.current, {1920, 1080, 32, 60, 1}};
    scripted.setDisplays({display});
    MSG msg{};
    for (int i = 0; i < 40; ++i) {
        queueClock.advance(1000000000 / 100);
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    }
    EXPECT_EQ(velmar::win32::inputQueueBound(), 50) << "measured: 100 a second";
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    mode.dmPelsWidth = 1920;
    mode.dmPelsHeight = 1080;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    ASSERT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(velmar::win32::inputQueueBound(), 30) << "the new mode's 60 Hz until measured";
    ChangeDisplaySettingsW(nullptr, 0);
    EXPECT_EQ(velmar::win32::inputQueueBound(), 60);
}

// Input within the display's bound is trimmed at once when the loop turns out to
// take messages more slowly: the lower bound holds before any more input comes.
TEST_F(MessageQueue, ALowerMeasuredRateTrimsInputAtOnce) {
    scripted.setDisplay(1920, 1080, 60);
    for (int i = 0; i < 15; ++i) {
        scripted.keyDownAt(0, 'A');
        scripted.keyUpAt(0, 'A');
    }
    MSG msg{};
    for (int i = 0; i < 12; ++i) {
        queueClock.advance(1000000000 / 30);
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        EXPECT_LE(velmar::win32::queuedInputCount(), velmar::win32::inputQueueBound()) << "peek " << i;
    }
    EXPECT_EQ(velmar::win32::inputQueueBound(), 15) << "measured: 30 a second";
}

// Input past the bound (the display's 30 Hz makes it 15): a stream of presses
// and releases of one key or several in turn (the streamed keys, from
// kStreamed up), with other input among it.
enum class Stream { Pairs, Press, Release, Repeat };
struct StreamPart {
    Stream what;
    UINT key;
    int count = 1;
    UINT inTurn = 1;  // Pairs: keys from `key` up, pressed in turn
};
struct DropCase {
    const char* name;
    std::vector<StreamPart> reported;
    std::vector<Key> kept;  // every other key's input that stays, in order
};
void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

constexpr UINT kStreamed = 0x200;
constexpr size_t kStreamBound = 15;

class MessageQueueDrops : public MessageQueue, public ::testing::WithParamInterface<DropCase> {};

// What stays of each streamed key is its presses and releases in turn, ending
// with its release: its final state. Past the bound the queue keeps the other
// keys' input and at most a quarter of the bound more.
TEST_P(MessageQueueDrops, FirstWhatChangesNoKeysFinalStateNeverALonePress) {
    scripted.setDisplay(1920, 1080, 30);
    for (const StreamPart& part : GetParam().reported) {
        for (int i = 0; i < part.count; ++i) {
            UINT key = part.key + static_cast<UINT>(i) % part.inTurn;
            switch (part.what) {
                case Stream::Pairs:
                    scripted.keyDownAt(0, key);
                    scripted.keyUpAt(0, key);
                    break;
                case Stream::Press: scripted.keyDownAt(0, key); break;
                case Stream::Release: scripted.keyUpAt(0, key); break;
                case Stream::Repeat: scripted.keyRepeatsAt(0, key, 1); break;
            }
        }
    }
    std::vector<Key> taken = keysOf(drain());
    std::vector<Key> others;
    std::map<WPARAM, std::vector<Key>> streamed;
    for (const Key& k : taken) {
        (k.key >= kStreamed ? streamed[k.key] : others).push_back(k);
    }
    EXPECT_LE(taken.size(), std::max(kStreamBound, others.size()) + kStreamBound / 4);
    EXPECT_THAT(others, ElementsAreArray(GetParam().kept));
    for (const auto& [key, input] : streamed) {
        for (size_t i = 0; i < input.size(); ++i) {
            EXPECT_EQ(input[i].message, static_cast<UINT>(i % 2 == 0 ? WM_KEYDOWN : WM_KEYUP)) << key << " " << i;
        }
        EXPECT_EQ(input.size() % 2, 0u) << key << ": its last input, its release, stays with its press";
    }
}

Key press(UINT key) { return {WM_KEYDOWN, key, 1, false}; }
Key release(UINT key) { return {WM_KEYUP, key, 1, true}; }

INSTANTIATE_TEST_SUITE_P(
    Streams, MessageQueueDrops,
    ::testing::Values(
        DropCase{"EscapePressedInAStreamStays",
                 {{Stream::Pairs, kStreamed, 500}, {Stream::Press, VK_ESCAPE}, {Stream::Pairs, kStreamed, 500}},
                 {press(VK_ESCAPE)}},
        DropCase{"EscapePressedAndReleasedInAStreamStays",
                 {{Stream::Pairs, kStreamed, 500}, {Stream::Pairs, VK_ESCAPE}, {Stream::Pairs, kStreamed, 500}},
                 {press(VK_ESCAPE), release(VK_ESCAPE)}},
        DropCase{"EscapePressedAndReleasedInAStreamOfFortyKeysInTurnStays",
                 {{Stream::Pairs, kStreamed, 500, 40}, {Stream::Pairs, VK_ESCAPE}, {Stream::Pairs, kStreamed, 500, 40}},
                 {press(VK_ESCAPE), release(VK_ESCAPE)}},
        DropCase{"EarlierPressesOfAKeyPressedAgainGo",
                 {{Stream::Pairs, 'B', 3},
                  {Stream::Pairs, kStreamed, 100},
                  {Stream::Press, 'B'},
                  {Stream::Pairs, kStreamed, 100}},
                 {press('B')}},
        DropCase{"AReleaseThatIsItsKeysLastStays",
                 {{Stream::Pairs, kStreamed, 300}, {Stream::Release, 'B'}, {Stream::Pairs, kStreamed, 300}},
                 {release('B')}},
        DropCase{
            "KeysPressedOnceAllStayPastTheBoundAndTheStreamGoes",
            {{Stream::Pairs, 'B', 12, 12}, {Stream::Pairs, kStreamed, 100}},
            {press('B'), release('B'), press('C'), release('C'), press('D'), release('D'), press('E'), release('E'),
             press('F'), release('F'), press('G'), release('G'), press('H'), release('H'), press('I'), release('I'),
             press('J'), release('J'), press('K'), release('K'), press('L'), release('L'), press('M'), release('M')}},
        DropCase{"KeysHeldDownPastTheBoundAllStayAndTheStreamGoes",
                 {{Stream::Press, 'B', 16, 16}, {Stream::Pairs, kStreamed, 100}},
                 {press('B'), press('C'), press('D'), press('E'), press('F'), press('G'), press('H'), press('I'),
                  press('J'), press('K'), press('L'), press('M'), press('N'), press('O'), press('P'), press('Q')}},
        DropCase{"AHeldKeysRepeatsAmongTheStreamTakeOnePlace",
                 {{Stream::Press, 'H'},
                  {Stream::Repeat, 'H'},
                  {Stream::Pairs, kStreamed, 10},
                  {Stream::Repeat, 'H'},
                  {Stream::Pairs, kStreamed, 10},
                  {Stream::Repeat, 'H'},
                  {Stream::Pairs, kStreamed, 2}},
                 {press('H'), {WM_KEYDOWN, 'H', 3, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A key pressed again more than a second after its last press is a lone press
// again: once the clock has moved on, the keys of a stream that went before are
// kept past the bound as any key pressed once is.
TEST_F(MessageQueue, APressASecondAfterItsKeysLastIsALonePress) {
    scripted.setDisplay(1920, 1080, 30);
    for (UINT key = 'B'; key < 'B' + 12; ++key) {
        scripted.keyDownAt(0, key);
        scripted.keyUpAt(0, key);
        scripted.keyDownAt(0, key);
        scripted.keyUpAt(0, key);
    }
    drain();
    queueClock.advance(1000000000);
    for (UINT key = 'B'; key < 'B' + 12; ++key) {
        scripted.keyDownAt(0, key);
        scripted.keyUpAt(0, key);
    }
    EXPECT_EQ(drain().size(), 24u);
}

TEST_F(MessageQueue, KeysReachTheWindowTheyWereReportedForWhateverHoldsTheFocus) {
    HWND other = CreateWindowExW(0, L"Recording", L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    SetFocus(other);
    SetForegroundWindow(window);  // the native focus: the host reports keys for `window`
    ASSERT_EQ(GetFocus(), other);
    scripted.keyDownAt(0, 'A');
    scripted.keyUpAt(0, 'A');
    std::vector<HWND> targets;
    for (const MSG& m : drain()) {
        targets.push_back(m.hwnd);
    }
    EXPECT_THAT(targets, ElementsAre(window, window));
    DestroyWindow(other);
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
