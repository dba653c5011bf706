// The frame renderer: the device's owner and the frame it draws (a mid-grey clear).
#include "render/frame_renderer.h"

#include <new>

#include "config/build_settings.h"
#include "render/render_device.h"

// Makes the device in start, clears and presents once per tick, and gives the device up only in
// stop, so tick needs a start that returned true and stop has to come before destruction.
FrameRenderer::FrameRenderer() : device(nullptr) {}

FrameRenderer::~FrameRenderer() {}

bool FrameRenderer::start(int screenWidth, int screenHeight, HWND window) {
    device = new (std::nothrow) RenderDevice;
    if (device == nullptr) {
        return false;
    }
    // A start that fails midway may already have created some objects; the device is kept so that
    // stop can release them.
    if (!device->start(screenWidth, screenHeight, kVsync, window, kFullScreen, kFarPlane, kNearPlane)) {
        MessageBoxW(window, L"Could not initialize Direct3D.", L"Error", MB_OK);
        return false;
    }
    return true;
}

void FrameRenderer::stop() {
    if (device != nullptr) {
        device->stop();
        delete device;
        device = nullptr;
    }
}

bool FrameRenderer::tick() { return draw(); }

bool FrameRenderer::draw() {
    device->beginFrame(0.5f, 0.5f, 0.5f, 1.0f);
    device->presentFrame();
    return true;
}
