// Hostile message streams through the program's window procedure and main loop,
// with the scripted host: any message number, wParam and lParam, posted or sent,
// keys up and down in any order, close and destroy requests and quit. After each
// run everything must be released and the exit status must be 0.
//
// An input is a list of 16-byte records, taken a burst per pass of the loop:
//   byte 0      action: post, send, thread post, host key down, host key up,
//               close request, destroy the window, post WM_QUIT
//   byte 1      bits 0-3: records in this burst after this one;
//               bit 4: pick the message from the table of interesting ones;
//               bit 5: keep only the low byte of wParam
//   bytes 2-3   message number (or table index)
//   bytes 4-11  wParam
//   bytes 12-15 lParam, sign-extended
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com/live_objects.h"
#include "host/scripted/scripted_host.h"
#include "win32/window_system.h"

namespace {

constexpr size_t kRecord = 16;
constexpr UINT kInteresting[] = {WM_KEYDOWN,  WM_KEYUP,     WM_SYSKEYDOWN, WM_SYSKEYUP,  WM_CLOSE,      WM_DESTROY,
                                 WM_QUIT,     WM_NCCREATE,  WM_CREATE,     WM_NCDESTROY, WM_SYSCOMMAND, WM_SHOWWINDOW,
                                 WM_SETFOCUS, WM_KILLFOCUS, WM_NULL,       WM_USER};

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(report);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmar::host::ScriptedHost host;
    host.setRecording(false);
    const size_t records = size / kRecord;
    host.setRunawayLimit(records + 4);
    size_t next = 0;
    host.setPumpHook([&] {
        HWND window = GetForegroundWindow();
        if (next >= records) {
            PostQuitMessage(0);
            return;
        }
        size_t burst = 1 + (data[next * kRecord + 1] & 0x0F);
        for (; burst > 0 && next < records; --burst, ++next) {
            const uint8_t* r = data + next * kRecord;
            UINT message = read<uint16_t>(r + 2);
            if ((r[1] & 0x10) != 0) {
                message = kInteresting[message % std::size(kInteresting)];
            }
            auto wParam = static_cast<WPARAM>(read<uint64_t>(r + 4));
            if ((r[1] & 0x20) != 0) {
                wParam &= 0xFF;
            }
            auto lParam = static_cast<LPARAM>(read<int32_t>(r + 12));
            ++messagesFed;
            switch (r[0] % 8) {
                case 0: PostMessageW(window, message, wParam, lParam); break;
                case 1: SendMessageW(window, message, wParam, lParam); break;
                case 2: PostMessageW(nullptr, message, wParam, lParam); break;
                case 3: host.keyDownAt(0, static_cast<uint32_t>(wParam & 0x1FF), (r[1] & 0x40) != 0); break;
                case 4: host.keyUpAt(0, static_cast<uint32_t>(wParam & 0x1FF), (r[1] & 0x40) != 0); break;
                case 5: host.closeAt(0); break;
                case 6: DestroyWindow(window); break;
                case 7: PostMessageW(window, WM_QUIT, wParam, lParam); break;
            }
        }
    });
    velmar::host::installHost(&host);
    int status = WinMain(nullptr, nullptr, nullptr, 0);
    velmar::host::installHost(nullptr);
    ++runs;
    check(status == 0, "exit status not 0");
    check(velmar::com::liveObjects() == 0, "graphics objects left alive");
    check(velmar::win32::liveWindowCount() == 0, "a window left");
    check(velmar::win32::registeredClassCount() == 0, "a class left registered");
    check(velmar::win32::cursorCounter() == 0, "cursor counter not back at 0");
    check(!host.ranAway(), "the loop did not end");
    return 0;
}
