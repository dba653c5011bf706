// The stand-in over each real host, for what is that host's own (what every
// host owes is the conformance table's, tests/host): on X11 (with_xvfb.sh, no
// window manager) the window's decorations, title, class and focus, and the
// presents' pacing at Xvfb's rate; on Weston (with_weston.sh) its own close
// shortcut and its output's size.
#include <d3d10.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/live_objects.h"
#include "win32/window_system.h"
#include "support/run_command.h"
#include "host/shared/linux_process.h"
#include "host/wayland/wayland_host.h"
#include "host/x11/x11_host.h"

// Last: Xlib's macros (None, Bool) would rewrite the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// Each frame is drawn, also one of the colour before over the whole window (its
// pixel is the host's already): whatever another client drew over the window is
// covered by the next frame, after a frame of another colour too.
TEST_F(X11HostPresent, EachFrameIsDrawnAgainOverWhatAnotherClientDrew) {
    createChain();
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const auto target = static_cast<::Window>(std::stoul(xid));
    GC black = XCreateGC(other, target, 0, nullptr);
    XSetForeground(other, black, BlackPixel(other, DefaultScreen(other)));
    // The window's pixels, one value each.
    auto shown = [&] {
        XSync(other, False);
        std::vector<unsigned long> pixels;
        if (XImage* image = XGetImage(other, target, 0, 0, 160, 120, AllPlanes, ZPixmap)) {
            for (int y = 0; y < 120; ++y) {
                for (int x = 0; x < 160; ++x) {
                    pixels.push_back(XGetPixel(image, x, y));
                }
            }
            XDestroyImage(image);
        }
        return pixels;
    };
    auto present = [&](const float(&colour)[4]) {
        device->ClearRenderTargetView(view, colour);
        swapChain->Present(0, 0);
    };
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f}, red[4] = {0.8f, 0.1f, 0.1f, 1.0f};
    struct Step {
        const char* name;
        const float (&colour)[4];
    };
    for (const Step& step : {Step{"grey", grey}, Step{"grey again", grey}, Step{"red", red}, Step{"red again", red},
                             Step{"grey after red", grey}}) {
        SCOPED_TRACE(step.name);
        present(step.colour);
        const std::vector<unsigned long> frame = shown();
        ASSERT_EQ(frame.size(), 160u * 120u);
        XFillRectangle(other, target, black, 0, 0, 160, 120);
        ASSERT_NE(shown(), frame) << "the other client's black did not show";
        present(step.colour);
        EXPECT_EQ(shown(), frame) << "the same frame again left the other client's black";
    }
    XFreeGC(other, black);
    XCloseDisplay(other);
}

// A frame goes out only once the server has answered for the one before: with
// the server stopped, the first present after it sends its frame (and waits its
// limit) and the next ones show nothing; once it runs again, frames are shown.
TEST_F(X11HostPresent, FramesWaitForTheServersAnswerToTheFrameBefore) {
    const char* server = std::getenv("VELMAR_XVFB_PID");
    ASSERT_NE(server, nullptr) << "needs with_xvfb.sh";
    createChain();
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    auto present = [&] {
        device->ClearRenderTargetView(view, grey);
        return swapChain->Present(0, 0);
    };
    ASSERT_EQ(present(), S_OK);
    ASSERT_EQ(present(), S_OK);  // the colour before: its steady frame
    run(std::string("kill -STOP ") + server);
    // Stopped once its state says so.
    ASSERT_TRUE(pumpUntil([&] {
        const std::string state = run(std::string("cut -d ' ' -f 3 /proc/") + server + "/stat");
        return state.rfind('T', 0) == 0;
    }));
    std::vector<HRESULT> stopped;
    for (int i = 0; i < 4; ++i) {
        stopped.push_back(present());
    }
    run(std::string("kill -CONT ") + server);
    EXPECT_EQ(stopped, (std::vector<HRESULT>{S_OK, DXGI_STATUS_OCCLUDED, DXGI_STATUS_OCCLUDED, DXGI_STATUS_OCCLUDED}));
    EXPECT_TRUE(pumpUntil([&] { return present() == S_OK; })) << "no frame shown once the server ran again";
}

// The Wayland host as a client of Weston (with_weston.sh with its X11 backend;
// skipped elsewhere): Weston's close request (F12 in the test compositor)
// becomes WM_CLOSE. The window takes the keyboard once it has shown a frame.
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

}  // namespace
