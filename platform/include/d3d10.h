// Direct3D 10 declarations under their own names: resource and state records,
// the device and its children, and device-with-swap-chain creation. Implemented
// by the stand-in's software device in platform/d3d10.
// Not modelled: shaders, buffers, input assembly, drawing, queries, Map.
#pragma once

#include <dxgi.h>

// Callers fill a descriptor record, pass it to a Create method of ID3D10Device and get back a
// child object that carries one reference. Textures are reached through views: a render target or
// depth view made from a texture is what the output merger binds and what the Clear methods take.
// D3D10CreateDeviceAndSwapChain yields the device together with the swap chain, whose GetBuffer
// supplies the texture to draw to. Records are plain data with no defaults, so a caller sets each
// field itself.
#define D3D10_SDK_VERSION 29
// The number of render target slots, so an array of this length holds whatever OMGetRenderTargets
// can return.
#define D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT 8
#define D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE 16
#define D3D10_REQ_TEXTURE2D_U_OR_V_DIMENSION 8192

// The values are not contiguous: 4 names no driver type here, so a loop or table over them must
// allow for the gap.
enum D3D10_DRIVER_TYPE : UINT {
    D3D10_DRIVER_TYPE_HARDWARE = 0,
    D3D10_DRIVER_TYPE_REFERENCE = 1,
    D3D10_DRIVER_TYPE_NULL = 2,
    D3D10_DRIVER_TYPE_SOFTWARE = 3,
    D3D10_DRIVER_TYPE_WARP = 5,
};

enum D3D10_USAGE : UINT {
    D3D10_USAGE_DEFAULT = 0,
    D3D10_USAGE_IMMUTABLE = 1,
    D3D10_USAGE_DYNAMIC = 2,
    D3D10_USAGE_STAGING = 3,
};

// One bit per use, combined with |. Or-ing two enumerators gives an integer, which is why
// BindFlags is a UINT: a texture both drawn to and sampled has 0x20 | 0x8 = 0x28.
enum D3D10_BIND_FLAG : UINT {
    D3D10_BIND_VERTEX_BUFFER = 0x1,
    D3D10_BIND_INDEX_BUFFER = 0x2,
    D3D10_BIND_CONSTANT_BUFFER = 0x4,
    D3D10_BIND_SHADER_RESOURCE = 0x8,
    D3D10_BIND_STREAM_OUTPUT = 0x10,
    D3D10_BIND_RENDER_TARGET = 0x20,
    D3D10_BIND_DEPTH_STENCIL = 0x40,
};

// Numbered apart from D3D10_DSV_DIMENSION: a 2D texture is 4 here and 3 there, so the two must not
// be cast into each other.
enum D3D10_RTV_DIMENSION : UINT {
    D3D10_RTV_DIMENSION_UNKNOWN = 0,
    D3D10_RTV_DIMENSION_TEXTURE2D = 4,
};

enum D3D10_DSV_DIMENSION : UINT {
    D3D10_DSV_DIMENSION_UNKNOWN = 0,
    D3D10_DSV_DIMENSION_TEXTURE1D = 1,
    D3D10_DSV_DIMENSION_TEXTURE1DARRAY = 2,
    D3D10_DSV_DIMENSION_TEXTURE2D = 3,
};

enum D3D10_DEPTH_WRITE_MASK : UINT {
    D3D10_DEPTH_WRITE_MASK_ZERO = 0,
    D3D10_DEPTH_WRITE_MASK_ALL = 1,
};

// Starts at 1, so a zero-filled record holds no valid comparison. Each value less one reads as
// bits for less (1), equal (2) and greater (4): LESS_EQUAL is 4 - 1 = 3, or 1 | 2, and NOT_EQUAL
// is 6 - 1 = 5, or 1 | 4.
enum D3D10_COMPARISON_FUNC : UINT {
    D3D10_COMPARISON_NEVER = 1,
    D3D10_COMPARISON_LESS = 2,
    D3D10_COMPARISON_EQUAL = 3,
    D3D10_COMPARISON_LESS_EQUAL = 4,
    D3D10_COMPARISON_GREATER = 5,
    D3D10_COMPARISON_NOT_EQUAL = 6,
    D3D10_COMPARISON_GREATER_EQUAL = 7,
    D3D10_COMPARISON_ALWAYS = 8,
};

// The SAT forms clamp at the ends of the 8-bit range while the plain ones wrap: 255 stays 255
// under INCR_SAT and becomes 0 under INCR. Zero is no valid operation.
enum D3D10_STENCIL_OP : UINT {
    D3D10_STENCIL_OP_KEEP = 1,
    D3D10_STENCIL_OP_ZERO = 2,
    D3D10_STENCIL_OP_REPLACE = 3,
    D3D10_STENCIL_OP_INCR_SAT = 4,
    D3D10_STENCIL_OP_DECR_SAT = 5,
    D3D10_STENCIL_OP_INVERT = 6,
    D3D10_STENCIL_OP_INCR = 7,
    D3D10_STENCIL_OP_DECR = 8,
};

enum D3D10_FILL_MODE : UINT {
    D3D10_FILL_WIREFRAME = 2,
    D3D10_FILL_SOLID = 3,
};

enum D3D10_CULL_MODE : UINT {
    D3D10_CULL_NONE = 1,
    D3D10_CULL_FRONT = 2,
    D3D10_CULL_BACK = 3,
};

// Bits for ClearDepthStencilView; 0x1 | 0x2 = 0x3 clears both parts, and a part whose bit is
// absent keeps its contents.
enum D3D10_CLEAR_FLAG : UINT {
    D3D10_CLEAR_DEPTH = 0x1,
    D3D10_CLEAR_STENCIL = 0x2,
};

// SampleDesc.Count is 1 for a texture without multisampling, so zero-filling the record is not
// enough.
struct D3D10_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D10_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

// SysMemPitch is the distance in bytes between the starts of two rows: 256 texels of a four-byte
// format, tightly packed, give 1024. SysMemSlicePitch has no meaning for 2D textures.
struct D3D10_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

struct D3D10_TEX2D_RTV {
    UINT MipSlice;
};
// Format may differ from the texture's when that is typeless: R8G8B8A8_TYPELESS storage can be
// viewed as UNORM or as UNORM_SRGB.
struct D3D10_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D10_RTV_DIMENSION ViewDimension;
    D3D10_TEX2D_RTV Texture2D;
};

struct D3D10_TEX2D_DSV {
    UINT MipSlice;
};
// Texture2D is the one per-dimension member, so the 1D values of ViewDimension have no field here
// to carry their mip slice.
struct D3D10_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D10_DSV_DIMENSION ViewDimension;
    D3D10_TEX2D_DSV Texture2D;
};

// StencilFunc, though last, is evaluated first. If it fails, StencilFailOp applies; if it passes
// but the depth test fails, StencilDepthFailOp; if both pass, StencilPassOp.
struct D3D10_DEPTH_STENCILOP_DESC {
    D3D10_STENCIL_OP StencilFailOp;
    D3D10_STENCIL_OP StencilDepthFailOp;
    D3D10_STENCIL_OP StencilPassOp;
    D3D10_COMPARISON_FUNC StencilFunc;
};

// StencilReadMask is applied to both the reference and the stored value before they are compared;
// StencilWriteMask limits which bits an operation may change. Which of FrontFace and BackFace
// applies depends on the rasterizer's FrontCounterClockwise.
struct D3D10_DEPTH_STENCIL_DESC {
    BOOL DepthEnable;
    D3D10_DEPTH_WRITE_MASK DepthWriteMask;
    D3D10_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    UINT8 StencilReadMask;
    UINT8 StencilWriteMask;
    D3D10_DEPTH_STENCILOP_DESC FrontFace;
    D3D10_DEPTH_STENCILOP_DESC BackFace;
};

// A zero-filled record is not a usable default: 0 is neither a fill nor a cull mode, and
// DepthClipEnable would be off. With FrontCounterClockwise FALSE, clockwise triangles face front.
struct D3D10_RASTERIZER_DESC {
    D3D10_FILL_MODE FillMode;
    D3D10_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
};

// Depth 0..1 is mapped to MinDepth..MaxDepth, so leaving both at 0 flattens all depth to 0.
struct D3D10_VIEWPORT {
    INT TopLeftX;
    INT TopLeftY;
    UINT Width;
    UINT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
};

extern const IID IID_ID3D10DeviceChild;
extern const IID IID_ID3D10Resource;
extern const IID IID_ID3D10Texture2D;
extern const IID IID_ID3D10View;
extern const IID IID_ID3D10RenderTargetView;
extern const IID IID_ID3D10DepthStencilView;
extern const IID IID_ID3D10DepthStencilState;
extern const IID IID_ID3D10RasterizerState;
extern const IID IID_ID3D10Device;

// Adds no methods, only a type to convert to. Let go of children with Release, not delete: the
// destructors are not virtual.
struct ID3D10DeviceChild : IUnknown {};
struct ID3D10Resource : ID3D10DeviceChild {};

struct ID3D10Texture2D : ID3D10Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_TEXTURE2D_DESC* desc) = 0;
};

struct ID3D10View : ID3D10DeviceChild {
    // Adds a reference to the viewed resource.
    virtual void STDMETHODCALLTYPE GetResource(ID3D10Resource** resource) = 0;
};

struct ID3D10RenderTargetView : ID3D10View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_RENDER_TARGET_VIEW_DESC* desc) = 0;
};

struct ID3D10DepthStencilView : ID3D10View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_DEPTH_STENCIL_VIEW_DESC* desc) = 0;
};

struct ID3D10DepthStencilState : ID3D10DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_DEPTH_STENCIL_DESC* desc) = 0;
};

struct ID3D10RasterizerState : ID3D10DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_RASTERIZER_DESC* desc) = 0;
};

// Creating calls check their records and arguments and answer E_INVALIDARG with
// the out pointer set to null when they do not fit. Bound objects are held by a
// reference of the pipeline's own; the getters add a reference for the caller.
struct ID3D10Device : IUnknown {
    // The caller owns the reference it receives in `texture` and must Release it, even after a
    // view has been made from the texture.
    virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D10_TEXTURE2D_DESC* desc,
                                                      const D3D10_SUBRESOURCE_DATA* initialData,
                                                      ID3D10Texture2D** texture) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D10Resource* resource,
                                                             const D3D10_RENDER_TARGET_VIEW_DESC* desc,
                                                             ID3D10RenderTargetView** view) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D10Resource* resource,
                                                             const D3D10_DEPTH_STENCIL_VIEW_DESC* desc,
                                                             ID3D10DepthStencilView** view) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* desc,
                                                              ID3D10DepthStencilState** state) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D10_RASTERIZER_DESC* desc,
                                                            ID3D10RasterizerState** state) = 0;
    // Replaces the whole set: slots from numViews up are unbound, so a count of 0 with null
    // pointers detaches everything.
    virtual void STDMETHODCALLTYPE OMSetRenderTargets(UINT numViews, ID3D10RenderTargetView* const* views,
                                                      ID3D10DepthStencilView* depthView) = 0;
    virtual void STDMETHODCALLTYPE OMGetRenderTargets(UINT numViews, ID3D10RenderTargetView** views,
                                                      ID3D10DepthStencilView** depthView) = 0;
    // `stencilRef` is what StencilFunc compares with and what D3D10_STENCIL_OP_REPLACE stores; it
    // is bound beside the state, so one state object serves many references.
    virtual void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D10DepthStencilState* state, UINT stencilRef) = 0;
    virtual void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D10DepthStencilState** state, UINT* stencilRef) = 0;
    virtual void STDMETHODCALLTYPE RSSetState(ID3D10RasterizerState* state) = 0;
    virtual void STDMETHODCALLTYPE RSGetState(ID3D10RasterizerState** state) = 0;
    virtual void STDMETHODCALLTYPE RSSetViewports(UINT numViewports, const D3D10_VIEWPORT* viewports) = 0;
    // With a null array, sets *numViewports to the bound count.
    virtual void STDMETHODCALLTYPE RSGetViewports(UINT* numViewports, D3D10_VIEWPORT* viewports) = 0;
    // The components are red, green, blue, alpha whatever the byte order of the view's format. The
    // array parameter is really a pointer, so its length of 4 is not checked.
    virtual void STDMETHODCALLTYPE ClearRenderTargetView(ID3D10RenderTargetView* view, const FLOAT color[4]) = 0;
    virtual void STDMETHODCALLTYPE ClearDepthStencilView(ID3D10DepthStencilView* view, UINT clearFlags, FLOAT depth,
                                                         UINT8 stencil) = 0;
};

// Creates the software device and a swap chain on desc->OutputWindow, which must
// be a live window (DXGI_ERROR_INVALID_CALL otherwise). Both out pointers are
// left null on failure.
HRESULT WINAPI D3D10CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType, HMODULE software,
                                             UINT flags, UINT sdkVersion, DXGI_SWAP_CHAIN_DESC* swapChainDesc,
                                             IDXGISwapChain** swapChain, ID3D10Device** device);
