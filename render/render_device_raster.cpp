// Rasterizer state (solid, back faces culled), the full-window viewport, and the
// perspective, world and orthographic matrices with their copy accessors.
#include "render/render_device.h"

namespace {
// Sets how triangles become pixels and how coordinates map to the window, from the size and clip
// planes given to RenderDevice::start. The rasterizer state and viewport are bound to the device,
// which must exist by then; the matrices are only stored, for callers to copy out.
constexpr float kPi = 3.14159265358979323846f;
}

bool RenderDevice::createRasterizer() {
    D3D10_RASTERIZER_DESC rasterDesc;
    // The descriptor is not zeroed first, so every field has to be assigned here.
    rasterDesc.FillMode = D3D10_FILL_SOLID;
    rasterDesc.CullMode = D3D10_CULL_BACK;
    rasterDesc.FrontCounterClockwise = FALSE;
    rasterDesc.DepthBias = 0;
    rasterDesc.DepthBiasClamp = 0.0f;
    rasterDesc.SlopeScaledDepthBias = 0.0f;
    rasterDesc.DepthClipEnable = TRUE;
    rasterDesc.ScissorEnable = FALSE;
    rasterDesc.MultisampleEnable = FALSE;
    rasterDesc.AntialiasedLineEnable = FALSE;
    if (FAILED(d3dDevice->CreateRasterizerState(&rasterDesc, &rasterizerState))) {
        return false;
    }
    d3dDevice->RSSetState(rasterizerState);
    return true;
}

void RenderDevice::setViewport(int screenWidth, int screenHeight) {
    D3D10_VIEWPORT viewport;
    viewport.TopLeftX = 0;
    viewport.TopLeftY = 0;
    viewport.Width = static_cast<UINT>(screenWidth);
    viewport.Height = static_cast<UINT>(screenHeight);
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    d3dDevice->RSSetViewports(1, &viewport);
}

void RenderDevice::computeMatrices(int screenWidth, int screenHeight, float farPlane, float nearPlane) {
    const float fieldOfView = kPi / 4.0f;
    // Both casts come before the division: 800 by 600 gives about 1.333, where integers would give
    // 1. The height must not be zero.
    const float screenAspect = static_cast<float>(screenWidth) / static_cast<float>(screenHeight);
    // The library takes near before far, the reverse of this method's own parameters.
    D3DXMatrixPerspectiveFovLH(&projection, fieldOfView, screenAspect, nearPlane, farPlane);
    D3DXMatrixIdentity(&world);
    D3DXMatrixOrthoLH(&ortho, static_cast<float>(screenWidth), static_cast<float>(screenHeight), nearPlane, farPlane);
}

void RenderDevice::copyProjection(D3DXMATRIX& out) { out = projection; }
void RenderDevice::copyWorld(D3DXMATRIX& out) { out = world; }
void RenderDevice::copyOrtho(D3DXMATRIX& out) { out = ortho; }
