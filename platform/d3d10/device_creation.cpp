// Device-with-swap-chain creation: checks the request, then makes the software
// device, the back buffer and the swap chain on the window.
#include "host/calls.h"
#include "dxgi/dxgi_objects.h"
#include "win32/window_system.h"

namespace {

// Creation goes from checks to resources: the call is reported to the host layer, the arguments
// and description are tested, the window is looked up, and only then are the device, back buffer
// and swap chain made, in that order. checkSwapChainDesc judges the description as the caller gave
// it, before zero sizes are filled in. A failure after the first allocation undoes the earlier
// steps, and the caller's pointers are filled only at the end, so it gets both objects or neither.
HRESULT checkSwapChainDesc(const DXGI_SWAP_CHAIN_DESC& desc) {
    const DXGI_MODE_DESC& mode = desc.BufferDesc;
    if (desc.BufferCount < 1 || desc.BufferCount > 16) {
        return E_INVALIDARG;
    }
    if (mode.Format != DXGI_FORMAT_R8G8B8A8_UNORM && mode.Format != DXGI_FORMAT_R8G8B8A8_UNORM_SRGB &&
        mode.Format != DXGI_FORMAT_B8G8R8A8_UNORM) {
        return E_INVALIDARG;
    }
    // The render-target bit is required and shader input may be added to it; a bit outside those
    // two is refused.
    if ((desc.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) == 0 ||
        (desc.BufferUsage & ~(DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT)) != 0) {
        return E_INVALIDARG;
    }
    if (desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0) {
        return E_INVALIDARG;
    }
    if (desc.SwapEffect != DXGI_SWAP_EFFECT_DISCARD && desc.SwapEffect != DXGI_SWAP_EFFECT_SEQUENTIAL) {
        return E_INVALIDARG;
    }
    // A rate of 0/0 passes as unspecified, while 60/0 is refused.
    if (mode.RefreshRate.Numerator != 0 && mode.RefreshRate.Denominator == 0) {
        return E_INVALIDARG;
    }
    if (mode.ScanlineOrdering > DXGI_MODE_SCANLINE_ORDER_LOWER_FIELD_FIRST ||
        mode.Scaling > DXGI_MODE_SCALING_STRETCHED) {
        return E_INVALIDARG;
    }
    return S_OK;
}

}  // namespace

HRESULT WINAPI D3D10CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType, HMODULE software,
                                             UINT flags, UINT sdkVersion, DXGI_SWAP_CHAIN_DESC* swapChainDesc,
                                             IDXGISwapChain** swapChain, ID3D10Device** device) {
    using namespace velmar;
    host::Call call =
        host::makeCall(host::Op::D3D10CreateDeviceAndSwapChain, host::address(adapter), driverType, flags, sdkVersion);
    if (swapChainDesc != nullptr) {
        call.detail = *swapChainDesc;
    }
    // A failure returned here is acted on only after the output pointers are cleared, so the
    // caller sees null results on that path too.
    HRESULT fault = host::intercept(call);
    if (swapChain != nullptr) {
        *swapChain = nullptr;
    }
    if (device != nullptr) {
        *device = nullptr;
    }
    if (FAILED(fault)) {
        return fault;
    }
    if (swapChainDesc == nullptr || swapChain == nullptr || device == nullptr || sdkVersion != D3D10_SDK_VERSION) {
        return E_INVALIDARG;
    }
    // A null adapter is accepted; otherwise it must be this implementation's own class, and
    // another object behind the same interface is refused.
    if (adapter != nullptr && dynamic_cast<dxgi::Adapter*>(adapter) == nullptr) {
        return E_INVALIDARG;
    }
    switch (driverType) {
        case D3D10_DRIVER_TYPE_HARDWARE:
        case D3D10_DRIVER_TYPE_REFERENCE:
        case D3D10_DRIVER_TYPE_WARP: break;
        // The module is only tested for null. The accepted driver types all lead to the same
        // software device.
        case D3D10_DRIVER_TYPE_SOFTWARE:
            if (software == nullptr) {
                return E_INVALIDARG;
            }
            break;
        default: return E_INVALIDARG;
    }
    if (HRESULT checked = checkSwapChainDesc(*swapChainDesc); FAILED(checked)) {
        return checked;
    }
    host::WindowId windowId = 0;
    int x = 0, y = 0, width = 0, height = 0;
    host::Host* h = host::currentHost();
    if (h == nullptr || !win32::hostWindow(swapChainDesc->OutputWindow, windowId) ||
        !win32::windowRect(swapChainDesc->OutputWindow, x, y, width, height)) {
        return DXGI_ERROR_INVALID_CALL;
    }
    // The sizes are completed in a copy, so the caller's description stays as it was and the swap
    // chain receives the final values. With a width of 0 and an 800-wide window, the copy says
    // 800.
    DXGI_SWAP_CHAIN_DESC desc = *swapChainDesc;
    // A zero size takes the window's.
    if (desc.BufferDesc.Width == 0) {
        desc.BufferDesc.Width = static_cast<UINT>(width);
    }
    if (desc.BufferDesc.Height == 0) {
        desc.BufferDesc.Height = static_cast<UINT>(height);
    }
    D3D10_TEXTURE2D_DESC bufferDesc{};
    bufferDesc.Width = desc.BufferDesc.Width;
    bufferDesc.Height = desc.BufferDesc.Height;
    bufferDesc.MipLevels = 1;
    bufferDesc.ArraySize = 1;
    bufferDesc.Format = desc.BufferDesc.Format;
    bufferDesc.SampleDesc = {1, 0};
    bufferDesc.Usage = D3D10_USAGE_DEFAULT;
    bufferDesc.BindFlags = D3D10_BIND_RENDER_TARGET |
                           ((desc.BufferUsage & DXGI_USAGE_SHADER_INPUT) != 0 ? D3D10_BIND_SHADER_RESOURCE : 0u);
    // Checked after the window's size has been filled in, so a size taken from the window is
    // tested as well. The caller gets E_INVALIDARG whichever failure this reports.
    if (FAILED(d3d10::validateTextureDesc(bufferDesc))) {
        return E_INVALIDARG;
    }
    auto* created = com::allocate<d3d10::Device>();
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    d3d10::Texture2D* backBuffer = d3d10::Texture2D::create(bufferDesc, created->serial());
    if (backBuffer == nullptr) {
        created->Release();
        return E_OUTOFMEMORY;
    }
    // Full screen is entered only once the device and back buffer exist, so the failures above
    // have no window mode to undo. A windowed request skips the host call.
    if (desc.Windowed == FALSE && !h->setWindowFullscreen(windowId, true)) {
        backBuffer->Release();
        created->Release();
        return DXGI_ERROR_UNSUPPORTED;
    }
    auto* chain = com::allocate<dxgi::SwapChain>(desc, backBuffer);
    // If the chain could not be allocated, this same call gives up the back buffer, which is why
    // the branch below releases only the device.
    backBuffer->Release();  // the swap chain holds it now
    if (chain == nullptr) {
        if (desc.Windowed == FALSE) {
            h->setWindowFullscreen(windowId, false);
        }
        created->Release();
        return E_OUTOFMEMORY;
    }
    *swapChain = chain;
    *device = created;
    // The references both objects were created with pass to the caller, so none is added here.
    return S_OK;
}
