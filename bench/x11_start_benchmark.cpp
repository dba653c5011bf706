// The X11 host's way to the first frame, step by step: the connection (start),
// the window (create, show, focus) and the first fill (present), each timed on
// the monotonic clock; prints one line of milliseconds. The loading of the
// program before main is measured from outside (the dynamic loader's statistics).
#include <chrono>
#include <cstdio>

#include "host/x11/x11_host.h"

int main() {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const auto begun = Clock::now();
    velmar::host::x11::X11Host host;
    if (!host.start()) {
        std::fprintf(stderr, "%s\n", host.lastError().c_str());
        return 1;
    }
    const auto connected = Clock::now();
    velmar::host::WindowRequest request;
    request.title = request.className = "Velmar";
    request.x = 240;
    request.y = 212;
    request.width = 800;
    request.height = 600;
    velmar::host::WindowId id = 0;
    if (!host.createWindow(request, id)) {
        return 1;
    }
    host.showWindow(id, true);
    host.raiseAndFocus(id);
    host.setCursorVisible(false);
    const auto shown = Clock::now();
    velmar::host::Frame frame;
    frame.width = 800;
    frame.height = 600;
    frame.uniform = true;
    frame.uniformRgba = 0xFF808080u;
    host.present(id, frame, 0);
    const auto filled = Clock::now();
    std::printf("connection %.2f window %.2f fill %.2f\n", ms(begun, connected), ms(connected, shown),
                ms(shown, filled));
    host.destroyWindow(id);
    return 0;
}
