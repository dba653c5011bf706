// Depth and stencil: a 24-bit depth, 8-bit stencil buffer of the window's size,
// its state (bound with stencil reference 1) and view, and the output binding.
#include <cstring>

#include "render/render_device.h"

// Creates the depth texture, the depth-stencil state and the depth view, stopping at the first
// failure and leaving what was already made in the members for RenderDevice::stop. The state is
// bound as soon as it exists, the view only at the end and together with the back-buffer view, so
// createBackBufferView must have succeeded before.
bool RenderDevice::createDepthStencil(int screenWidth, int screenHeight) {
    D3D10_TEXTURE2D_DESC depthBufferDesc;
    std::memset(&depthBufferDesc, 0, sizeof(depthBufferDesc));
    depthBufferDesc.Width = static_cast<UINT>(screenWidth);
    depthBufferDesc.Height = static_cast<UINT>(screenHeight);
    depthBufferDesc.MipLevels = 1;
    depthBufferDesc.ArraySize = 1;
    depthBufferDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    // The same 1 and 0 as in the swap chain: a render target and a depth view bound together must
    // agree in size and sampling.
    depthBufferDesc.SampleDesc.Count = 1;
    depthBufferDesc.SampleDesc.Quality = 0;
    depthBufferDesc.Usage = D3D10_USAGE_DEFAULT;
    depthBufferDesc.BindFlags = D3D10_BIND_DEPTH_STENCIL;
    depthBufferDesc.CPUAccessFlags = 0;
    depthBufferDesc.MiscFlags = 0;
    if (FAILED(d3dDevice->CreateTexture2D(&depthBufferDesc, nullptr, &depthBuffer))) {
        return false;
    }

    D3D10_DEPTH_STENCIL_DESC depthStencilDesc;
    std::memset(&depthStencilDesc, 0, sizeof(depthStencilDesc));
    depthStencilDesc.DepthEnable = TRUE;
    depthStencilDesc.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ALL;
    // A fragment at equal depth is rejected, so of two surfaces at the same depth the one drawn
    // first stays.
    depthStencilDesc.DepthFunc = D3D10_COMPARISON_LESS;
    depthStencilDesc.StencilEnable = TRUE;
    depthStencilDesc.StencilReadMask = 0xFF;
    depthStencilDesc.StencilWriteMask = 0xFF;
    // Front faces failing the depth test increment the stencil, back faces decrement it.
    depthStencilDesc.FrontFace.StencilFailOp = D3D10_STENCIL_OP_KEEP;
    depthStencilDesc.FrontFace.StencilDepthFailOp = D3D10_STENCIL_OP_INCR;
    depthStencilDesc.FrontFace.StencilPassOp = D3D10_STENCIL_OP_KEEP;
    depthStencilDesc.FrontFace.StencilFunc = D3D10_COMPARISON_ALWAYS;
    depthStencilDesc.BackFace.StencilFailOp = D3D10_STENCIL_OP_KEEP;
    depthStencilDesc.BackFace.StencilDepthFailOp = D3D10_STENCIL_OP_DECR;
    depthStencilDesc.BackFace.StencilPassOp = D3D10_STENCIL_OP_KEEP;
    depthStencilDesc.BackFace.StencilFunc = D3D10_COMPARISON_ALWAYS;
    if (FAILED(d3dDevice->CreateDepthStencilState(&depthStencilDesc, &depthState))) {
        return false;
    }
    // The reference 1 does not affect the outcome here: both stencil comparisons always pass and
    // no operation is a replace.
    d3dDevice->OMSetDepthStencilState(depthState, 1);

    D3D10_DEPTH_STENCIL_VIEW_DESC depthStencilViewDesc;
    std::memset(&depthStencilViewDesc, 0, sizeof(depthStencilViewDesc));
    depthStencilViewDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depthStencilViewDesc.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2D;
    depthStencilViewDesc.Texture2D.MipSlice = 0;
    if (FAILED(d3dDevice->CreateDepthStencilView(depthBuffer, &depthStencilViewDesc, &depthView))) {
        return false;
    }

    // One call sets both, because OMSetRenderTargets replaces the bound depth view along with the
    // targets.
    d3dDevice->OMSetRenderTargets(1, &backBufferView, depthView);
    return true;
}
