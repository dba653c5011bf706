// Hostile message streams through the program's window procedure and main loop,
// with the scripted host: any message posted or sent, keys in any order, floods
// and auto-repeats past the input bound, close requests, termination, the window
// destroyed by the program or by the host, host and stand-in calls failing
// mid-run, display-mode changes, and a failed start with its box. After each run
// everything must be released and the exit status must be 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/calls.h"
#include "com/live_objects.h"
#include "host/scripted/scripted_host.h"
#include "win32/window_system.h"

namespace {

using velmar::host::Op;
using HostOp = velmar::host::ScriptedHost::HostOp;

// An input is a list of 16-byte records, taken a burst per pass of the loop:
//   byte 0      action (modulo 16, see `act`)
//   byte 1      bits 0-3: records in this burst after this one;
//               bit 4: pick the message from the table of interesting ones;
//               bit 5: keep only the low byte of wParam; bit 6: Alt held
//   bytes 2-3   message number (or table index); 0xFFFF makes a key repeat run
//               long enough to fill its count, a key flood pass the highest
//               bound, or a post burst fill the queue (once a run: they are slow)
//   bytes 4-11  wParam
//   bytes 12-15 lParam, sign-extended
// A first record whose byte 0 is 0xF0 or more sets the run up instead (see
// `setUp`) and is not a message.
constexpr size_t kRecord = 16;
constexpr UINT kInteresting[] = {WM_KEYDOWN,  WM_KEYUP,     WM_SYSKEYDOWN, WM_SYSKEYUP,  WM_CLOSE,      WM_DESTROY,
                                 WM_QUIT,     WM_NCCREATE,  WM_CREATE,     WM_NCDESTROY, WM_SYSCOMMAND, WM_SHOWWINDOW,
                                 WM_SETFOCUS, WM_KILLFOCUS, WM_NULL,       WM_USER};
// Start-up calls a setup record can make fail; one past the end fails the host's
// window creation instead.
constexpr Op kStartFaults[] = {Op::CreateDXGIFactory,
                               Op::EnumAdapters,
                               Op::EnumOutputs,
                               Op::GetDisplayModeList,
                               Op::GetAdapterDesc,
                               Op::D3D10CreateDeviceAndSwapChain,
                               Op::GetBuffer,
                               Op::CreateTexture2D,
                               Op::CreateRenderTargetView,
                               Op::CreateDepthStencilView,
                               Op::CreateDepthStencilState,
                               Op::CreateRasterizerState,
                               Op::MessageBoxW,
                               Op::RegisterClassExW,
                               Op::CreateWindowExW};
// Calls that may fail while the loop runs without leaving anything behind.
constexpr Op kRunFaults[] = {Op::PeekMessageW,
                             Op::TranslateMessage,
                             Op::DispatchMessageW,
                             Op::Present,
                             Op::ClearRenderTargetView,
                             Op::ClearDepthStencilView,
                             Op::DefWindowProcW,
                             Op::PostQuitMessage,
                             Op::PostMessageW,
                             Op::SendMessageW,
                             Op::ChangeDisplaySettingsW,
                             Op::SetFullscreenState,
                             Op::SetForegroundWindow,
                             Op::SetFocus,
                             Op::ShowWindow};
constexpr HostOp kHostFaults[] = {HostOp::Present, HostOp::SetDisplayMode};
constexpr HRESULT kResults[] = {E_FAIL, E_OUTOFMEMORY, DXGI_ERROR_NOT_FOUND, DXGI_ERROR_INVALID_CALL};
constexpr velmar::host::DisplayMode kRates[] = {{1920, 1080, 32, 60, 1},       {1920, 1080, 32, 144, 1},
                                                {1920, 1080, 32, 60000, 1001}, {1920, 1080, 32, 0, 1},
                                                {1920, 1080, 32, 1, 1},        {1920, 1080, 32, 100000, 1}};

unsigned long long messagesFed = 0;
unsigned long long runs = 0;

void report() { std::fprintf(stderr, "fuzz: %llu message streams, %llu messages in all\n", runs, messagesFed); }

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz: %s (live: %s)\n", what, velmar::com::describeLiveObjects().c_str());
        std::abort();
    }
}

template <class T>
T read(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T, size_t N>
const T& pick(const T (&table)[N], size_t index) {
    return table[index % N];
}

// A setup record: byte 2 picks a start-up fault (0: none), byte 3 its nth call
// (1 or 2), byte 4 its result; byte 5 an adapter description of that many copies
// of the character in bytes 6-7 (0: the host's own); byte 8 the display's refresh.
// Returns whether the start may fail.
bool setUp(velmar::host::ScriptedHost& host, const uint8_t* r) {
    velmar::host::Display display;
    display.current = pick(kRates, r[8]);
    display.modes = {{640, 480, 32, 0, 1}, {800, 600, 32, 60, 1}, {1280, 720, 32, 120, 1}, display.current};
    host.setDisplays({display});
    if (r[5] != 0) {
        velmar::host::AdapterDescription adapter = host.adapter();
        adapter.description.assign(r[5], static_cast<wchar_t>(read<uint16_t>(r + 6)));
        host.setAdapter(adapter);
    }
    size_t fault = r[2] % (std::size(kStartFaults) + 2);
    if (fault == 0) {
        return r[5] != 0;  // a description that may not convert or fit
    }
    if (fault == std::size(kStartFaults) + 1) {
        host.failHost(HostOp::CreateWindow, 1);
    } else {
        host.failCall(kStartFaults[fault - 1], 1 + (r[3] & 1), pick(kResults, r[4]));
    }
    return true;
}

// A display-mode change by another caller: one of the display's modes or the
// restore, as a test or for real, with a good or a bad record size.
void changeMode(velmar::host::ScriptedHost& host, WPARAM which, LPARAM how) {
    auto displays = host.displays();
    const auto& modes = displays.front().modes;
    size_t index = which % (modes.size() + 1);
    if (index == modes.size()) {
        ChangeDisplaySettingsW(nullptr, 0);
        return;
    }
    DEVMODEW mode{};
    mode.dmSize = (how & 4) != 0 ? 48 : sizeof(DEVMODEW);
    mode.dmPelsWidth = modes[index].width;
    mode.dmPelsHeight = modes[index].height;
    mode.dmBitsPerPel = modes[index].bitsPerPixel;
    mode.dmDisplayFrequency = static_cast<DWORD>(which >> 8);
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | ((how & 1) != 0 ? DM_DISPLAYFREQUENCY : 0);
    ChangeDisplaySettingsW(&mode, (how & 2) != 0 ? 0x00000002u /* CDS_TEST */ : CDS_FULLSCREEN);
}

// Acts out one record as another sender would; returns how many passes of the
// loop the messages it made can take at most. `longRunMade` allows one slow
// burst (see byte 2-3 above) a run.
uint64_t act(velmar::host::ScriptedHost& host, const uint8_t* r, bool& longRunMade) {
    HWND window = GetForegroundWindow();
    UINT message = read<uint16_t>(r + 2);
    bool longRun = message == 0xFFFF && !longRunMade;
    longRunMade = longRunMade || longRun;
    if ((r[1] & 0x10) != 0) {
        message = pick(kInteresting, message);
    }
    auto wParam = static_cast<WPARAM>(read<uint64_t>(r + 4));
    if ((r[1] & 0x20) != 0) {
        wParam &= 0xFF;
    }
    auto lParam = static_cast<LPARAM>(read<int32_t>(r + 12));
    bool alt = (r[1] & 0x40) != 0;
    auto key = static_cast<uint32_t>(wParam & 0x1FF);
    ++messagesFed;
    switch (r[0] % 16) {
        case 0: PostMessageW(window, message, wParam, lParam); return 1;
        case 1: SendMessageW(window, message, wParam, lParam); return 0;
        case 2: PostMessageW(nullptr, message, wParam, lParam); return 1;
        case 3: host.keyDownAt(0, key, alt); return 1;
        case 4: host.keyUpAt(0, key, alt); return 1;
        case 5: host.closeAt(0); return 0;
        case 6: DestroyWindow(window); return 0;
        case 7: PostMessageW(window, WM_QUIT, wParam, lParam); return 1;
        case 8: host.terminateAt(0); return 0;
        case 9: host.windowDestroyedAt(0); return 0;
        case 10: {
            int count = 1 + static_cast<int>(lParam & 0x3F) + (longRun ? 0xFFFF : 0);
            host.keyRepeatsAt(0, key, count, alt);
            messagesFed += static_cast<unsigned>(count - 1);
            return 3;
        }
        case 11: {
            int count = 1 + static_cast<int>(lParam & 0x7F) + (longRun ? 1000 : 0);
            for (int i = 0; i < count; ++i) {
                auto k = static_cast<uint32_t>((key + static_cast<uint32_t>(i / 2)) & 0x1FF);
                i % 2 == 0 ? host.keyDownAt(0, k, alt) : host.keyUpAt(0, k, alt);
            }
            messagesFed += static_cast<unsigned>(count - 1);
            return static_cast<uint64_t>(count);
        }
        case 12: {
            HostOp op = pick(kHostFaults, message);
            host.failHost(op, host.hostCount(op) + 1 + static_cast<int>(wParam & 3));
            return 0;
        }
        case 13: {
            Op op = pick(kRunFaults, message);
            host.failCall(op, host.count(op) + 1 + static_cast<int>(wParam & 3), pick(kResults, wParam >> 2));
            return 0;
        }
        case 14: changeMode(host, wParam, lParam); return 0;
        default: {
            // A burst of posts, or enough to pass the queue's limit to the window,
            // which the host then destroys: that drops them, where draining them
            // would take ten thousand passes.
            int count = longRun && window != nullptr ? 10001 : 1 + static_cast<int>(lParam & 0xF);
            for (int i = 0; i < count; ++i) {
                PostMessageW(window, message, wParam, lParam);
            }
            if (count > 16) {
                host.windowDestroyedAt(0);
            }
            messagesFed += static_cast<unsigned>(count - 1);
            return count > 16 ? 1 : static_cast<uint64_t>(count);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(report);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmar::host::ScriptedHost host;
    host.setRecording(false);
    const size_t records = size / kRecord;
    size_t next = 0;
    bool startMayFail = false;
    if (records > 0 && data[0] >= 0xF0) {
        startMayFail = setUp(host, data);
        next = 1;
    }
    // Every pass pumps once and takes at most one message; the limit grows with
    // the passes the messages made so far can take, so only a loop that does not
    // end runs past it.
    uint64_t passes = 16;
    bool longRunMade = false;
    host.setRunawayLimit(passes);
    host.setPumpHook([&] {
        check(velmar::win32::queuedInputCount() <= velmar::win32::inputQueueLimit(), "input past the queue's limit");
        if (next >= records) {
            PostQuitMessage(0);
            return;
        }
        size_t burst = 1 + (data[next * kRecord + 1] & 0x0F);
        for (; burst > 0 && next < records; --burst, ++next) {
            passes += 1 + act(host, data + next * kRecord, longRunMade);
        }
        host.setRunawayLimit(passes);
    });
    velmar::host::installHost(&host, &host);
    int status = WinMain(nullptr, nullptr, nullptr, 0);
    ++runs;
    check(status == 0, "exit status not 0");
    check(velmar::com::liveObjects() == 0, "graphics objects left alive");
    check(velmar::win32::liveWindowCount() == 0, "a window left");
    check(velmar::win32::registeredClassCount() == 0, "a class left registered");
    check(velmar::win32::cursorCounter() == 0, "cursor counter not back at 0");
    check(!host.ranAway(), "the loop did not end");
    check(host.boxes().size() <= (startMayFail ? 1u : 0u), "an error box without a failed start");
    velmar::host::installHost(nullptr);
    return 0;
}
