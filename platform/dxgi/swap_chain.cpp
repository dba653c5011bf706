// The swap chain: a back buffer presented into its window through the host,
// which also paces presents with a sync interval to the display's refresh.
#include "host/calls.h"
#include "dxgi/dxgi_objects.h"
#include "win32/window_system.h"

namespace velmar::dxgi {
namespace {

using host::Call;
using host::Op;

// Presents one back buffer into the window named at creation and tracks whether that window is
// full screen. The helper below builds its call record only while an observer is installed, which
// keeps a frame's Present cheap. The host and the window's id are looked up anew whenever they are
// needed, since either may be gone by then. The full screen flag is what ties creation,
// SetFullscreenState, GetDesc and destruction together.
HRESULT enter(Op op, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0) {
    return host::interceptBuilt([&] { return host::makeCall(op, a, b, c); });
}

}  // namespace

// The buffer must not be null. A description with Windowed FALSE only sets the flag here; no host
// call is made to change the window.
SwapChain::SwapChain(const DXGI_SWAP_CHAIN_DESC& desc, d3d10::Texture2D* backBuffer)
    : description(desc), buffer(backBuffer), fullscreen(desc.Windowed == FALSE) {
    buffer->AddRef();
}

// The host is asked only if it and the window still exist; the buffer's reference is dropped in
// either case.
SwapChain::~SwapChain() {
    if (fullscreen) {
        host::WindowId id = 0;
        host::Host* h = host::currentHost();
        if (h != nullptr && win32::hostWindow(description.OutputWindow, id)) {
            h->setWindowFullscreen(id, false);
        }
    }
    buffer->Release();
}

HRESULT SwapChain::QueryInterface(REFIID riid, void** object) {
    return queryFrom(riid, object, {&IID_IDXGISwapChain, &IID_IDXGIObject});
}

HRESULT SwapChain::Present(UINT syncInterval, UINT flags) {
    HRESULT fault = enter(Op::Present, syncInterval, flags);
    if (FAILED(fault)) {
        return fault;
    }
    // Intervals 0 to 4 are accepted, the range DXGI defines.
    if (syncInterval > 4) {
        return DXGI_ERROR_INVALID_CALL;
    }
    // A test present returns before the host or window is looked up, so it succeeds even where a
    // real one would fail.
    if ((flags & DXGI_PRESENT_TEST) != 0) {
        return S_OK;
    }
    host::Host* h = host::currentHost();
    host::WindowId id = 0;
    if (h == nullptr || !win32::hostWindow(description.OutputWindow, id)) {
        return DXGI_ERROR_INVALID_CALL;
    }
    host::Frame frame;
    frame.width = buffer->desc().Width;
    frame.height = buffer->desc().Height;
    frame.pitch = buffer->pitch();
    uint32_t value = 0;
    // A buffer holding one value throughout is passed as that value, without a pixel pointer.
    // Otherwise the frame points straight at the buffer's texels; nothing is copied here.
    if (buffer->uniformValue(value)) {
        frame.uniform = true;
        frame.uniformRgba = value;
    } else {
        frame.pixels = reinterpret_cast<const uint8_t*>(buffer->texels());
    }
    // DXGI_STATUS_OCCLUDED is a success code, so a caller testing with FAILED does not take a
    // hidden window for an error.
    switch (h->present(id, frame, syncInterval)) {
        case host::PresentResult::Shown: return S_OK;
        case host::PresentResult::Occluded: return DXGI_STATUS_OCCLUDED;
        case host::PresentResult::Failed: break;
    }
    return DXGI_ERROR_INVALID_CALL;
}

HRESULT SwapChain::GetBuffer(UINT index, REFIID riid, void** surface) {
    HRESULT fault = enter(Op::GetBuffer, index, host::address(surface));
    if (surface == nullptr) {
        return DXGI_ERROR_INVALID_CALL;
    }
    *surface = nullptr;
    if (FAILED(fault)) {
        return fault;
    }
    // A discarding chain lets only buffer 0 be reached.
    if (index != 0) {
        return DXGI_ERROR_INVALID_CALL;
    }
    // The caller receives its own reference through QueryInterface and must release it.
    return buffer->QueryInterface(riid, surface);
}

HRESULT SwapChain::SetFullscreenState(BOOL wanted, IDXGIOutput* target) {
    HRESULT fault = enter(Op::SetFullscreenState, static_cast<uintptr_t>(wanted), host::address(target));
    if (FAILED(fault)) {
        return fault;
    }
    bool full = wanted != FALSE;
    if (full == fullscreen) {
        return S_OK;
    }
    host::Host* h = host::currentHost();
    host::WindowId id = 0;
    if (h == nullptr || !win32::hostWindow(description.OutputWindow, id)) {
        // Leaving full screen succeeds without a window, whereas entering it needs one and fails
        // below.
        if (!full) {
            fullscreen = false;  // nothing left to put back
            return S_OK;
        }
        return DXGI_ERROR_INVALID_CALL;
    }
    if (!h->setWindowFullscreen(id, full)) {
        return DXGI_ERROR_UNSUPPORTED;
    }
    // Set only once the host has agreed, so a refusal leaves the old state and the destructor does
    // not undo a change that never happened.
    fullscreen = full;
    return S_OK;
}

HRESULT SwapChain::GetFullscreenState(BOOL* out, IDXGIOutput** target) {
    // Both results are optional; a null pointer skips that one.
    if (out != nullptr) {
        *out = fullscreen ? TRUE : FALSE;
    }
    if (target != nullptr) {
        *target = nullptr;
    }
    return S_OK;
}

HRESULT SwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* desc) {
    if (desc == nullptr) {
        return E_INVALIDARG;
    }
    *desc = description;
    // The stored description keeps the value from creation, so the current state replaces it in
    // the copy.
    desc->Windowed = fullscreen ? FALSE : TRUE;
    return S_OK;
}

}  // namespace velmar::dxgi
