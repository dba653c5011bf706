// DXGI's objects over the installed host: one adapter (the software device), the
// host's displays as its outputs, and the swap chain that presents a back buffer
// into a window through the host.
#pragma once

#include <dxgi.h>

#include "com/ref_counted.h"
#include "d3d10/software_device.h"

namespace velmar::dxgi {

class Factory final : public com::RefCounted<IDXGIFactory, com::Kind::Factory> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT adapter, IDXGIAdapter** out) override;
};

class Adapter final : public com::RefCounted<IDXGIAdapter, com::Kind::Adapter> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT output, IDXGIOutput** out) override;
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) override;
};

class Output final : public com::RefCounted<IDXGIOutput, com::Kind::Output> {
public:
    explicit Output(UINT displayIndex) : display(displayIndex) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT format, UINT flags, UINT* numModes,
                                                 DXGI_MODE_DESC* desc) override;

private:
    UINT display;
};

// Holds one reference on its back buffer. Leaving it while full screen puts the
// window back first.
class SwapChain final : public com::RefCounted<IDXGISwapChain, com::Kind::SwapChain> {
public:
    SwapChain(const DXGI_SWAP_CHAIN_DESC& desc, d3d10::Texture2D* backBuffer);
    ~SwapChain() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) override;
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID riid, void** surface) override;
    HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override;
    HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) override;
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override;

private:
    DXGI_SWAP_CHAIN_DESC description;
    d3d10::Texture2D* buffer;
    bool fullscreen = false;
};

}  // namespace velmar::dxgi
