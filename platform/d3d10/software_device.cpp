// The software device: descriptor checks, texel memory, views, states, the
// pipeline's bound state and the clears.
#include "host/calls.h"
#include "d3d10/software_device.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velmar::d3d10 {
namespace {

using host::Call;
using host::Op;

// Serial given to the next Device and copied into its textures and state objects, so the binding,
// view and clear methods can compare numbers to turn away another device's objects. It starts at 1
// and is a plain increment with no lock.
uint64_t nextSerial = 1;

using host::address;

// Builds the call record and passes it to the host's interceptor, up to three raw argument values
// included. The Create methods hand a failing result straight back to their caller; the void
// methods ignore it and carry on.
HRESULT enter(Op op, host::CallDetail detail = {}, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0) {
    Call call = host::makeCall(op, a, b, c);
    call.detail = std::move(detail);
    return host::intercept(call);
}

// Clears the out pointer and reports whether there was one. The Create methods call it after
// enter() but before acting on the result, so a call without an out pointer is still intercepted,
// and every later failure leaves the caller holding null.
template <class T>
bool setNull(T** out) {
    if (out == nullptr) {
        return false;
    }
    *out = nullptr;
    return true;
}

// The colour formats here all take four bytes a texel, which is what lets Texture2D store each
// texel as one uint32_t.
bool colourFormat(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
           format == DXGI_FORMAT_B8G8R8A8_UNORM;
}

// The enumerators run without gaps from 1 to 8, so a range test is enough. A zero-filled
// description has the value 0 here and is rejected.
bool validComparison(D3D10_COMPARISON_FUNC f) { return f >= D3D10_COMPARISON_NEVER && f <= D3D10_COMPARISON_ALWAYS; }
bool validStencilOp(D3D10_STENCIL_OP op) { return op >= D3D10_STENCIL_OP_KEEP && op <= D3D10_STENCIL_OP_DECR; }
// Both faces of a depth-stencil description must pass this, whether or not stencil testing is
// enabled in it.
bool validFace(const D3D10_DEPTH_STENCILOP_DESC& face) {
    return validStencilOp(face.StencilFailOp) && validStencilOp(face.StencilDepthFailOp) &&
           validStencilOp(face.StencilPassOp) && validComparison(face.StencilFunc);
}

// Our own texture behind a caller's resource pointer, or null.
Texture2D* ownTexture(ID3D10Resource* resource) {
    return resource == nullptr ? nullptr : dynamic_cast<Texture2D*>(resource);
}

// Swaps a counted pointer held by the pipeline; null unbinds the slot. The new value gains its
// reference before the old one loses its own, because both may be the same object: releasing first
// could destroy a view whose last reference is the slot itself.
template <class T>
void replace(T*& slot, T* value) {
    if (value != nullptr) {
        value->AddRef();
    }
    if (slot != nullptr) {
        slot->Release();
    }
    slot = value;
}

// Getter counterpart of replace(): the caller receives its own reference and must release it. An
// empty slot is reported as null, and a null out pointer means the caller did not ask for this
// value.
template <class T>
void handOut(T* value, T** out) {
    if (out == nullptr) {
        return;
    }
    if (value != nullptr) {
        value->AddRef();
    }
    *out = value;
}

}  // namespace

// Clamps to [0, 1], scales by 255 and rounds to nearest by adding one half before the floor. For
// 0.25 that is 63.75 + 0.5 = 64.25, giving 64.
uint8_t toUnorm8(float value) {
    // Written as a negated comparison because every comparison with NaN is false; testing value <=
    // 0 would let NaN through to the integer conversion.
    if (!(value > 0.0f)) {
        return 0;  // also NaN
    }
    if (value >= 1.0f) {
        return 255;
    }
    return static_cast<uint8_t>(std::floor(value * 255.0f + 0.5f));
}

uint32_t toUnorm24(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 1.0f) {
        return 0xFFFFFF;
    }
    // The arithmetic is in double because a float has only 24 significant bits, too few to hold
    // the added half near the top of the range. For 0.5 the sum is 8388607.5 + 0.5, giving
    // 0x800000.
    return static_cast<uint32_t>(std::floor(static_cast<double>(value) * 16777215.0 + 0.5));
}

HRESULT validateTextureDesc(const D3D10_TEXTURE2D_DESC& desc) {
    if (desc.Width == 0 || desc.Height == 0 || desc.Width > D3D10_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
        desc.Height > D3D10_REQ_TEXTURE2D_U_OR_V_DIMENSION) {
        return E_INVALIDARG;
    }
    // One level, one slice, no multisampling: all this device supports.
    if (desc.MipLevels != 1 || desc.ArraySize != 1 || desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0) {
        return E_INVALIDARG;
    }
    // Only default-usage textures without CPU access pass, so their contents arrive through
    // initial data or clears.
    if (desc.Usage != D3D10_USAGE_DEFAULT || desc.CPUAccessFlags != 0 || desc.MiscFlags != 0) {
        return E_INVALIDARG;
    }
    constexpr UINT kBufferOnly =
        D3D10_BIND_VERTEX_BUFFER | D3D10_BIND_INDEX_BUFFER | D3D10_BIND_CONSTANT_BUFFER | D3D10_BIND_STREAM_OUTPUT;
    // The first test refuses flags that only make sense for buffers; the second refuses bits above
    // D3D10_BIND_DEPTH_STENCIL (0x40), the highest flag accepted here.
    if ((desc.BindFlags & kBufferOnly) != 0 || (desc.BindFlags & ~0x7Fu) != 0) {
        return E_INVALIDARG;
    }
    // A depth texture must carry the depth-stencil flag and nothing else, so combining it with
    // shader-resource use fails.
    if (desc.Format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
        return desc.BindFlags == D3D10_BIND_DEPTH_STENCIL ? S_OK : E_INVALIDARG;
    }
    // Colour textures may have any mix of the remaining flags, even none, but not depth-stencil.
    // Together with the test above, this means a texture with the depth-stencil flag is always
    // D24S8, which ClearDepthStencilView relies on for its bit layout.
    if (colourFormat(desc.Format)) {
        return (desc.BindFlags & D3D10_BIND_DEPTH_STENCIL) == 0 ? S_OK : E_INVALIDARG;
    }
    return E_INVALIDARG;
}

// --- Texture2D ---------------------------------------------------------------

Texture2D* Texture2D::create(const D3D10_TEXTURE2D_DESC& desc, uint64_t deviceSerial) {
    return com::allocate<Texture2D>(desc, deviceSerial);
}

// No texel memory is taken here; the field defaults already describe a texture of zeros.
Texture2D::Texture2D(const D3D10_TEXTURE2D_DESC& desc, uint64_t deviceSerial)
    : description(desc), serial(deviceSerial) {}

// Reserves memory once and keeps it for the texture's lifetime. Fresh memory is uninitialised, so
// a caller must either overwrite all of it or leave `stale` set for texels() to fill it.
bool Texture2D::allocate() {
    if (memory == nullptr) {
        // Widening before the multiplication keeps the product in size_t; the byte count is four
        // times this.
        size_t count = static_cast<size_t>(description.Width) * description.Height;
        memory = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
    }
    return memory != nullptr;
}

Texture2D::~Texture2D() { std::free(memory); }

HRESULT Texture2D::QueryInterface(REFIID riid, void** object) {
    return queryFrom(riid, object, {&IID_ID3D10Texture2D, &IID_ID3D10Resource, &IID_ID3D10DeviceChild});
}

void Texture2D::GetDesc(D3D10_TEXTURE2D_DESC* desc) {
    if (desc != nullptr) {
        *desc = description;
    }
}

// Records the clear without touching memory, so it costs the same for any size and cannot fail.
// Earlier contents, uniform or not, are superseded, which is why both flags are set together with
// the value.
void Texture2D::fill(uint32_t newValue) {
    uniform = true;
    stale = true;
    value = newValue;
}

// Used when only depth or only stencil is cleared, so the other part of each texel must survive.
void Texture2D::fillMasked(uint32_t newValue, uint32_t mask) {
    // A uniform texture stays uniform under a mask, so only the single value changes: 0x00FFFFFF
    // with stencil 2 under mask 0xFF000000 becomes 0x02FFFFFF. The per-texel loop is needed only
    // after loadInitialData, when memory is already allocated and current.
    if (uniform || !allocate()) {
        fill((value & ~mask) | (newValue & mask));
        return;
    }
    size_t count = static_cast<size_t>(description.Width) * description.Height;
    for (size_t i = 0; i < count; ++i) {
        memory[i] = (memory[i] & ~mask) | (newValue & mask);
    }
}

// `out` is written in either case, but means something only when the result is true; after
// loadInitialData it still holds the last cleared value.
bool Texture2D::uniformValue(uint32_t& out) const {
    out = value;
    return uniform;
}

// Settles any pending clear before exposing memory. `uniform` is left alone, so later masked
// clears can still take the cheap path. The pointer shows the contents as of this call: a later
// fill() does not reach memory until texels() is called again.
const uint32_t* Texture2D::texels() {
    if (!allocate()) {
        return nullptr;
    }
    if (stale) {
        std::fill_n(memory, static_cast<size_t>(description.Width) * description.Height, value);
        stale = false;
    }
    return memory;
}

// Copies the caller's rows into tightly packed memory. Fails on a null source, on a source pitch
// shorter than one row, or when memory cannot be had; the flags change only after the copy, so a
// failure leaves the texture as it was.
bool Texture2D::loadInitialData(const D3D10_SUBRESOURCE_DATA& data) {
    if (data.pSysMem == nullptr || data.SysMemPitch < pitch() || !allocate()) {
        return false;
    }
    const auto* source = static_cast<const uint8_t*>(data.pSysMem);
    // Rows are copied one by one because the two pitches may differ: with width 3 and a source
    // pitch of 16, each step reads 12 bytes and skips 4 of padding.
    for (UINT row = 0; row < description.Height; ++row) {
        std::memcpy(memory + static_cast<size_t>(row) * description.Width,
                    source + static_cast<size_t>(row) * data.SysMemPitch, pitch());
    }
    uniform = false;
    stale = false;
    return true;
}

// --- Views and states --------------------------------------------------------

RenderTargetView::RenderTargetView(Texture2D* texture, const D3D10_RENDER_TARGET_VIEW_DESC& desc)
    : target(texture), description(desc) {
    // The view owns a reference, so the texture lives on after its creator releases it; the
    // destructor gives it back.
    target->AddRef();
}
RenderTargetView::~RenderTargetView() { target->Release(); }
HRESULT RenderTargetView::QueryInterface(REFIID riid, void** object) {
    return queryFrom(riid, object, {&IID_ID3D10RenderTargetView, &IID_ID3D10View, &IID_ID3D10DeviceChild});
}
void RenderTargetView::GetResource(ID3D10Resource** resource) { handOut<ID3D10Resource>(target, resource); }
void RenderTargetView::GetDesc(D3D10_RENDER_TARGET_VIEW_DESC* desc) {
    if (desc != nullptr) {
        *desc = description;
    }
}

DepthStencilView::DepthStencilView(Texture2D* texture, const D3D10_DEPTH_STENCIL_VIEW_DESC& desc)
    : target(texture), description(desc) {
    // Same ownership as in RenderTargetView: taken here, returned in the destructor.
    target->AddRef();
}
DepthStencilView::~DepthStencilView() { target->Release(); }
HRESULT DepthStencilView::QueryInterface(REFIID riid, void** object) {
    return queryFrom(riid, object, {&IID_ID3D10DepthStencilView, &IID_ID3D10View, &IID_ID3D10DeviceChild});
}
void DepthStencilView::GetResource(ID3D10Resource** resource) { handOut<ID3D10Resource>(target, resource); }
void DepthStencilView::GetDesc(D3D10_DEPTH_STENCIL_VIEW_DESC* desc) {
    if (desc != nullptr) {
        *desc = description;
    }
}

HRESULT DepthStencilState::QueryInterface(REFIID riid, void** object) {
    return queryFrom(riid, object, {&IID_ID3D10DepthStencilState, &IID_ID3D10DeviceChild});
}
void DepthStencilState::GetDesc(D3D10_DEPTH_STENCIL_DESC* desc) {
    if (desc != nullptr) {
        *desc = description;
    }
}

HRESULT RasterizerState::QueryInterface(REFIID riid, void** object) {
    return queryFrom(riid, object, {&IID_ID3D10RasterizerState, &IID_ID3D10DeviceChild});
}
void RasterizerState::GetDesc(D3D10_RASTERIZER_DESC* desc) {
    if (desc != nullptr) {
        *desc = description;
    }
}

// --- Device ------------------------------------------------------------------

Device::Device() : deviceSerial(nextSerial++) {}

HRESULT Device::QueryInterface(REFIID riid, void** object) { return queryFrom(riid, object, {&IID_ID3D10Device}); }

void Device::lastReferenceDropped() { unbindAll(); }

// Returns each reference the pipeline holds. replace() needs its type spelled out because nullptr
// alone gives nothing to deduce it from.
void Device::unbindAll() {
    for (auto*& view : renderTargets) {
        replace<RenderTargetView>(view, nullptr);
    }
    replace<DepthStencilView>(depthTarget, nullptr);
    replace<DepthStencilState>(depthState, nullptr);
    replace<RasterizerState>(rasterizerState, nullptr);
    viewports.clear();
}

// Order matters: intercept, null the out pointer, honour an injected failure, validate, then
// allocate. The caller's pointer is set only once the texture is complete.
HRESULT Device::CreateTexture2D(const D3D10_TEXTURE2D_DESC* desc, const D3D10_SUBRESOURCE_DATA* initialData,
                                ID3D10Texture2D** texture) {
    host::CallDetail detail;
    if (desc != nullptr) {
        detail = *desc;
    }
    HRESULT fault = enter(Op::CreateTexture2D, detail, address(desc), address(initialData), address(texture));
    if (!setNull(texture)) {
        return E_INVALIDARG;
    }
    if (FAILED(fault)) {
        return fault;
    }
    if (desc == nullptr || FAILED(validateTextureDesc(*desc))) {
        return E_INVALIDARG;
    }
    Texture2D* created = Texture2D::create(*desc, deviceSerial);
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Any failure to load, a shortage of memory included, is reported as E_INVALIDARG, and the
    // half-made texture is released rather than handed out.
    if (initialData != nullptr && !created->loadInitialData(*initialData)) {
        created->Release();
        return E_INVALIDARG;
    }
    *texture = created;
    return S_OK;
}

// Both kinds of view: a texture of this device bound for the view's use, and a
// description that is absent (the whole texture) or names its format and level 0.
template <class View, class Desc, class Interface>
HRESULT Device::createView(host::Op op, ID3D10Resource* resource, const Desc* desc, Interface** view, UINT bindFlag,
                           decltype(Desc::ViewDimension) dimension) {
    host::CallDetail detail;
    if (desc != nullptr) {
        detail = *desc;
    }
    HRESULT fault = enter(op, detail, address(resource), address(desc), address(view));
    if (!setNull(view)) {
        return E_INVALIDARG;
    }
    if (FAILED(fault)) {
        return fault;
    }
    Texture2D* texture = ownTexture(resource);
    // The cast in ownTexture() rejects resources of other classes, the serial rejects another
    // device's textures, and the flag test rejects a texture not created for this use.
    if (texture == nullptr || texture->deviceSerial() != deviceSerial || (texture->desc().BindFlags & bindFlag) == 0) {
        return E_INVALIDARG;
    }
    // The stored description is always explicit: an absent description or DXGI_FORMAT_UNKNOWN
    // becomes the texture's own format, so GetDesc on the view never reports an unknown one.
    Desc viewDesc{};
    viewDesc.Format = texture->desc().Format;
    viewDesc.ViewDimension = dimension;
    if (desc != nullptr) {
        if ((desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != texture->desc().Format) ||
            desc->ViewDimension != dimension || desc->Texture2D.MipSlice != 0) {
            return E_INVALIDARG;
        }
        viewDesc.Texture2D = desc->Texture2D;
    }
    auto* created = com::allocate<View>(texture, viewDesc);
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    *view = created;
    return S_OK;
}

HRESULT Device::CreateRenderTargetView(ID3D10Resource* resource, const D3D10_RENDER_TARGET_VIEW_DESC* desc,
                                       ID3D10RenderTargetView** view) {
    return createView<RenderTargetView>(Op::CreateRenderTargetView, resource, desc, view, D3D10_BIND_RENDER_TARGET,
                                        D3D10_RTV_DIMENSION_TEXTURE2D);
}

HRESULT Device::CreateDepthStencilView(ID3D10Resource* resource, const D3D10_DEPTH_STENCIL_VIEW_DESC* desc,
                                       ID3D10DepthStencilView** view) {
    return createView<DepthStencilView>(Op::CreateDepthStencilView, resource, desc, view, D3D10_BIND_DEPTH_STENCIL,
                                        D3D10_DSV_DIMENSION_TEXTURE2D);
}

HRESULT Device::CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* desc, ID3D10DepthStencilState** state) {
    host::CallDetail detail;
    if (desc != nullptr) {
        detail = *desc;
    }
    HRESULT fault = enter(Op::CreateDepthStencilState, detail, address(desc), address(state));
    if (!setNull(state)) {
        return E_INVALIDARG;
    }
    if (FAILED(fault)) {
        return fault;
    }
    // The comparison and both faces are checked even if the description disables depth and
    // stencil, so every field must hold a valid enumerator.
    if (desc == nullptr || desc->DepthWriteMask > D3D10_DEPTH_WRITE_MASK_ALL || !validComparison(desc->DepthFunc) ||
        !validFace(desc->FrontFace) || !validFace(desc->BackFace)) {
        return E_INVALIDARG;
    }
    auto* created = com::allocate<DepthStencilState>(*desc, deviceSerial);
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    *state = created;
    return S_OK;
}

HRESULT Device::CreateRasterizerState(const D3D10_RASTERIZER_DESC* desc, ID3D10RasterizerState** state) {
    host::CallDetail detail;
    if (desc != nullptr) {
        detail = *desc;
    }
    HRESULT fault = enter(Op::CreateRasterizerState, detail, address(desc), address(state));
    if (!setNull(state)) {
        return E_INVALIDARG;
    }
    if (FAILED(fault)) {
        return fault;
    }
    // NaN is refused explicitly in the two float bias fields, as it would pass unnoticed through
    // range comparisons.
    if (desc == nullptr || (desc->FillMode != D3D10_FILL_SOLID && desc->FillMode != D3D10_FILL_WIREFRAME) ||
        desc->CullMode < D3D10_CULL_NONE || desc->CullMode > D3D10_CULL_BACK || std::isnan(desc->DepthBiasClamp) ||
        std::isnan(desc->SlopeScaledDepthBias)) {
        return E_INVALIDARG;
    }
    auto* created = com::allocate<RasterizerState>(*desc, deviceSerial);
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    *state = created;
    return S_OK;
}

// Works in two passes: every view is resolved and checked first, and only then are slots changed.
// One foreign view therefore leaves the whole previous binding in place instead of a partly
// updated one.
void Device::OMSetRenderTargets(UINT numViews, ID3D10RenderTargetView* const* views,
                                ID3D10DepthStencilView* depthView) {
    enter(Op::OMSetRenderTargets, {}, numViews, views != nullptr && numViews > 0 ? address(views[0]) : 0,
          address(depthView));
    if (numViews > D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT || (numViews > 0 && views == nullptr)) {
        return;  // the runtime drops an invalid binding
    }
    // Starts as all null, so slots from numViews upward are unbound in the second pass: binding
    // one view releases whatever slots 1 to 7 held.
    RenderTargetView* wanted[D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
    for (UINT i = 0; i < numViews; ++i) {
        auto* view = views[i] == nullptr ? nullptr : dynamic_cast<RenderTargetView*>(views[i]);
        if (views[i] != nullptr && (view == nullptr || view->texture()->deviceSerial() != deviceSerial)) {
            return;
        }
        wanted[i] = view;
    }
    auto* depth = depthView == nullptr ? nullptr : dynamic_cast<DepthStencilView*>(depthView);
    if (depthView != nullptr && (depth == nullptr || depth->texture()->deviceSerial() != deviceSerial)) {
        return;
    }
    for (UINT i = 0; i < D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        replace(renderTargets[i], wanted[i]);
    }
    replace(depthTarget, depth);
}

void Device::OMGetRenderTargets(UINT numViews, ID3D10RenderTargetView** views, ID3D10DepthStencilView** depthView) {
    if (views != nullptr) {
        // Stops at the slot count, so entries the caller asks for beyond it are left unwritten.
        for (UINT i = 0; i < numViews && i < D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
            handOut<ID3D10RenderTargetView>(renderTargets[i], &views[i]);
        }
    }
    handOut<ID3D10DepthStencilView>(depthTarget, depthView);
}

// A null state is valid and unbinds the current one while still storing the reference value. A
// state of another device changes neither.
void Device::OMSetDepthStencilState(ID3D10DepthStencilState* state, UINT stencilRef) {
    enter(Op::OMSetDepthStencilState, {}, address(state), stencilRef);
    auto* own = state == nullptr ? nullptr : dynamic_cast<DepthStencilState*>(state);
    if (state != nullptr && (own == nullptr || own->deviceSerial() != deviceSerial)) {
        return;
    }
    replace(depthState, own);
    stencilReference = stencilRef;
}

void Device::OMGetDepthStencilState(ID3D10DepthStencilState** state, UINT* stencilRef) {
    handOut<ID3D10DepthStencilState>(depthState, state);
    if (stencilRef != nullptr) {
        *stencilRef = stencilReference;
    }
}

void Device::RSSetState(ID3D10RasterizerState* state) {
    enter(Op::RSSetState, {}, address(state));
    auto* own = state == nullptr ? nullptr : dynamic_cast<RasterizerState*>(state);
    if (state != nullptr && (own == nullptr || own->deviceSerial() != deviceSerial)) {
        return;
    }
    replace(rasterizerState, own);
}

void Device::RSGetState(ID3D10RasterizerState** state) { handOut<ID3D10RasterizerState>(rasterizerState, state); }

// Replaces the whole list; a count of zero empties it. An invalid call leaves the old list
// standing, and only the first viewport goes into the call record.
void Device::RSSetViewports(UINT numViewports, const D3D10_VIEWPORT* given) {
    host::CallDetail detail;
    if (given != nullptr && numViewports > 0) {
        detail = given[0];
    }
    enter(Op::RSSetViewports, detail, numViewports, address(given));
    if (numViewports > D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE ||
        (numViewports > 0 && given == nullptr)) {
        return;
    }
    viewports.assign(given, given + numViewports);
}

// With a null `out` it reports how many viewports are bound, so the caller can size an array.
// Otherwise the count is the array's capacity on entry and the number copied on return: capacity 4
// with 1 bound writes one and returns 1.
void Device::RSGetViewports(UINT* numViewports, D3D10_VIEWPORT* out) {
    if (numViewports == nullptr) {
        return;
    }
    if (out == nullptr) {
        *numViewports = static_cast<UINT>(viewports.size());
        return;
    }
    UINT count = std::min<UINT>(*numViewports, static_cast<UINT>(viewports.size()));
    std::copy_n(viewports.begin(), count, out);
    *numViewports = count;
}

// Turns the colour into one packed texel and leaves it with the texture as a pending fill. Invalid
// arguments are intercepted too, then dropped.
void Device::ClearRenderTargetView(ID3D10RenderTargetView* view, const FLOAT color[4]) {
    host::interceptBuilt([&] {
        Call call = host::makeCall(Op::ClearRenderTargetView, address(view), address(color));
        if (color != nullptr) {
            call.floats = {color[0], color[1], color[2], color[3]};
        }
        return call;
    });
    // The bound view is one of this device's own (and held by the pipeline): no cast to find that out.
    auto* own = view != nullptr && view == renderTargets[0] ? renderTargets[0]
                : view == nullptr                           ? nullptr
                                                            : dynamic_cast<RenderTargetView*>(view);
    if (own == nullptr || color == nullptr || own->texture()->deviceSerial() != deviceSerial) {
        return;
    }
    const DXGI_FORMAT format = own->texture()->desc().Format;
    // The conversion is skipped when format and colour repeat. The comparison is by bytes, so a
    // repeated NaN also matches, while 0 and -0 merely convert again. No format accepted by
    // validateTextureDesc equals the initial DXGI_FORMAT_UNKNOWN, so the zeroed cache cannot match
    // by accident.
    if (format != clearFormat || std::memcmp(color, clearColour, sizeof clearColour) != 0) {
        uint32_t r = toUnorm8(color[0]);
        uint32_t g = toUnorm8(color[1]);
        uint32_t b = toUnorm8(color[2]);
        uint32_t a = toUnorm8(color[3]);
        // Red sits in the lowest byte for the RGBA formats and blue for BGRA. Colour (1, 0.5, 0,
        // 1) packs to 0xFF0080FF in the former and 0xFFFF8000 in the latter.
        if (format == DXGI_FORMAT_B8G8R8A8_UNORM) {
            std::swap(r, b);
        }
        std::memcpy(clearColour, color, sizeof clearColour);
        clearFormat = format;
        clearTexel = r | (g << 8) | (b << 16) | (a << 24);
    }
    own->texture()->fill(clearTexel);
}

// Builds a mask and a value from the flags: depth occupies the low 24 bits and stencil the top 8.
// With neither flag set nothing changes.
void Device::ClearDepthStencilView(ID3D10DepthStencilView* view, UINT clearFlags, FLOAT depth, UINT8 stencil) {
    host::interceptBuilt([&] {
        Call call = host::makeCall(Op::ClearDepthStencilView, address(view), clearFlags, stencil);
        call.floats = {depth, 0, 0, 0};
        return call;
    });
    auto* own = view != nullptr && view == depthTarget ? depthTarget
                : view == nullptr                      ? nullptr
                                                       : dynamic_cast<DepthStencilView*>(view);
    if (own == nullptr || own->texture()->deviceSerial() != deviceSerial) {
        return;
    }
    uint32_t mask = 0;
    uint32_t value = 0;
    if ((clearFlags & D3D10_CLEAR_DEPTH) != 0) {
        // Compared by bytes like the clear colour. The initial pair, depth 0 with value 0, already
        // agrees with toUnorm24, so it is usable before any clear.
        if (std::memcmp(&depth, &clearDepth, sizeof depth) != 0) {
            clearDepth = depth;
            clearDepthValue = toUnorm24(depth);
        }
        mask |= 0x00FFFFFFu;
        value |= clearDepthValue;
    }
    if ((clearFlags & D3D10_CLEAR_STENCIL) != 0) {
        mask |= 0xFF000000u;
        value |= static_cast<uint32_t>(stencil) << 24;
    }
    // Clearing both parts replaces entire texels, so fill() can discard the old contents unread:
    // depth 1 and stencil 2 give 0x02FFFFFF. A single part needs the masked form to preserve the
    // other.
    if (mask == 0xFFFFFFFFu) {
        own->texture()->fill(value);
    } else if (mask != 0) {
        own->texture()->fillMasked(value, mask);
    }
}

}  // namespace velmar::d3d10
