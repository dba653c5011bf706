// The per-frame renderer: owns the RenderDevice, starts it with the build
// settings, reports a failed start to the user, and draws one frame per tick.
#pragma once

#include <windows.h>

class RenderDevice;

class FrameRenderer {
public:
    FrameRenderer();
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // False without a message when no device object could be had; false after
    // showing the error box when the device failed to start. Either way the
    // device stays until stop.
    bool start(int screenWidth, int screenHeight, HWND window);
    void stop();
    // True to keep running.
    bool tick();

private:
    bool draw();

    RenderDevice* device;
};
