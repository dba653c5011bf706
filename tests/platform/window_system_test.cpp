// The window-system stand-in against the scripted host: the message queue, the
// creation and destruction messages, class rules, the cursor counter, keyboard
// classification, display settings and the results of bad arguments.
#include <windows.h>

#include <type_traits>

#include <gmock/gmock.h>

#include "host/calls.h"
#include "support/scripted_fixture.h"

namespace {

using ::testing::ElementsAre;
using velmar::host::Op;

// One message as the procedure got it. lParam is left out: for WM_NCCREATE it points to a
// structure that lives only during the call. The defaulted comparison lets ElementsAre match whole
// entries.
struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    bool operator==(const Seen&) const = default;
};

// A window procedure is a plain function with no way to the fixture, so the record and the answers
// it gives are globals. SetUp resets the record and both answers, so a test that refuses creation
// does not affect the next one.
std::vector<Seen> seen;
LRESULT ncCreateResult = TRUE;
LRESULT createResult = 0;
// A shallow copy made during WM_NCCREATE, so the numbers and lpCreateParams can be checked after
// creation returns. SetUp does not reset it: it holds the last creation that got that far.
CREATESTRUCTW createdWith{};

// Records before it answers. Default processing can send further messages, which re-enter this
// procedure, so pushing first keeps `seen` in order of arrival: the WM_CLOSE that ends in a
// destruction stands ahead of its WM_DESTROY.
LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    seen.push_back({window, message, wParam});
    if (message == WM_NCCREATE) {
        createdWith = *reinterpret_cast<CREATESTRUCTW*>(lParam);
        return ncCreateResult;
    }
    if (message == WM_CREATE) {
        return createResult;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Drops the window and wParam, for tests that check only which messages came and in what order.
std::vector<UINT> messagesOf(const std::vector<Seen>& list) {
    std::vector<UINT> out;
    for (const auto& s : list) {
        out.push_back(s.message);
    }
    return out;
}

class WindowSystem : public velmar::testing::ScriptedTest {
protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        seen.clear();
        ncCreateResult = TRUE;
        createResult = 0;
    }
    // Windows go before the class, because a class with a live window cannot be unregistered, and
    // the base fixture is torn down last. A handle the test already destroyed does no harm here:
    // DestroyWindow just returns FALSE for it.
    void TearDown() override {
        for (HWND w : created) {
            DestroyWindow(w);
        }
        UnregisterClassW(L"Test", GetModuleHandleW(nullptr));
        ScriptedTest::TearDown();
    }

    // Returned by value and otherwise zeroed, so a test can spoil one field of its own copy and
    // leave the rest valid.
    WNDCLASSEXW testClass() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(WNDCLASSEXW);
        wc.lpfnWndProc = recordingProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"Test";
        return wc;
    }

    // Registers the class and creates a hidden window at 10,20 of 300 by 200, values that later
    // tests check. The registration result is not looked at, so a second call in one test would
    // still find the class. Returns null if creation fails.
    HWND makeWindow() {
        WNDCLASSEXW wc = testClass();
        RegisterClassExW(&wc);
        HWND w = CreateWindowExW(0, L"Test", L"T", WS_POPUP, 10, 20, 300, 200, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        if (w != nullptr) {
            created.push_back(w);
        }
        // The creation messages are dropped here, so tests see only what their own calls cause.
        seen.clear();
        return w;
    }

    // Windows TearDown still has to destroy. A test that creates one without makeWindow adds it
    // itself or destroys it before it ends.
    std::vector<HWND> created;
};

TEST_F(WindowSystem, PeekTakesOneMessageOldestFirstAndNeverBlocks) {
    HWND w = makeWindow();
    MSG msg{};
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    PostMessageW(w, WM_USER + 1, 1, 0);
    PostMessageW(w, WM_USER + 2, 2, 0);
    // PM_NOREMOVE leaves the message in the queue, so the next peek must return WM_USER + 1 again
    // before WM_USER + 2 has its turn.
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    EXPECT_EQ(msg.hwnd, w);
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2u);
    // Nothing waiting: FALSE, and the caller's record is left as it was.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2u);
}

// The quit is requested between two posts, yet comes out after both: it is held back while a
// posted message waits, not queued in its place. The loop also shows that it is handed out once,
// since a quit that stayed pending would keep the peek returning TRUE.
TEST_F(WindowSystem, QuitComesOnlyWhenNothingElseWaitsAndCarriesTheCode) {
    HWND w = makeWindow();
    PostMessageW(w, WM_USER, 0, 0);
    PostQuitMessage(7);
    PostMessageW(w, WM_USER + 1, 0, 0);
    MSG msg{};
    std::vector<UINT> order;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(msg.message);
        if (msg.message == WM_QUIT) {
            EXPECT_EQ(msg.wParam, 7u);
            EXPECT_EQ(msg.hwnd, nullptr);
        }
    }
    EXPECT_THAT(order, ElementsAre(WM_USER, WM_USER + 1, WM_QUIT));
}

TEST_F(WindowSystem, DispatchCallsTheProcedureOfTheMessagesWindow) {
    HWND w = makeWindow();
    PostMessageW(w, WM_USER, 42, 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // Peeking hands a posted message to the caller without calling the procedure, so the single
    // entry in `seen` comes from this dispatch.
    DispatchMessageW(&msg);
    EXPECT_THAT(seen, ElementsAre(Seen{w, WM_USER, 42}));
}

TEST_F(WindowSystem, PeekFiltersByWindowAndRange) {
    HWND w = makeWindow();
    PostMessageW(nullptr, WM_USER + 5, 0, 0);  // a thread message
    PostMessageW(w, WM_USER + 9, 0, 0);
    MSG msg{};
    // The thread message is older but belongs to no window, so a peek for `w` passes over it and
    // leaves it waiting.
    ASSERT_TRUE(PeekMessageW(&msg, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 9u);
    // The message still waiting is WM_USER + 5, just below the range of +6 to +10, so the peek
    // finds nothing although the queue is not empty.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER + 6, WM_USER + 10, PM_REMOVE));
    // A window handle of -1 asks only for messages posted to no window, which is how the thread
    // message is finally taken.
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 5u);
}

TEST_F(WindowSystem, CreationSendsNcCreateThenCreateBeforeReturning) {
    WNDCLASSEXW wc = testClass();
    ASSERT_NE(RegisterClassExW(&wc), 0);
    // Only the address matters: it must come back unchanged as lpCreateParams.
    int marker = 0;
    HWND w = CreateWindowExW(WS_EX_APPWINDOW, L"Test", L"Title", WS_POPUP, -5, 7, 320, 240, nullptr, nullptr,
                             GetModuleHandleW(nullptr), &marker);
    ASSERT_NE(w, nullptr);
    created.push_back(w);
    EXPECT_THAT(messagesOf(seen), ElementsAre(WM_NCCREATE, WM_CREATE));
    EXPECT_EQ(createdWith.lpCreateParams, &marker);
    EXPECT_EQ(createdWith.x, -5);
    EXPECT_EQ(createdWith.cx, 320);
    EXPECT_EQ(createdWith.dwExStyle, static_cast<DWORD>(WS_EX_APPWINDOW));
    // The host's own record shows what was passed down to it: the wide title and class name arrive
    // as narrow strings, and the window stays hidden because WS_VISIBLE was not in its style.
    const auto* state = scripted.window(scripted.windows().back().id);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->request.title, "Title");
    EXPECT_EQ(state->request.className, "Test");
    EXPECT_EQ(state->x, -5);
    EXPECT_FALSE(state->visible);
}

// The two refusals unwind differently. FALSE from WM_NCCREATE ends creation with no further
// message, while -1 from WM_CREATE comes when the window is already set up, so WM_DESTROY and
// WM_NCDESTROY follow. The live count of 0 shows that neither leaves a window behind.
TEST_F(WindowSystem, CreationFailsWhenTheProcedureRefuses) {
    WNDCLASSEXW wc = testClass();
    RegisterClassExW(&wc);
    ncCreateResult = FALSE;
    EXPECT_EQ(CreateWindowExW(0, L"Test", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr),
              nullptr);
    EXPECT_THAT(messagesOf(seen), ElementsAre(WM_NCCREATE));
    // WM_NCCREATE has to succeed again, or creation would stop before WM_CREATE is sent.
    ncCreateResult = TRUE;
    createResult = -1;
    seen.clear();
    EXPECT_EQ(CreateWindowExW(0, L"Test", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr),
              nullptr);
    EXPECT_THAT(messagesOf(seen), ElementsAre(WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY));
    EXPECT_EQ(velmar::win32::liveWindowCount(), 0);
}

TEST_F(WindowSystem, DestroySendsDestroyThenNcDestroyAndDropsItsMessages) {
    HWND w = makeWindow();
    PostMessageW(w, WM_USER, 0, 0);
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_THAT(messagesOf(seen), ElementsAre(WM_DESTROY, WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(w));
    MSG msg{};
    // The WM_USER posted before the destruction was never taken, so an empty queue here means it
    // went with its window.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_FALSE(scripted.windows().back().alive);
    // The handle is dead, so TearDown has nothing left to destroy.
    created.clear();
}

TEST_F(WindowSystem, ClassRules) {
    WNDCLASSEXW wc = testClass();
    EXPECT_NE(RegisterClassExW(&wc), 0);
    EXPECT_EQ(RegisterClassExW(&wc), 0) << "registered twice for one module";
    HWND w = CreateWindowExW(0, L"test", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr) << "class names are matched without regard to case";
    // The order matters from here: the same call fails while `w` lives, succeeds once it is
    // destroyed, and fails again when the class is gone.
    EXPECT_FALSE(UnregisterClassW(L"Test", wc.hInstance)) << "a window of the class exists";
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassW(L"Test", wc.hInstance));
    EXPECT_FALSE(UnregisterClassW(L"Test", wc.hInstance));
    EXPECT_EQ(CreateWindowExW(0, L"Test", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr),
              nullptr);

    // Each bad record starts from a fresh valid one, so just one field is wrong at a time. The
    // class was unregistered above, so a result of 0 cannot come from a duplicate name.
    WNDCLASSEXW bad = testClass();
    bad.cbSize = 48;
    EXPECT_EQ(RegisterClassExW(&bad), 0);
    bad = testClass();
    bad.lpfnWndProc = nullptr;
    EXPECT_EQ(RegisterClassExW(&bad), 0);
    bad = testClass();
    bad.lpszClassName = nullptr;
    EXPECT_EQ(RegisterClassExW(&bad), 0);
}

// ShowCursor returns the new count, which starts at 0. Two hides bring it to -2, so one show gives
// -1 and the cursor stays hidden; the second gives 0 and it appears. Hides and shows must
// therefore balance.
TEST_F(WindowSystem, CursorCounterIsKeptAndTheCursorShowsWhileItIsNotNegative) {
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_FALSE(scripted.cursorVisible());
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_FALSE(scripted.cursorVisible());
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_TRUE(scripted.cursorVisible());
    EXPECT_EQ(ShowCursor(TRUE), 1);
    EXPECT_EQ(ShowCursor(FALSE), 0);
}

TEST_F(WindowSystem, ShowForegroundAndFocusReachTheHost) {
    HWND w = makeWindow();
    EXPECT_FALSE(ShowWindow(w, SW_SHOW)) << "it was hidden before";
    // ShowWindow returns whether the window was visible before, not whether the call worked. This
    // second call changes nothing, so the list below holds a single WM_SHOWWINDOW.
    EXPECT_TRUE(ShowWindow(w, SW_SHOW));
    EXPECT_TRUE(SetForegroundWindow(w));
    // The null result is the previous focus: raising the window to the foreground did not give it
    // this focus, which is kept apart from the host's.
    EXPECT_EQ(SetFocus(w), nullptr);
    EXPECT_EQ(GetFocus(), w);
    const auto& state = scripted.windows().back();
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(scripted.focusedWindow(), state.id);
    EXPECT_THAT(messagesOf(seen), ElementsAre(WM_SHOWWINDOW, WM_SETFOCUS));
}

// What the host cannot do is not asked of it: the stand-in answers as the platform
// answers a request it cannot grant, and keeps its own record as callers expect.
TEST_F(WindowSystem, APlaceTheHostCannotGiveIsKeptInTheRecordOnly) {
    // The capability is taken away before the window is made, because creation is the call that
    // passes a position to the host.
    scripted.setCapabilities({.placesWindows = false});
    HWND w = makeWindow();
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(velmar::win32::windowRect(w, x, y, width, height));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    const auto& state = scripted.windows().back();
    // The record above keeps the 10,20 asked for, while the host gets 0,0. The size is still
    // passed on, as placing is all this host cannot do.
    EXPECT_EQ(state.request.x, 0) << "the host was asked to place it";
    EXPECT_EQ(state.request.y, 0);
    EXPECT_EQ(state.request.width, 300);
}

TEST_F(WindowSystem, AForegroundTheHostCannotGiveIsRefusedAndTheFocusStaysLocal) {
    scripted.setCapabilities({.raisesAndFocuses = false});
    HWND w = makeWindow();
    ShowWindow(w, SW_SHOW);
    EXPECT_FALSE(SetForegroundWindow(w));
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_EQ(SetFocus(w), nullptr);
    EXPECT_EQ(GetFocus(), w) << "keys are still routed to the focus window";
    EXPECT_EQ(scripted.raisedWindow(), 0u) << "the host was asked to raise it";
    EXPECT_EQ(scripted.focusedWindow(), 0u);
    EXPECT_THAT(messagesOf(seen), ElementsAre(WM_SHOWWINDOW, WM_SETFOCUS));
}

// The answer depends on the mode as well as the host. 1280x720 is listed but would need a switch,
// so it gives DISP_CHANGE_FAILED, even when only tested. 1234x720 is listed nowhere and gives
// DISP_CHANGE_BADMODE. 1920x1080 is already current, so it succeeds with no request to the host.
TEST_F(WindowSystem, AModeSwitchTheHostCannotMakeFailsAsTheDriverRefusesIt) {
    scripted.setCapabilities({.switchesModes = false});
    DEVMODEW mode{};
    mode.dmSize = sizeof(DEVMODEW);
    mode.dmPelsWidth = 1280;
    mode.dmPelsHeight = 720;
    mode.dmBitsPerPel = 32;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_FAILED);
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, 0x00000002 /* CDS_TEST */), DISP_CHANGE_FAILED);
    mode.dmPelsWidth = 1234;
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_BADMODE) << "a mode no display lists";
    mode.dmPelsWidth = 1920;
    mode.dmPelsHeight = 1080;
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL) << "the mode it is in";
    EXPECT_EQ(ChangeDisplaySettingsW(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_TRUE(scripted.modeRequests().empty()) << "the host was asked to switch";
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
}

// One key with the messages its press and release must become. `alt` is the state the host reports
// along with the key. `name` becomes part of the test's name, so it must hold no spaces or
// punctuation.
struct KeyCase {
    const char* name;
    UINT virtualKey;
    bool alt;
    UINT downMessage;
    UINT upMessage;
};

class WindowSystemKeys : public WindowSystem, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(WindowSystemKeys, HostKeysBecomeTheWindowsKeyMessages) {
    const KeyCase& c = GetParam();
    HWND w = makeWindow();
    SetFocus(w);
    scripted.keyDownAt(0, c.virtualKey, c.alt);
    scripted.keyUpAt(0, c.virtualKey, c.alt);
    MSG down{}, up{};
    ASSERT_TRUE(PeekMessageW(&down, nullptr, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&up, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(down.hwnd, w);
    EXPECT_EQ(down.message, c.downMessage);
    EXPECT_EQ(down.wParam, c.virtualKey);
    EXPECT_EQ(up.message, c.upMessage);
    EXPECT_EQ(up.wParam, c.virtualKey);
    // Bit 31 of lParam is set for a release. The mask picks out that bit alone, so the repeat
    // count and other flags do not matter here.
    EXPECT_NE(up.lParam & (LPARAM{1} << 31), 0) << "transition bit of a release";
}

// F10 is a system key even without Alt, and Alt pressed and released alone gives system messages
// both ways. The next test covers Alt with another key in between.
INSTANTIATE_TEST_SUITE_P(Classification, WindowSystemKeys,
                         ::testing::Values(KeyCase{"Escape", VK_ESCAPE, false, WM_KEYDOWN, WM_KEYUP},
                                           KeyCase{"Letter", 'A', false, WM_KEYDOWN, WM_KEYUP},
                                           KeyCase{"LetterWithAlt", 'A', true, WM_SYSKEYDOWN, WM_SYSKEYUP},
                                           KeyCase{"F10", VK_F10, false, WM_SYSKEYDOWN, WM_SYSKEYUP},
                                           KeyCase{"AltAlone", VK_MENU, true, WM_SYSKEYDOWN, WM_SYSKEYUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The last release is reported with the same arguments as in the AltAlone case, yet it gives
// WM_KEYUP instead of WM_SYSKEYUP. The X pressed in between makes the difference, so the
// classification has to remember what happened since Alt went down.
TEST_F(WindowSystem, AltReleasedAfterAnotherKeyIsAPlainKeyUp) {
    makeWindow();
    scripted.keyDownAt(0, VK_MENU, true);
    scripted.keyDownAt(0, 'X', true);
    scripted.keyUpAt(0, 'X', true);
    scripted.keyUpAt(0, VK_MENU, true);
    std::vector<UINT> order;
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(msg.message);
    }
    EXPECT_THAT(order, ElementsAre(WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_KEYUP));
}

TEST_F(WindowSystem, DefaultProcessingCreatesClosesAndHandlesAltF4) {
    HWND w = makeWindow();
    // Called directly, past recordingProc, so this message does not show up in `seen`.
    EXPECT_EQ(DefWindowProcW(w, WM_NCCREATE, 0, 0), TRUE);
    // Bit 29 of lParam is the context bit, saying Alt is down; with F4 it makes default processing
    // send WM_SYSCOMMAND, then WM_CLOSE, then destroy the window. Each message is sent from inside
    // the one before, so the whole chain has run when SendMessageW returns.
    SendMessageW(w, WM_SYSKEYDOWN, VK_F4, LPARAM{1} << 29);
    EXPECT_THAT(messagesOf(seen), ElementsAre(WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(w));
    created.clear();
}

TEST_F(WindowSystem, DisplayMetricsAndModeChanges) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    DEVMODEW mode{};
    mode.dmSize = sizeof(DEVMODEW);
    mode.dmPelsWidth = 1920;
    mode.dmPelsHeight = 1080;
    mode.dmBitsPerPel = 32;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_FALSE(scripted.displayModeChanged()) << "the current mode needs no change";
    mode.dmPelsWidth = 1280;
    mode.dmPelsHeight = 720;
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_TRUE(scripted.displayModeChanged());
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    // A null mode goes back to the display's original settings, so the width returns from 1280 to
    // 1920.
    EXPECT_EQ(ChangeDisplaySettingsW(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    mode.dmPelsWidth = 1234;
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
    mode.dmSize = 220;
    EXPECT_EQ(ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
}

TEST_F(WindowSystem, MessageBoxReachesTheHostWithItsOwner) {
    HWND w = makeWindow();
    EXPECT_EQ(MessageBoxW(w, L"Text é", L"Caption", MB_OK), IDOK);
    ASSERT_EQ(scripted.boxes().size(), 1u);
    // The owner reaches the host as the host's own window id, not as the HWND.
    EXPECT_EQ(scripted.boxes()[0].owner, scripted.windows().back().id);
    EXPECT_EQ(scripted.boxes()[0].caption, "Caption");
    // Text goes to the host as UTF-8: é is U+00E9, which becomes the two bytes C3 A9.
    EXPECT_EQ(scripted.boxes()[0].text, "Text \xC3\xA9");
}

// The program is built with UNICODE, so the stock names are wide and fit the W calls.
static_assert(std::is_same_v<decltype(IDI_WINLOGO), LPWSTR> && std::is_same_v<decltype(IDC_ARROW), LPWSTR>);

TEST_F(WindowSystem, StockIconsAndTheArrowCursorAreFoundByName) {
    HICON logo = LoadIconW(nullptr, IDI_WINLOGO);
    HICON application = LoadIconW(nullptr, IDI_APPLICATION);
    EXPECT_NE(logo, nullptr);
    EXPECT_NE(application, nullptr);
    EXPECT_NE(logo, application);
    // 32517 is the number behind IDI_WINLOGO. Asking again must give the same handle, not a new
    // icon for each call.
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(32517)), logo);
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
}

TEST_F(WindowSystem, BadArgumentsGetTheFailureResult) {
    HWND bogus = reinterpret_cast<HWND>(0x1234);
    MSG msg{};
    EXPECT_FALSE(DestroyWindow(bogus));
    EXPECT_FALSE(DestroyWindow(nullptr));
    EXPECT_FALSE(ShowWindow(bogus, SW_SHOW));
    EXPECT_FALSE(SetForegroundWindow(bogus));
    EXPECT_EQ(SetFocus(bogus), nullptr);
    EXPECT_FALSE(PostMessageW(bogus, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageW(bogus, WM_USER, 0, 0), 0);
    // WM_CLOSE would normally destroy its window; with no such window there is nothing to act on
    // and the result is 0.
    EXPECT_EQ(DefWindowProcW(bogus, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(PeekMessageW(nullptr, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(TranslateMessage(nullptr));
    EXPECT_EQ(DispatchMessageW(nullptr), 0);
    msg.hwnd = bogus;
    msg.message = WM_USER;
    EXPECT_EQ(DispatchMessageW(&msg), 0);
    EXPECT_EQ(RegisterClassExW(nullptr), 0);
    EXPECT_FALSE(UnregisterClassW(nullptr, nullptr));
    // MAKEINTRESOURCEW puts a small number where a string pointer is expected, so this name must
    // be recognised as a number and not read as text.
    EXPECT_FALSE(UnregisterClassW(MAKEINTRESOURCEW(7), nullptr));
    EXPECT_EQ(CreateWindowExW(0, nullptr, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateWindowExW(0, L"Nope", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(MessageBoxW(bogus, L"x", L"y", MB_OK), 0);
    EXPECT_EQ(GetSystemMetrics(99), 0);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
    // The arrow belongs to the system and is found only with a null instance; asking the program's
    // own module for it fails.
    EXPECT_EQ(LoadCursorW(GetModuleHandleW(nullptr), IDC_ARROW), nullptr);
    EXPECT_EQ(GetStockObject(-1), nullptr);
    EXPECT_EQ(GetStockObject(1000), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"other.dll"), nullptr);
    // MessageBoxW above failed for its unknown owner before a box reached the host.
    EXPECT_TRUE(scripted.boxes().empty());
}

TEST_F(WindowSystem, InjectedFaultsFailTheCallThePlatformsWay) {
    scripted.failCall(Op::CreateWindowExW, 1);
    // The number says which call fails, counted from here. testClass makes the first
    // GetModuleHandleW call, so the second is the direct one below, which returns null, and the
    // third works again. Another call added in between would shift the fault.
    scripted.failCall(Op::GetModuleHandleW, 2);
    WNDCLASSEXW wc = testClass();
    RegisterClassExW(&wc);
    EXPECT_EQ(CreateWindowExW(0, L"Test", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr), nullptr);
    EXPECT_EQ(GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    // This fault lies one layer lower: the API call itself goes ahead and the host fails to make
    // the window. The result is the same null, with WM_NCCREATE not sent.
    scripted.failHost(velmar::host::ScriptedHost::HostOp::CreateWindow, 1);
    EXPECT_EQ(CreateWindowExW(0, L"Test", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr), nullptr);
    EXPECT_TRUE(seen.empty()) << "no message reaches a window that was never made";
}

}  // namespace

namespace {

// Runs 253 keys, 1 to 254 without Alt itself, each with and without Alt. Every pair is taken from
// the queue before the next is reported, and the ASSERTs stop the test at a missing message, so
// that one key's leftovers are not judged as another's.
TEST_F(WindowSystem, EveryKeyWithAndWithoutAltIsClassifiedTheWindowsWay) {
    HWND w = makeWindow();
    SetFocus(w);
    for (UINT vk = 1; vk < 255; ++vk) {
        for (bool alt : {false, true}) {
            if (vk == VK_MENU) {
                continue;  // Alt itself: covered by the cases above
            }
            scripted.keyDownAt(0, vk, alt);
            scripted.keyUpAt(0, vk, alt);
            MSG down{}, up{};
            ASSERT_TRUE(PeekMessageW(&down, nullptr, 0, 0, PM_REMOVE));
            ASSERT_TRUE(PeekMessageW(&up, nullptr, 0, 0, PM_REMOVE));
            bool system = alt || vk == VK_F10;
            EXPECT_EQ(down.message, system ? WM_SYSKEYDOWN : WM_KEYDOWN) << "key " << vk << " alt " << alt;
            EXPECT_EQ(up.message, system ? WM_SYSKEYUP : WM_KEYUP) << "key " << vk << " alt " << alt;
            EXPECT_EQ(down.wParam, vk);
            EXPECT_EQ(up.wParam, vk);
            // The context bit follows Alt, not the message kind: F10 without Alt comes as
            // WM_SYSKEYDOWN with this bit at 0.
            EXPECT_EQ((down.lParam >> 29) & 1, alt ? 1 : 0) << "context bit";
        }
    }
}

}  // namespace
