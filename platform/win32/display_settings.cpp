// The window system's view of the displays: screen metrics, display-mode changes
// and the message box, each answered by the installed host.
#include "host/calls.h"
#include "win32/message_queue.h"
#include "win32/window_system.h"
#include "win32/window_table.h"

using namespace velmar::win32;
namespace host = velmar::host;
using velmar::host::address;
using velmar::host::Call;
using velmar::host::makeCall;
using velmar::host::Op;

// Answers just the width and height of the first display the host lists, in its current mode.
// Another index, no host, no displays or a faulted call all give 0, so a caller cannot tell these
// cases apart.
int WINAPI GetSystemMetrics(int index) {
    if (faulted(makeCall(Op::GetSystemMetrics, static_cast<uintptr_t>(index)))) {
        return 0;
    }
    host::Host* h = host::currentHost();
    if (h == nullptr || (index != SM_CXSCREEN && index != SM_CYSCREEN)) {
        return 0;
    }
    auto displays = h->displays();
    if (displays.empty()) {
        return 0;
    }
    const auto& mode = displays.front().current;
    return static_cast<int>(index == SM_CXSCREEN ? mode.width : mode.height);
}

// Builds the wanted mode from the display's current one, matches it against that mode and the
// listed ones, and switches only to a match. The observer is asked before anything is checked, so
// it also sees calls that are then rejected.
LONG WINAPI ChangeDisplaySettingsW(DEVMODEW* mode, DWORD flags) {
    Call call = makeCall(Op::ChangeDisplaySettingsW, address(mode), flags);
    if (mode != nullptr) {
        call.detail = *mode;
    }
    if (faulted(call)) {
        return DISP_CHANGE_FAILED;
    }
    host::Host* h = host::currentHost();
    if (h == nullptr) {
        return DISP_CHANGE_FAILED;
    }
    const bool switches = h->capabilities().switchesModes;
    // A null mode asks for the original mode back; it succeeds even on a host that cannot switch.
    if (mode == nullptr) {
        if (switches) {
            h->restoreDisplayMode();
        }
        followDisplayChange();
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (mode->dmSize != sizeof(DEVMODEW)) {
        return DISP_CHANGE_BADMODE;
    }
    auto displays = h->displays();
    if (displays.empty()) {
        return DISP_CHANGE_FAILED;
    }
    const host::Display& display = displays.front();
    // Fields not flagged in dmFields keep their current value: at 1920x1080, a request flagging
    // only a width of 1280 looks for 1280x1080.
    host::DisplayMode wanted = display.current;
    if ((mode->dmFields & DM_PELSWIDTH) != 0) {
        wanted.width = mode->dmPelsWidth;
    }
    if ((mode->dmFields & DM_PELSHEIGHT) != 0) {
        wanted.height = mode->dmPelsHeight;
    }
    if ((mode->dmFields & DM_BITSPERPEL) != 0) {
        wanted.bitsPerPixel = mode->dmBitsPerPel;
    }
    bool checkRate = (mode->dmFields & DM_DISPLAYFREQUENCY) != 0;
    auto fits = [&](const host::DisplayMode& m) {
        // The division drops the fraction, so 60000/1001 matches a request for 59, not 60. A zero
        // denominator never matches a requested rate.
        bool rate = !checkRate || (m.refreshDenominator != 0 &&
                                   m.refreshNumerator / m.refreshDenominator == mode->dmDisplayFrequency);
        return m.width == wanted.width && m.height == wanted.height && m.bitsPerPixel == wanted.bitsPerPixel && rate;
    };
    // The current mode wins over an equal listed one, and the address kept here later tells
    // whether a switch is needed. It points into `displays`, which must outlive it.
    const host::DisplayMode* chosen = fits(display.current) ? &display.current : nullptr;
    for (const auto& m : display.modes) {
        if (chosen == nullptr && fits(m)) {
            chosen = &m;
        }
    }
    if (chosen == nullptr) {
        return DISP_CHANGE_BADMODE;
    }
    // A listed mode that the host cannot switch to fails as a driver that refuses it
    // does; the mode the display is in needs no switch.
    if (!switches) {
        return chosen == &display.current ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
    }
    constexpr DWORD kTestOnly = 0x00000002;  // CDS_TEST
    // Tested after the match, so a trial of an unlisted mode still gets DISP_CHANGE_BADMODE.
    if ((flags & kTestOnly) != 0) {
        return DISP_CHANGE_SUCCESSFUL;
    }
    bool changed = h->setDisplayMode(*chosen);
    // Drops the measured message rate, so the input bound follows the display's declared refresh
    // until a new span is measured: 144 Hz gives 72 messages.
    followDisplayChange();
    return changed ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
}

// The host receives only owner, caption and text; `type` reaches just the observer, and the result
// is IDOK once the host has been called.
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    Call call = makeCall(Op::MessageBoxW, address(owner), address(text), address(caption), type);
    velmar::host::MessageBoxCall box;
    box.owner = owner;
    if (text != nullptr) {
        box.text = text;
    }
    box.caption = caption != nullptr ? std::wstring(caption) : std::wstring(L"Error");
    box.type = type;
    call.detail = box;
    if (faulted(call)) {
        return 0;
    }
    host::WindowId ownerId = 0;
    if (owner != nullptr && !hostWindow(owner, ownerId)) {
        return 0;  // an owner that is not a window
    }
    host::Host* h = host::currentHost();
    if (h == nullptr) {
        return 0;
    }
    h->messageBox(ownerId, velmar::host::toUtf8(box.caption), velmar::host::toUtf8(box.text));
    return IDOK;
}
