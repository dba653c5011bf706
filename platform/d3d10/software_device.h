// The software Direct3D 10 device and its children. Textures are real memory
// (4 bytes a texel for both supported formats), allocated when first needed;
// clears are kept as one value per texture and written out only when someone
// reads the texels, so a cleared buffer nobody reads costs nothing. Used by platform/dxgi for the swap chain's back
// buffer and by tests to read texels and bound state.
#pragma once

#include <cstdint>
#include <vector>

#include <d3d10.h>

#include "host/calls.h"
#include "com/ref_counted.h"

namespace velmar::d3d10 {

// Checks a texture record the way the runtime does, for what this device supports.
HRESULT validateTextureDesc(const D3D10_TEXTURE2D_DESC& desc);

class Texture2D final : public com::RefCounted<ID3D10Texture2D, com::Kind::Texture2D> {
public:
    // Null when the object cannot be allocated.
    static Texture2D* create(const D3D10_TEXTURE2D_DESC& desc, uint64_t deviceSerial);
    ~Texture2D() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    void STDMETHODCALLTYPE GetDesc(D3D10_TEXTURE2D_DESC* desc) override;

    const D3D10_TEXTURE2D_DESC& desc() const { return description; }
    uint64_t deviceSerial() const { return serial; }

    // Every texel set to `value` (memory written lazily).
    void fill(uint32_t value);
    // Each texel's bits under `mask` replaced by those of `value`.
    void fillMasked(uint32_t value, uint32_t mask);
    // True with the common value when every texel holds the same one.
    bool uniformValue(uint32_t& value) const;
    // The texels, written out first if a clear is pending; row pitch is width * 4.
    // Null only when their memory cannot be allocated.
    const uint32_t* texels();
    uint32_t pitch() const { return description.Width * 4; }
    bool loadInitialData(const D3D10_SUBRESOURCE_DATA& data);

    // Use create().
    Texture2D(const D3D10_TEXTURE2D_DESC& desc, uint64_t deviceSerial);

private:
    bool allocate();
    D3D10_TEXTURE2D_DESC description;
    uint64_t serial;
    uint32_t* memory = nullptr;
    bool uniform = true;  // a new texture is all zeros
    bool stale = true;    // memory (if any) lags behind `value`
    uint32_t value = 0;
};

class RenderTargetView final : public com::RefCounted<ID3D10RenderTargetView, com::Kind::RenderTargetView> {
public:
    RenderTargetView(Texture2D* texture, const D3D10_RENDER_TARGET_VIEW_DESC& desc);
    ~RenderTargetView() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    void STDMETHODCALLTYPE GetResource(ID3D10Resource** resource) override;
    void STDMETHODCALLTYPE GetDesc(D3D10_RENDER_TARGET_VIEW_DESC* desc) override;
    Texture2D* texture() const { return target; }

private:
    Texture2D* target;
    D3D10_RENDER_TARGET_VIEW_DESC description;
};

class DepthStencilView final : public com::RefCounted<ID3D10DepthStencilView, com::Kind::DepthStencilView> {
public:
    DepthStencilView(Texture2D* texture, const D3D10_DEPTH_STENCIL_VIEW_DESC& desc);
    ~DepthStencilView() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    void STDMETHODCALLTYPE GetResource(ID3D10Resource** resource) override;
    void STDMETHODCALLTYPE GetDesc(D3D10_DEPTH_STENCIL_VIEW_DESC* desc) override;
    Texture2D* texture() const { return target; }

private:
    Texture2D* target;
    D3D10_DEPTH_STENCIL_VIEW_DESC description;
};

class DepthStencilState final : public com::RefCounted<ID3D10DepthStencilState, com::Kind::DepthStencilState> {
public:
    DepthStencilState(const D3D10_DEPTH_STENCIL_DESC& desc, uint64_t deviceSerial)
        : description(desc), serial(deviceSerial) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    void STDMETHODCALLTYPE GetDesc(D3D10_DEPTH_STENCIL_DESC* desc) override;
    uint64_t deviceSerial() const { return serial; }

private:
    D3D10_DEPTH_STENCIL_DESC description;
    uint64_t serial;
};

class RasterizerState final : public com::RefCounted<ID3D10RasterizerState, com::Kind::RasterizerState> {
public:
    RasterizerState(const D3D10_RASTERIZER_DESC& desc, uint64_t deviceSerial)
        : description(desc), serial(deviceSerial) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    void STDMETHODCALLTYPE GetDesc(D3D10_RASTERIZER_DESC* desc) override;
    uint64_t deviceSerial() const { return serial; }

private:
    D3D10_RASTERIZER_DESC description;
    uint64_t serial;
};

// Children hold no counted reference on the device. When the device's own count
// reaches zero it unbinds everything, dropping the pipeline's references.
class Device final : public com::RefCounted<ID3D10Device, com::Kind::Device> {
public:
    Device();
    uint64_t serial() const { return deviceSerial; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D10_TEXTURE2D_DESC* desc,
                                              const D3D10_SUBRESOURCE_DATA* initialData,
                                              ID3D10Texture2D** texture) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D10Resource* resource,
                                                     const D3D10_RENDER_TARGET_VIEW_DESC* desc,
                                                     ID3D10RenderTargetView** view) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D10Resource* resource,
                                                     const D3D10_DEPTH_STENCIL_VIEW_DESC* desc,
                                                     ID3D10DepthStencilView** view) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* desc,
                                                      ID3D10DepthStencilState** state) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D10_RASTERIZER_DESC* desc,
                                                    ID3D10RasterizerState** state) override;
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT numViews, ID3D10RenderTargetView* const* views,
                                              ID3D10DepthStencilView* depthView) override;
    void STDMETHODCALLTYPE OMGetRenderTargets(UINT numViews, ID3D10RenderTargetView** views,
                                              ID3D10DepthStencilView** depthView) override;
    void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D10DepthStencilState* state, UINT stencilRef) override;
    void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D10DepthStencilState** state, UINT* stencilRef) override;
    void STDMETHODCALLTYPE RSSetState(ID3D10RasterizerState* state) override;
    void STDMETHODCALLTYPE RSGetState(ID3D10RasterizerState** state) override;
    void STDMETHODCALLTYPE RSSetViewports(UINT numViewports, const D3D10_VIEWPORT* viewports) override;
    void STDMETHODCALLTYPE RSGetViewports(UINT* numViewports, D3D10_VIEWPORT* viewports) override;
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D10RenderTargetView* view, const FLOAT color[4]) override;
    void STDMETHODCALLTYPE ClearDepthStencilView(ID3D10DepthStencilView* view, UINT clearFlags, FLOAT depth,
                                                 UINT8 stencil) override;

protected:
    void lastReferenceDropped() override;

private:
    void unbindAll();
    template <class View, class Desc, class Interface>
    HRESULT createView(host::Op op, ID3D10Resource* resource, const Desc* desc, Interface** view, UINT bindFlag,
                       decltype(Desc::ViewDimension) dimension);
    uint64_t deviceSerial;
    RenderTargetView* renderTargets[D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
    DepthStencilView* depthTarget = nullptr;
    DepthStencilState* depthState = nullptr;
    UINT stencilReference = 0;
    RasterizerState* rasterizerState = nullptr;
    std::vector<D3D10_VIEWPORT> viewports;
    // The last clear colour and the texel it made (a frame clears to the same one each time).
    FLOAT clearColour[4] = {};
    DXGI_FORMAT clearFormat = DXGI_FORMAT_UNKNOWN;
    uint32_t clearTexel = 0;
    FLOAT clearDepth = 0;  // and the depth cleared to last, with its value
    uint32_t clearDepthValue = 0;
};

// Float to 8-bit unsigned normalised: clamped to [0, 1], NaN to 0, nearest.
uint8_t toUnorm8(float value);
// Float depth to 24-bit unsigned normalised, by the same rule.
uint32_t toUnorm24(float value);

}  // namespace velmar::d3d10
