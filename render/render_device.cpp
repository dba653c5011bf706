// The device's stage order, swap chain and back-buffer view, frames, accessors and stop.
#include "render/render_device.h"

#include <cstring>

// Brings a Direct3D 10 device up stage by stage, then clears and presents with it until stop. Each
// stage leaves its result in a member that later ones read: the device and swap chain come first,
// then the back-buffer view, then the depth objects bound beside it. The pointers start null,
// which lets stop run after a start that failed at any stage. Frames use them unchecked, so they
// need a start that returned true.
RenderDevice::RenderDevice()
    : swapChain(nullptr),
      d3dDevice(nullptr),
      backBufferView(nullptr),
      depthBuffer(nullptr),
      depthState(nullptr),
      depthView(nullptr),
      rasterizerState(nullptr) {}

RenderDevice::~RenderDevice() {}

bool RenderDevice::start(int screenWidth, int screenHeight, bool vsyncWanted, HWND window, bool fullScreen,
                         float farPlane, float nearPlane) {
    // Stored before any stage runs, because createSwapChain and presentFrame read the member and
    // take no such parameter.
    vsync = vsyncWanted;

    // With vertical sync and no mode of the window's size, 0 / 1 lets the system choose the rate.
    unsigned numerator = 0;
    unsigned denominator = 1;
    if (!queryAdapter(screenWidth, screenHeight, numerator, denominator)) {
        return false;
    }
    if (!createSwapChain(screenWidth, screenHeight, numerator, denominator, window, fullScreen)) {
        return false;
    }
    if (!createBackBufferView()) {
        return false;
    }
    // Has to follow the back-buffer view, since its last step binds that view and the depth view
    // together.
    if (!createDepthStencil(screenWidth, screenHeight)) {
        return false;
    }
    if (!createRasterizer()) {
        return false;
    }
    setViewport(screenWidth, screenHeight);
    computeMatrices(screenWidth, screenHeight, farPlane, nearPlane);
    return true;
}

bool RenderDevice::createSwapChain(int screenWidth, int screenHeight, unsigned numerator, unsigned denominator,
                                   HWND window, bool fullScreen) {
    DXGI_SWAP_CHAIN_DESC swapChainDesc;
    std::memset(&swapChainDesc, 0, sizeof(swapChainDesc));
    swapChainDesc.BufferCount = 1;
    swapChainDesc.BufferDesc.Width = static_cast<UINT>(screenWidth);
    swapChainDesc.BufferDesc.Height = static_cast<UINT>(screenHeight);
    swapChainDesc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    if (vsync) {
        swapChainDesc.BufferDesc.RefreshRate.Numerator = numerator;
        swapChainDesc.BufferDesc.RefreshRate.Denominator = denominator;
    } else {
        swapChainDesc.BufferDesc.RefreshRate.Numerator = 0;
        swapChainDesc.BufferDesc.RefreshRate.Denominator = 1;
    }
    swapChainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    swapChainDesc.OutputWindow = window;
    swapChainDesc.SampleDesc.Count = 1;
    swapChainDesc.SampleDesc.Quality = 0;
    // DXGI asks for the opposite of the flag: TRUE means a window.
    swapChainDesc.Windowed = fullScreen ? FALSE : TRUE;
    swapChainDesc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    swapChainDesc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    swapChainDesc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    swapChainDesc.Flags = 0;

    // The null adapter means the default one, and the hardware driver type leaves no software
    // fallback: without a suitable adapter the start fails here.
    HRESULT result = D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION,
                                                   &swapChainDesc, &swapChain, &d3dDevice);
    return !FAILED(result);
}

bool RenderDevice::createBackBufferView() {
    ID3D10Texture2D* backBufferPtr = nullptr;
    // GetBuffer adds a reference that this method owns, so it is dropped below whether or not the
    // view could be made.
    HRESULT result = swapChain->GetBuffer(0, IID_ID3D10Texture2D, reinterpret_cast<void**>(&backBufferPtr));
    if (FAILED(result)) {
        return false;
    }
    result = d3dDevice->CreateRenderTargetView(backBufferPtr, nullptr, &backBufferView);
    // The view, when there is one, keeps the back buffer alive.
    backBufferPtr->Release();
    backBufferPtr = nullptr;
    return !FAILED(result);
}

void RenderDevice::beginFrame(float red, float green, float blue, float alpha) {
    float color[4];
    color[0] = red;
    color[1] = green;
    color[2] = blue;
    color[3] = alpha;
    d3dDevice->ClearRenderTargetView(backBufferView, color);
    // 1.0 is the far end of the viewport's depth range, so anything nearer passes the LESS test
    // afterwards. Only the depth flag is given: the stencil keeps its contents and the final 0
    // goes unused.
    d3dDevice->ClearDepthStencilView(depthView, D3D10_CLEAR_DEPTH, 1.0f, 0);
}

void RenderDevice::presentFrame() {
    if (vsync) {
        // Interval 1 waits for the next vertical blank; 0 presents without waiting.
        swapChain->Present(1, 0);
    } else {
        swapChain->Present(0, 0);
    }
}

ID3D10Device* RenderDevice::deviceInterface() { return d3dDevice; }

void RenderDevice::stop() {
    // DXGI does not allow a swap chain to be released while it is full screen, so this step
    // precedes all the releases.
    if (swapChain != nullptr) {
        swapChain->SetFullscreenState(FALSE, nullptr);
    }
    if (rasterizerState != nullptr) {
        rasterizerState->Release();
        rasterizerState = nullptr;
    }
    if (depthView != nullptr) {
        depthView->Release();
        depthView = nullptr;
    }
    if (depthState != nullptr) {
        depthState->Release();
        depthState = nullptr;
    }
    if (depthBuffer != nullptr) {
        depthBuffer->Release();
        depthBuffer = nullptr;
    }
    if (backBufferView != nullptr) {
        backBufferView->Release();
        backBufferView = nullptr;
    }
    if (swapChain != nullptr) {
        swapChain->Release();
        swapChain = nullptr;
    }
    // The device goes after everything created from it. As each pointer is null by now, a second
    // stop does nothing.
    if (d3dDevice != nullptr) {
        d3dDevice->Release();
        d3dDevice = nullptr;
    }
}
