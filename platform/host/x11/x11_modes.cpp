// RandR's view of the X screen: monitors, the primary one, the modes of their
// outputs and the current mode's exact rate; and the one change made on the
// server, the primary output's mode switched (setMode) and put back (restoreMode).
#include "host/x11/x11_modes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <numeric>
#include <string>

namespace velmar::host::x11 {
namespace {

int ignoreErrors(::Display*, XErrorEvent*) { return 0; }

// What a pixel of the screen's depth takes in memory: 32 for depth 24 and 30.
uint32_t bitsPerPixel(::Display* display, int screen) {
    int depth = DefaultDepth(display, screen);
    int count = 0;
    uint32_t bits = static_cast<uint32_t>(depth);
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
        for (int i = 0; i < count; ++i) {
            if (formats[i].depth == depth) {
                bits = static_cast<uint32_t>(formats[i].bits_per_pixel);
            }
        }
        XFree(formats);
    }
    return bits;
}

const XRRModeInfo* modeById(const XRRScreenResources* resources, RRMode id) {
    for (int i = 0; i < resources->nmode; ++i) {
        if (resources->modes[i].id == id) {
            return &resources->modes[i];
        }
    }
    return nullptr;
}

DisplayMode modeOf(const XRRModeInfo& info, bool turned, uint32_t bits) {
    DisplayMode mode;
    mode.width = turned ? info.height : info.width;
    mode.height = turned ? info.width : info.height;
    mode.bitsPerPixel = bits;
    modeLineRate(info.dotClock, info.hTotal, info.vTotal, info.modeFlags, mode.refreshNumerator,
                 mode.refreshDenominator);
    return mode;
}

// The order of a DXGI mode list: by width, height, then rate, so the last mode of
// a size is its fastest.
bool listedBefore(const DisplayMode& a, const DisplayMode& b) {
    if (a.width != b.width) {
        return a.width < b.width;
    }
    if (a.height != b.height) {
        return a.height < b.height;
    }
    return static_cast<uint64_t>(a.refreshNumerator) * b.refreshDenominator <
           static_cast<uint64_t>(b.refreshNumerator) * a.refreshDenominator;
}

// The CRTC showing `monitor`: its first output's, else the one whose area holds
// the monitor's top left corner. Null when none does; the caller frees it.
XRRCrtcInfo* crtcOf(::Display* display, XRRScreenResources* resources, const XRRMonitorInfo& monitor,
                    XRROutputInfo*& output) {
    output = monitor.noutput > 0 ? XRRGetOutputInfo(display, resources, monitor.outputs[0]) : nullptr;
    if (output != nullptr && output->crtc != None) {
        return XRRGetCrtcInfo(display, resources, output->crtc);
    }
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (crtc != nullptr && crtc->mode != None && monitor.x >= crtc->x && monitor.y >= crtc->y &&
            monitor.x < crtc->x + static_cast<int>(crtc->width) &&
            monitor.y < crtc->y + static_cast<int>(crtc->height)) {
            return crtc;
        }
        if (crtc != nullptr) {
            XRRFreeCrtcInfo(crtc);
        }
    }
    return nullptr;
}

void release(XRRCrtcInfo* crtc, XRROutputInfo* output) {
    if (crtc != nullptr) {
        XRRFreeCrtcInfo(crtc);
    }
    if (output != nullptr) {
        XRRFreeOutputInfo(output);
    }
}

void release(XRRMonitorInfo* monitors, XRRScreenResources* resources) {
    if (monitors != nullptr) {
        XRRFreeMonitors(monitors);
    }
    if (resources != nullptr) {
        XRRFreeScreenResources(resources);
    }
}

}  // namespace

void modeLineRate(uint64_t dotClock, uint32_t hTotal, uint32_t vTotal, uint64_t flags, uint32_t& numerator,
                  uint32_t& denominator) {
    uint64_t num = dotClock;
    uint64_t den = static_cast<uint64_t>(hTotal) * vTotal;
    if (num == 0 || den == 0) {
        numerator = 0;
        denominator = 1;
        return;
    }
    if ((flags & RR_Interlace) != 0) {
        num *= 2;
    }
    if ((flags & RR_DoubleScan) != 0) {
        den *= 2;
    }
    uint64_t common = std::gcd(num, den);
    num /= common;
    den /= common;
    while (num > UINT32_MAX || den > UINT32_MAX) {
        num = (num + 1) / 2;
        den = (den + 1) / 2;
    }
    numerator = static_cast<uint32_t>(num);
    denominator = static_cast<uint32_t>(den);
}

X11Modes::~X11Modes() { close(); }

bool X11Modes::open(::Display* display, int screen) {
    close();
    int errorBase = 0, major = 0, minor = 0, opcode = 0;
    // Asked first of the server itself: Xrandr keeps (and never frees) its state of a
    // display whose server lacks the extension.
    if (XQueryExtension(display, "RANDR", &opcode, &eventBase, &errorBase) == 0 ||
        XRRQueryExtension(display, &eventBase, &errorBase) == 0 || XRRQueryVersion(display, &major, &minor) == 0 ||
        (major == 1 && minor < 5)) {
        return false;
    }
    connection = display;
    screenNumber = screen;
    XRRSelectInput(display, RootWindow(display, screenNumber),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    if (!read()) {
        close();
        return false;
    }
    return true;
}

void X11Modes::close() {
    connection = nullptr;
    changed = false;
    list.clear();
    places.clear();
}

bool X11Modes::note(int responseType) {
    if (!notices(responseType)) {
        return false;
    }
    changed = true;
    return true;
}

bool X11Modes::refreshIfChanged() {
    if (connection == nullptr || !changed) {
        return false;
    }
    changed = false;
    return read();
}

bool X11Modes::setMode(const DisplayMode& wanted, std::string& error) {
    if (connection == nullptr) {
        error = "X11: the display's modes are not known (no RandR 1.5)";
        return false;
    }
    ::Display* display = connection;
    Window root = RootWindow(display, screenNumber);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    int count = 0;
    XRRMonitorInfo* monitors = resources != nullptr ? XRRGetMonitors(display, root, True, &count) : nullptr;
    int primary = 0;
    for (int i = 0; i < count; ++i) {
        primary = monitors[i].primary ? i : primary;
    }
    XRROutputInfo* output = nullptr;
    XRRCrtcInfo* crtc = count > 0 ? crtcOf(display, resources, monitors[primary], output) : nullptr;
    RRMode chosen = None;
    DisplayMode best;
    const uint32_t bits = bitsPerPixel(display, screenNumber);
    for (int m = 0; crtc != nullptr && output != nullptr && m < output->nmode; ++m) {
        const XRRModeInfo* info = modeById(resources, output->modes[m]);
        if (info == nullptr) {
            continue;
        }
        const bool turned = (crtc->rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
        DisplayMode mode = modeOf(*info, turned, bits);
        const bool sameRate = static_cast<uint64_t>(mode.refreshNumerator) * wanted.refreshDenominator ==
                              static_cast<uint64_t>(wanted.refreshNumerator) * mode.refreshDenominator;
        if (mode.width != wanted.width || mode.height != wanted.height || (wanted.refreshNumerator != 0 && !sameRate)) {
            continue;
        }
        if (chosen == None || listedBefore(best, mode)) {
            chosen = info->id;
            best = mode;
        }
    }
    bool done = false;
    if (chosen == None) {
        error = "X11: the primary display has no " + std::to_string(wanted.width) + "x" +
                std::to_string(wanted.height) + " mode";
    } else if (chosen == crtc->mode) {
        done = true;
    } else {
        SavedCrtc before;
        before.crtc = output->crtc;
        before.mode = crtc->mode;
        before.x = crtc->x;
        before.y = crtc->y;
        before.rotation = crtc->rotation;
        before.outputs.assign(crtc->outputs, crtc->outputs + crtc->noutput);
        done = XRRSetCrtcConfig(display, resources, output->crtc, CurrentTime, crtc->x, crtc->y, chosen, crtc->rotation,
                                crtc->outputs, crtc->noutput) == RRSetConfigSuccess;
        if (!done) {
            error = "X11: the server refused the mode switch";
        } else if (saved.crtc == 0) {
            saved = before;
        }
    }
    release(crtc, output);
    release(monitors, resources);
    if (done) {
        read();
    }
    return done;
}

void X11Modes::restoreMode() {
    if (connection == nullptr || saved.crtc == 0) {
        return;
    }
    ::Display* display = connection;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, RootWindow(display, screenNumber));
    if (resources != nullptr) {
        std::vector<RROutput> outputs(saved.outputs.begin(), saved.outputs.end());
        XRRSetCrtcConfig(display, resources, saved.crtc, CurrentTime, saved.x, saved.y, saved.mode, saved.rotation,
                         outputs.data(), static_cast<int>(outputs.size()));
        XRRFreeScreenResources(resources);
    }
    saved = SavedCrtc{};
    read();
}

// Replaces the lists only when the server gave at least one monitor; a
// reconfiguration racing the reads makes their requests fail quietly.
bool X11Modes::read() {
    ::Display* display = connection;
    Window root = RootWindow(display, screenNumber);
    auto previousHandler = XSetErrorHandler(ignoreErrors);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    int count = 0;
    XRRMonitorInfo* monitors = resources != nullptr ? XRRGetMonitors(display, root, True, &count) : nullptr;
    const uint32_t bits = bitsPerPixel(display, screenNumber);
    std::vector<Display> displays;
    std::vector<shared::DisplayBounds> bounds;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors[i];
        Display shown;
        shown.current.width = static_cast<uint32_t>(monitor.width);
        shown.current.height = static_cast<uint32_t>(monitor.height);
        shown.current.bitsPerPixel = bits;
        XRROutputInfo* output = nullptr;
        XRRCrtcInfo* crtc = crtcOf(display, resources, monitor, output);
        const XRRModeInfo* current = crtc != nullptr ? modeById(resources, crtc->mode) : nullptr;
        if (current != nullptr) {
            const bool turned = (crtc->rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
            DisplayMode mode = modeOf(*current, turned, bits);
            shown.current.refreshNumerator = mode.refreshNumerator;
            shown.current.refreshDenominator = mode.refreshDenominator;
            // A monitor that is exactly one output's picture has that output's modes;
            // a part of one, or several outputs together, has only its own size.
            bool wholeOutput = monitor.noutput == 1 && output != nullptr && crtc->x == monitor.x &&
                               crtc->y == monitor.y && mode.width == shown.current.width &&
                               mode.height == shown.current.height;
            for (int m = 0; wholeOutput && m < output->nmode; ++m) {
                if (const XRRModeInfo* info = modeById(resources, output->modes[m])) {
                    shown.modes.push_back(modeOf(*info, turned, bits));
                }
            }
        }
        if (shown.modes.empty()) {
            shown.modes.push_back(shown.current);
        }
        std::stable_sort(shown.modes.begin(), shown.modes.end(), listedBefore);
        // The primary display first, the others in the server's order.
        auto at = monitor.primary ? 0 : displays.size();
        displays.insert(displays.begin() + static_cast<std::ptrdiff_t>(at), shown);
        bounds.insert(bounds.begin() + static_cast<std::ptrdiff_t>(at),
                      shared::DisplayBounds{monitor.x, monitor.y, monitor.width, monitor.height});
        release(crtc, output);
    }
    release(monitors, resources);
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    if (displays.empty()) {
        return false;
    }
    list = std::move(displays);
    places = std::move(bounds);
    return true;
}

}  // namespace velmar::host::x11
