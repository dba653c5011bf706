// The Direct3D 10 device wrapper: runs the start-up stages in order, clears and
// presents frames, and releases its seven objects in a fixed order. Built in two
// phases; stop releases exactly what start managed to create.
#pragma once

#include <d3d10.h>
#include <d3dx10math.h>
#include <dxgi.h>

class RenderDevice {
public:
    RenderDevice();
    ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // False at the first stage that fails; no later stage runs. The far plane
    // comes before the near plane.
    bool start(int screenWidth, int screenHeight, bool vsync, HWND window, bool fullScreen, float farPlane,
               float nearPlane);
    // Leaves full screen, then releases the members present, each set to null.
    void stop();

    void beginFrame(float red, float green, float blue, float alpha);
    // Results are not tested: a failed or occluded present keeps the loop going.
    void presentFrame();

    // The raw pointer; no reference is added.
    ID3D10Device* deviceInterface();
    // All zeros until the matrices have been computed at the end of start.
    void copyProjection(D3DXMATRIX& out);
    void copyWorld(D3DXMATRIX& out);
    void copyOrtho(D3DXMATRIX& out);
    // Copies the adapter's name (bounded to 128 bytes) and its dedicated video
    // memory in MiB; an empty name and 0 before the adapter query has run.
    void adapterInfo(char* nameOut, int& memoryOut);

private:
    bool queryAdapter(int screenWidth, int screenHeight, unsigned& numerator, unsigned& denominator);
    bool createSwapChain(int screenWidth, int screenHeight, unsigned numerator, unsigned denominator, HWND window,
                         bool fullScreen);
    bool createBackBufferView();
    bool createDepthStencil(int screenWidth, int screenHeight);
    bool createRasterizer();
    void setViewport(int screenWidth, int screenHeight);
    void computeMatrices(int screenWidth, int screenHeight, float farPlane, float nearPlane);

    bool vsync;
    int videoMemoryMb = 0;
    char adapterName[128] = {};
    IDXGISwapChain* swapChain;
    ID3D10Device* d3dDevice;
    ID3D10RenderTargetView* backBufferView;
    ID3D10Texture2D* depthBuffer;
    ID3D10DepthStencilState* depthState;
    ID3D10DepthStencilView* depthView;
    ID3D10RasterizerState* rasterizerState;
    D3DXMATRIX projection{};
    D3DXMATRIX world{};
    D3DXMATRIX ortho{};
};
