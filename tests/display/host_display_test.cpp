// The stand-in over the real hosts: the X11 host on a real X display (run under
// with_xvfb.sh, no window manager): window geometry, decorations, title and
// class, focus, keys typed with xdotool, presented pixels read back with xwd,
// pacing, signals, Right Alt, a key held as the focus goes, the cursor hidden before
// a window is made; the Wayland host on Weston (with_weston.sh); and both hosts'
// behaviour with no display at all.
#include <d3d10.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include "com/live_objects.h"
#include "win32/window_system.h"
#include "support/run_command.h"
#include "host/shared/linux_process.h"
#include "host/wayland/wayland_host.h"
#include "host/x11/x11_host.h"

namespace {

using Clock = std::chrono::steady_clock;

using velmar::testing::run;

std::vector<MSG> received;

LRESULT CALLBACK recordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP || m == WM_CLOSE ||
        m == WM_DESTROY) {
        received.push_back(MSG{w, m, wp, lp, 0, {}});
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

template <class RealHost>
class HostDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        velmar::host::shared::prepareProcess();
        ASSERT_TRUE(host.start()) << host.lastError();
        velmar::host::installHost(&host);
        received.clear();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = L"StandIn";
        RegisterClassExW(&wc);
    }
    void TearDown() override {
        if (window != nullptr) {
            DestroyWindow(window);
        }
        UnregisterClassW(L"StandIn", nullptr);
        velmar::host::installHost(nullptr);
        EXPECT_EQ(velmar::com::liveObjects(), 0);
    }

    void open(int x, int y, int w, int h) {
        window = CreateWindowExW(WS_EX_APPWINDOW, L"StandIn", L"Stand-in \u03a9", WS_POPUP, x, y, w, h, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr) << host.lastError();
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        SetFocus(window);
        velmar::host::WindowId id = 0;
        ASSERT_TRUE(velmar::win32::hostWindow(window, id));
        if constexpr (requires { host.nativeWindow(id); }) {
            xid = std::to_string(host.nativeWindow(id));
        }
    }

    // Pumps and dispatches until `done` holds or two seconds pass.
    template <class Predicate>
    bool pumpUntil(Predicate done) {
        auto deadline = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < deadline) {
            MSG msg{};
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&msg);
            }
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    RealHost host;
    HWND window = nullptr;
    std::string xid;
};

using X11HostDisplay = HostDisplay<velmar::host::x11::X11Host>;

TEST_F(X11HostDisplay, WindowAppearsWhereAskedUndecoratedWithItsTitleAndClass) {
    open(-20, 30, 300, 200);
    std::string info = run("xwininfo -id " + xid);
    EXPECT_NE(info.find("Absolute upper-left X:  -20"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  30"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 300"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 200"), std::string::npos) << info;
    EXPECT_NE(info.find("IsViewable"), std::string::npos) << info;
    std::string props = run("xprop -id " + xid + " _NET_WM_NAME WM_CLASS _MOTIF_WM_HINTS WM_PROTOCOLS");
    EXPECT_NE(props.find("\"Stand-in \xCE\xA9\""), std::string::npos) << props;
    EXPECT_NE(props.find("\"StandIn\", \"StandIn\""), std::string::npos) << props;
    EXPECT_NE(props.find("= 0x2, 0x0, 0x0"), std::string::npos) << props;
    EXPECT_NE(props.find("WM_DELETE_WINDOW"), std::string::npos) << props;
    EXPECT_EQ(run("xdotool getwindowfocus"), xid + "\n") << "the keyboard focus";
}

TEST_F(X11HostDisplay, TypedKeysReachTheWindowProcedure) {
    open(100, 100, 200, 150);
    run("xdotool key Escape a alt+b F10");
    auto count = [](UINT message) {
        size_t n = 0;
        for (const MSG& m : received) {
            n += m.message == message;
        }
        return n;
    };
    ASSERT_TRUE(pumpUntil([&] { return count(WM_KEYUP) + count(WM_SYSKEYUP) >= 5; }));
    ASSERT_GE(received.size(), 4u);
    EXPECT_EQ(received[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(received[0].wParam, 27u);
    EXPECT_EQ(received[0].hwnd, window);
    bool letterA = false, altB = false, f10 = false;
    for (const MSG& m : received) {
        letterA |= m.message == WM_KEYDOWN && m.wParam == 'A';
        altB |= m.message == WM_SYSKEYDOWN && m.wParam == 'B';
        f10 |= m.message == WM_SYSKEYDOWN && m.wParam == VK_F10;
    }
    EXPECT_TRUE(letterA);
    EXPECT_TRUE(altB);
    EXPECT_TRUE(f10);
}

// Every key of a standard keyboard but Shift and Control (which xdotool presses
// and releases on its own around other keys), typed alone and with Alt held,
// through the real X server: the Windows virtual-key code and message kind for each.
TEST_F(X11HostDisplay, EveryKeyAloneAndWithAltGivesTheWindowsCodeAndKind) {
    struct Key {
        const char* keysym;
        WPARAM code;
    };
    std::vector<Key> keys = {
        {"Escape", VK_ESCAPE},
        {"Return", VK_RETURN},
        {"Tab", VK_TAB},
        {"BackSpace", VK_BACK},
        {"space", VK_SPACE},
        {"Left", VK_LEFT},
        {"Up", VK_UP},
        {"Right", VK_RIGHT},
        {"Down", VK_DOWN},
        {"Home", VK_HOME},
        {"End", VK_END},
        {"Prior", VK_PRIOR},
        {"Next", VK_NEXT},
        {"Insert", VK_INSERT},
        {"Delete", VK_DELETE},
        {"minus", VK_OEM_MINUS},
        {"equal", VK_OEM_PLUS},
        {"bracketleft", VK_OEM_4},
        {"bracketright", VK_OEM_6},
        {"backslash", VK_OEM_5},
        {"semicolon", VK_OEM_1},
        {"apostrophe", VK_OEM_7},
        {"grave", VK_OEM_3},
        {"comma", VK_OEM_COMMA},
        {"period", VK_OEM_PERIOD},
        {"slash", VK_OEM_2},
        {"KP_Add", VK_ADD},
        {"KP_Subtract", VK_SUBTRACT},
        {"KP_Multiply", VK_MULTIPLY},
        {"KP_Divide", VK_DIVIDE},
        {"KP_Enter", VK_RETURN},
        {"Pause", VK_PAUSE},
        {"Print", VK_SNAPSHOT},
        {"Scroll_Lock", VK_SCROLL},
        {"Menu", VK_APPS},
        {"Super_L", VK_LWIN},
    };
    for (char c = 'a'; c <= 'z'; ++c) {
        keys.push_back({nullptr, static_cast<WPARAM>(c - 'a' + 'A')});
    }
    for (int d = 0; d <= 9; ++d) {
        keys.push_back({nullptr, static_cast<WPARAM>('0' + d)});
    }
    for (int f = 1; f <= 12; ++f) {
        keys.push_back({nullptr, static_cast<WPARAM>(VK_F1 + f - 1)});
    }
    open(0, 0, 100, 100);
    // Typed four keys at a time, each batch pumped before the next: 24 messages
    // fit the input queue, which keeps about a second of frames (at least 30).
    constexpr size_t kBatch = 4;
    std::string command;
    std::vector<std::pair<UINT, WPARAM>> expected;
    for (size_t k = 0; k < keys.size(); ++k) {
        const Key& key = keys[k];
        std::string name;
        if (key.keysym != nullptr) {
            name = key.keysym;
        } else if (key.code >= 'A' && key.code <= 'Z') {
            name = std::string(1, static_cast<char>(key.code - 'A' + 'a'));
        } else if (key.code >= '0' && key.code <= '9') {
            name = std::string(1, static_cast<char>(key.code));
        } else {
            name = "F" + std::to_string(key.code - VK_F1 + 1);
        }
        bool system = key.code == VK_F10;
        command += " " + name;
        expected.push_back({system ? WM_SYSKEYDOWN : WM_KEYDOWN, key.code});
        expected.push_back({system ? WM_SYSKEYUP : WM_KEYUP, key.code});
        command += " alt+" + name;
        // xdotool lets go of Alt first: Alt's release is a plain one, since another
        // key went down while it was held, and so is the key's own.
        expected.push_back({WM_SYSKEYDOWN, VK_MENU});
        expected.push_back({WM_SYSKEYDOWN, key.code});
        expected.push_back({WM_KEYUP, VK_MENU});
        expected.push_back({system ? WM_SYSKEYUP : WM_KEYUP, key.code});
        if ((k + 1) % kBatch == 0 || k + 1 == keys.size()) {
            run("xdotool key --delay 2" + command);
            command.clear();
            ASSERT_TRUE(pumpUntil([&] { return received.size() >= expected.size(); })) << received.size();
        }
    }
    std::vector<std::pair<UINT, WPARAM>> got;
    for (const MSG& m : received) {
        got.push_back({m.message, m.message == WM_CLOSE ? 0 : m.wParam});
    }
    EXPECT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
        EXPECT_EQ(got[i], expected[i]) << "message " << i;
    }
}

TEST_F(X11HostDisplay, TerminationSignalBecomesACloseMessage) {
    open(0, 0, 100, 100);
    std::raise(SIGTERM);
    ASSERT_TRUE(pumpUntil([] { return !received.empty(); }));
    EXPECT_EQ(received[0].message, static_cast<UINT>(WM_CLOSE));
}

// Another client destroys the native window (XDestroyWindow): the window gets
// WM_DESTROY and is gone, and the host's calls on the old id do nothing.
TEST_F(X11HostDisplay, WindowDestroyedByAnotherClientGetsWmDestroyAndIsForgotten) {
    const char* tool = std::getenv("VELMAR_X_CLOSE_REQUEST");
    ASSERT_NE(tool, nullptr) << "VELMAR_X_CLOSE_REQUEST names tests/support/x_close_request";
    open(0, 0, 100, 100);
    velmar::host::WindowId id = 0;
    ASSERT_TRUE(velmar::win32::hostWindow(window, id));
    run(std::string(tool) + " --destroy " + xid);
    ASSERT_TRUE(pumpUntil([] { return !received.empty(); }));
    EXPECT_EQ(received[0].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(IsWindow(window), FALSE);
    window = nullptr;
    EXPECT_EQ(host.nativeWindow(id), 0u);
    host.showWindow(id, true);
    host.raiseAndFocus(id);
    velmar::host::Frame frame;
    frame.width = frame.height = 1;
    frame.uniform = true;
    EXPECT_EQ(host.present(id, frame, 0), velmar::host::PresentResult::Failed);
    host.destroyWindow(id);
    EXPECT_EQ(velmar::win32::liveWindowCount(), 0);
}

// What only a real server shows of keys and the cursor: the cursor hidden before a
// window is made is hidden over it too; Right Alt is an Alt; a key held while the
// focus goes away is let go. Keys are pressed through XTest by their keycodes, as
// a keyboard presses them (the Linux code + 8 on Xvfb).
constexpr unsigned keyA = 38, keyB = 56, keyRightAlt = 108;

class X11HostKeysAndCursor : public X11HostDisplay {
protected:
    void SetUp() override {
        X11HostDisplay::SetUp();
        tester = XOpenDisplay(nullptr);
        ASSERT_NE(tester, nullptr);
    }
    void TearDown() override {
        XCloseDisplay(tester);
        X11HostDisplay::TearDown();
    }
    void open() { X11HostDisplay::open(10, 10, 200, 150); }
    void key(unsigned keycode, bool down) {
        XTestFakeKeyEvent(tester, keycode, down ? True : False, CurrentTime);
        XSync(tester, False);
    }
    bool pumpFor(size_t count) {
        return pumpUntil([&] { return received.size() >= count; });
    }

    ::Display* tester = nullptr;  // the test's own connection, as a keyboard and a pointer
};

TEST_F(X11HostKeysAndCursor, TheCursorHiddenBeforeAWindowIsMadeIsHiddenOverIt) {
    ShowCursor(FALSE);
    open();
    run("xdotool mousemove --window " + xid + " 5 5 && xdotool sync >/dev/null 2>&1");
    XFixesCursorImage* image = XFixesGetCursorImage(tester);
    ASSERT_NE(image, nullptr);
    bool blank = true;
    for (int i = 0; i < image->width * image->height; ++i) {
        blank = blank && (image->pixels[i] >> 24) == 0;
    }
    XFree(image);
    EXPECT_TRUE(blank) << "a cursor shows over the window";
    ShowCursor(TRUE);
}

TEST_F(X11HostKeysAndCursor, RightAltIsAnAltForTheKeysPressedWithIt) {
    open();
    key(keyRightAlt, true);
    key(keyB, true);
    key(keyB, false);
    key(keyRightAlt, false);
    ASSERT_TRUE(pumpFor(4)) << received.size();
    EXPECT_EQ(received[0].message, static_cast<UINT>(WM_SYSKEYDOWN));
    EXPECT_EQ(received[0].wParam, static_cast<WPARAM>(VK_MENU));
    EXPECT_NE(received[0].lParam & (1 << 24), 0) << "Right Alt is the extended Alt";
    EXPECT_EQ(received[1].message, static_cast<UINT>(WM_SYSKEYDOWN)) << "B with Alt held";
    EXPECT_EQ(received[1].wParam, static_cast<WPARAM>('B'));
    EXPECT_EQ(received[2].message, static_cast<UINT>(WM_SYSKEYUP));
}

TEST_F(X11HostKeysAndCursor, AKeyHeldWhenTheFocusGoesIsLetGoAndNoLongerDown) {
    open();
    key(keyA, true);
    ASSERT_TRUE(pumpFor(1));
    EXPECT_EQ(received[0].message, static_cast<UINT>(WM_KEYDOWN));
    // Another window takes the focus while A is still held.
    Window other = XCreateSimpleWindow(tester, DefaultRootWindow(tester), 300, 300, 50, 50, 0, 0, 0);
    XMapWindow(tester, other);
    XSync(tester, False);
    XSetInputFocus(tester, other, RevertToParent, CurrentTime);
    XSync(tester, False);
    EXPECT_TRUE(pumpFor(2)) << "no release came";
    key(keyA, false);  // let go where the focus is now
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[1].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(received[1].wParam, static_cast<WPARAM>('A'));
    // Back in the window, A pressed again is a new press, not a repeat of one still down.
    XSetInputFocus(tester, std::stoul(xid), RevertToParent, CurrentTime);
    key(keyA, true);
    key(keyA, false);
    ASSERT_TRUE(pumpFor(4)) << received.size();
    EXPECT_EQ(received[2].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(received[2].lParam & (1 << 30), 0) << "A was still down";
    XDestroyWindow(tester, other);
}

template <class RealHost>
class HostPresent : public HostDisplay<RealHost> {
    using Base = HostDisplay<RealHost>;

protected:
    using Base::window;

protected:
    void createChain() {
        this->open(50, 60, 160, 120);
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferCount = 1;
        desc.BufferDesc.Width = 160;
        desc.BufferDesc.Height = 120;
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.OutputWindow = window;
        desc.SampleDesc = {1, 0};
        desc.Windowed = TRUE;
        ASSERT_EQ(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION,
                                                &desc, &swapChain, &device),
                  S_OK);
        ID3D10Texture2D* buffer = nullptr;
        swapChain->GetBuffer(0, IID_ID3D10Texture2D, reinterpret_cast<void**>(&buffer));
        device->CreateRenderTargetView(buffer, nullptr, &view);
        buffer->Release();
    }
    void TearDown() override {
        if (view != nullptr) {
            view->Release();
        }
        if (swapChain != nullptr) {
            swapChain->Release();
        }
        if (device != nullptr) {
            device->Release();
        }
        Base::TearDown();
    }

    // Nanoseconds from before the first of `frames` presents to after the last.
    int64_t presentsTakeNs(UINT syncInterval, int frames) {
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        auto start = Clock::now();
        for (int i = 0; i < frames; ++i) {
            device->ClearRenderTargetView(view, grey);
            swapChain->Present(syncInterval, 0);
        }
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    }

    IDXGISwapChain* swapChain = nullptr;
    ID3D10Device* device = nullptr;
    ID3D10RenderTargetView* view = nullptr;
};

using X11HostPresent = HostPresent<velmar::host::x11::X11Host>;

TEST_F(X11HostPresent, ShowsTheClearedColourInTheWindow) {
    createChain();
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    device->ClearRenderTargetView(view, colour);
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    run("xdotool sync >/dev/null 2>&1");
    std::string colours = run("xwd -silent -id " + xid + " | convert xwd:- -unique-colors txt:-");
    EXPECT_NE(colours.find("(64,128,191)"), std::string::npos) << colours;
    EXPECT_EQ(colours.find("\n", colours.find("\n") + 1) + 1, colours.size()) << "one colour only:\n" << colours;
}

// Xvfb reports no rate, so the host's own 60 Hz applies. The pacing's arithmetic
// is proved against a virtual clock; here only what a busy machine cannot bend:
// paced presents never come faster than the refreshes (a lower bound on their
// time), nor at half their rate, and unpaced ones do not wait for them.
TEST_F(X11HostPresent, SyncIntervalOneWaitsForEachRefreshAndZeroForNone) {
    createChain();
    constexpr int frames = 60;
    constexpr int64_t periodNs = 1000000000 / 60;
    const int64_t paced = presentsTakeNs(1, frames);
    EXPECT_GE(paced, (frames - 1) * periodNs) << "faster than the display";
    EXPECT_LT(paced, frames * periodNs * 3 / 2) << "slower than the display by far";
    const int64_t unpaced = presentsTakeNs(0, frames);
    EXPECT_LT(unpaced, (frames - 1) * periodNs / 2) << "a present without sync waited";
    ShowWindow(window, SW_HIDE);
    const int64_t hidden = presentsTakeNs(1, frames);
    EXPECT_GE(hidden, (frames - 1) * periodNs) << "a present that shows nothing did not wait";
    std::printf("%d presents: Present(1, 0) %.1f ms, Present(0, 0) %.1f ms, hidden Present(1, 0) %.1f ms\n", frames,
                paced / 1e6, unpaced / 1e6, hidden / 1e6);
}

// The Wayland host as a client of Weston (with_weston.sh with its X11 backend;
// skipped elsewhere): keys typed into Weston's output window reach the window
// procedure as on X11, a held key repeats, and Weston's close request (F12 in the
// test compositor) becomes WM_CLOSE. The window takes the keyboard once it has
// shown a frame.
class WaylandHostOnWeston : public HostPresent<velmar::host::wayland::WaylandHost> {
protected:
    void SetUp() override {
        const char* x = std::getenv("VELMAR_WESTON_X");
        if (x == nullptr || std::getenv("WAYLAND_DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs a Wayland compositor (with_weston.sh)";
        }
        outputDisplay = x;
        HostPresent::SetUp();
    }

    // xdotool on the X display that shows Weston's output.
    void type(const std::string& arguments) { run("DISPLAY=" + outputDisplay + " xdotool " + arguments); }

    // Shows grey frames until typed keys arrive, then forgets what arrived. Spaces
    // typed before the window had the keyboard are lost; a Tab typed after the first
    // one arrived comes behind every space still on its way.
    void showAndTakeTheKeyboard() {
        createChain();
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        auto arrived = [](WPARAM key) {
            return std::any_of(received.begin(), received.end(),
                               [key](const MSG& m) { return m.message == WM_KEYUP && m.wParam == key; });
        };
        ASSERT_TRUE(pumpUntil([&] {
            device->ClearRenderTargetView(view, grey);
            swapChain->Present(1, 0);
            type("key space");
            return arrived(VK_SPACE);
        })) << "the window never took the keyboard";
        type("key Tab");
        ASSERT_TRUE(pumpUntil([&] { return arrived(VK_TAB); }));
        received.clear();
    }

    std::vector<std::pair<UINT, WPARAM>> messages() const {
        std::vector<std::pair<UINT, WPARAM>> out;
        for (const MSG& m : received) {
            out.push_back({m.message, m.message == WM_CLOSE ? 0 : m.wParam});
        }
        return out;
    }

    std::string outputDisplay;
};

TEST_F(WaylandHostOnWeston, KeysAndAltGiveTheSameMessagesAsOnX11) {
    showAndTakeTheKeyboard();
    type("key Escape a alt+b F10");
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_KEYDOWN, VK_ESCAPE},  {WM_KEYUP, VK_ESCAPE}, {WM_KEYDOWN, 'A'},   {WM_KEYUP, 'A'},
        {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'B'},  {WM_KEYUP, VK_MENU}, {WM_KEYUP, 'B'},
        {WM_SYSKEYDOWN, VK_F10},  {WM_SYSKEYUP, VK_F10},
    };
    ASSERT_TRUE(pumpUntil([&] { return received.size() >= expected.size(); })) << received.size();
    EXPECT_EQ(messages(), expected);
    EXPECT_EQ(received[0].hwnd, window);
}

TEST_F(WaylandHostOnWeston, AHeldKeyRepeatsUntilItsRelease) {
    showAndTakeTheKeyboard();
    type("keydown a sleep 0.8 keyup a");
    ASSERT_TRUE(pumpUntil([&] { return !received.empty() && received.back().message == WM_KEYUP; }));
    ASSERT_GE(received.size(), 3u) << "a first press, repeats after the compositor's delay, a release";
    EXPECT_EQ(received.front().lParam & (1 << 30), 0) << "the first press comes from a key that was up";
    long repeats = 0;
    for (size_t i = 1; i + 1 < received.size(); ++i) {
        EXPECT_EQ(received[i].message, static_cast<UINT>(WM_KEYDOWN)) << i;
        EXPECT_EQ(received[i].wParam, static_cast<WPARAM>('A')) << i;
        EXPECT_NE(received[i].lParam & (1 << 30), 0) << "repeat " << i << " comes from a key already down";
        repeats += received[i].lParam & 0xFFFF;  // repeats waiting together share one message
    }
    // Weston repeats 40 times a second after 400 ms: some 16 in the 800 ms held.
    EXPECT_GE(repeats, 2);
    EXPECT_EQ(received.back().wParam, static_cast<WPARAM>('A'));
    std::printf("held for 800 ms: %ld repeats in %zu messages\n", repeats, received.size() - 2);
}

TEST_F(WaylandHostOnWeston, TheCompositorsCloseRequestBecomesWmClose) {
    showAndTakeTheKeyboard();
    type("key F12");
    ASSERT_TRUE(pumpUntil([] { return !received.empty(); }));
    EXPECT_EQ(messages(), (std::vector<std::pair<UINT, WPARAM>>{{WM_CLOSE, 0}}));
}

TEST_F(WaylandHostOnWeston, MetricsGiveTheOutputsSize) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

// With no display named, a host does not start, offers no output and writes the
// box to standard error with the reason.
template <class RealHost>
void expectNoDisplay(const std::string& reason) {
    RealHost host;
    EXPECT_FALSE(host.start());
    EXPECT_EQ(host.lastError(), reason);
    velmar::host::installHost(&host);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, L"Could not initialize Direct3D.", L"Error", MB_OK), IDOK);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error: Could not initialize Direct3D.\n" + reason + "\n");
    velmar::host::installHost(nullptr);
}

TEST(HostsWithNoDisplay, SayWhyAndShowTheBoxOnStandardError) {
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr) {
            saved.push_back({variable, value});
        }
        unsetenv(variable);
    }
    expectNoDisplay<velmar::host::x11::X11Host>("X11: no display found (DISPLAY is not set)");
    expectNoDisplay<velmar::host::wayland::WaylandHost>("Wayland: no compositor found (WAYLAND_DISPLAY is not set)");
    for (const auto& [variable, value] : saved) {
        setenv(variable.c_str(), value.c_str(), 1);
    }
}

}  // namespace
