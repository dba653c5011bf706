// The factory, its one adapter and the adapter's outputs.
#include <algorithm>
#include <cwchar>

#include "host/calls.h"
#include "dxgi/dxgi_objects.h"

namespace velmar::dxgi {
namespace {

using host::Call;
using host::Op;

using host::address;

// Answers the enumeration side of DXGI: a factory leads to one software adapter, the adapter to
// the current host's displays, and an output to its display's modes. Calls that pass through
// intercept are shown to the observer before their arguments are checked, so one with a null
// pointer is seen too; a null result pointer is then reported ahead of a failure the observer
// asked for. An output keeps nothing but its display's index and looks the display up again when
// its modes are listed.
HRESULT enter(Op op, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0, uintptr_t d = 0) {
    return host::intercept(host::makeCall(op, a, b, c, d));
}

// The formats a mode list is given for. Each has four 8-bit channels, which is why
// GetDisplayModeList pairs them with the host's 32-bit modes.
bool listedFormat(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
           format == DXGI_FORMAT_B8G8R8A8_UNORM;
}

}  // namespace

HRESULT Factory::QueryInterface(REFIID riid, void** object) {
    return queryFrom(riid, object, {&IID_IDXGIFactory, &IID_IDXGIObject});
}

HRESULT Factory::EnumAdapters(UINT index, IDXGIAdapter** out) {
    HRESULT fault = enter(Op::EnumAdapters, index, address(out));
    if (out == nullptr) {
        return DXGI_ERROR_INVALID_CALL;
    }
    *out = nullptr;
    if (FAILED(fault)) {
        return fault;
    }
    // Index 0 is the sole adapter; a caller that counts upwards until DXGI_ERROR_NOT_FOUND stops
    // at 1.
    if (index != 0) {
        return DXGI_ERROR_NOT_FOUND;
    }
    auto* adapter = com::allocate<Adapter>();
    if (adapter == nullptr) {
        return E_OUTOFMEMORY;
    }
    *out = adapter;
    return S_OK;
}

HRESULT Adapter::QueryInterface(REFIID riid, void** object) {
    return queryFrom(riid, object, {&IID_IDXGIAdapter, &IID_IDXGIObject});
}

HRESULT Adapter::EnumOutputs(UINT index, IDXGIOutput** out) {
    HRESULT fault = enter(Op::EnumOutputs, index, address(out));
    if (out == nullptr) {
        return DXGI_ERROR_INVALID_CALL;
    }
    *out = nullptr;
    if (FAILED(fault)) {
        return fault;
    }
    host::Host* h = host::currentHost();
    // No host reads as no display, so enumeration ends here at index 0 instead of failing in
    // another way.
    if (h == nullptr || index >= h->displays().size()) {
        return DXGI_ERROR_NOT_FOUND;
    }
    // The output remembers the index, not the display: should the host's list change later, the
    // same output stands for whatever is then at that place.
    auto* output = com::allocate<Output>(index);
    if (output == nullptr) {
        return E_OUTOFMEMORY;
    }
    *out = output;
    return S_OK;
}

HRESULT Adapter::GetDesc(DXGI_ADAPTER_DESC* desc) {
    HRESULT fault = enter(Op::GetAdapterDesc, address(desc));
    if (desc == nullptr) {
        return E_INVALIDARG;
    }
    if (FAILED(fault)) {
        return fault;
    }
    host::Host* h = host::currentHost();
    if (h == nullptr) {
        return DXGI_ERROR_INVALID_CALL;
    }
    host::AdapterDescription about = h->adapter();
    *desc = DXGI_ADAPTER_DESC{};
    // As many characters as fit; the terminator only where there is room for it.
    size_t length = std::min(about.description.size(), std::size(desc->Description));
    // The record was zeroed first, so a description of 10 characters is followed by zeros that end
    // it. The length is capped at the array's size, which keeps a longer one from running into
    // VendorId.
    std::wmemcpy(desc->Description, about.description.data(), length);
    desc->VendorId = about.vendorId;
    desc->DeviceId = about.deviceId;
    desc->DedicatedVideoMemory = static_cast<SIZE_T>(about.dedicatedVideoMemory);
    desc->DedicatedSystemMemory = static_cast<SIZE_T>(about.dedicatedSystemMemory);
    desc->SharedSystemMemory = static_cast<SIZE_T>(about.sharedSystemMemory);
    desc->AdapterLuid = LUID{1, 0};
    return S_OK;
}

HRESULT Output::QueryInterface(REFIID riid, void** object) {
    return queryFrom(riid, object, {&IID_IDXGIOutput, &IID_IDXGIObject});
}

HRESULT Output::GetDesc(DXGI_OUTPUT_DESC* desc) {
    if (desc == nullptr) {
        return E_INVALIDARG;
    }
    *desc = DXGI_OUTPUT_DESC{};
    // Names count from 1 while indices count from 0: display 0 becomes DISPLAY1. The name comes
    // from the index alone, so no host is needed here.
    std::swprintf(desc->DeviceName, std::size(desc->DeviceName), L"DISPLAY%u", display + 1);
    desc->AttachedToDesktop = TRUE;
    return S_OK;
}

// Serves the usual pair of calls: one with a null desc to learn the count, one with an array whose
// capacity is in numModes. The list is built afresh in both, so the count may differ between them
// if the host's modes changed.
HRESULT Output::GetDisplayModeList(DXGI_FORMAT format, UINT flags, UINT* numModes, DXGI_MODE_DESC* desc) {
    HRESULT fault = enter(Op::GetDisplayModeList, format, flags, numModes != nullptr ? *numModes : 0, address(desc));
    if (numModes == nullptr) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (FAILED(fault)) {
        return fault;
    }
    host::Host* h = host::currentHost();
    if (h == nullptr) {
        return DXGI_ERROR_INVALID_CALL;
    }
    auto displays = h->displays();
    if (display >= displays.size()) {
        return DXGI_ERROR_NOT_FOUND;  // the display went away
    }
    std::vector<DXGI_MODE_DESC> listed;
    // Another format is not an error: the list stays empty and the call succeeds with a count of
    // 0.
    if (listedFormat(format)) {
        for (const auto& mode : displays[display].modes) {
            if (mode.bitsPerPixel != 32) {
                continue;
            }
            DXGI_MODE_DESC entry{};
            entry.Width = mode.width;
            entry.Height = mode.height;
            entry.RefreshRate = {mode.refreshNumerator, mode.refreshDenominator};
            entry.Format = format;
            entry.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
            entry.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
            listed.push_back(entry);
        }
    }
    auto count = static_cast<UINT>(listed.size());
    if (desc == nullptr) {
        *numModes = count;
        return S_OK;
    }
    // With 12 modes and room for 5, the first 5 are copied, numModes becomes 5 and
    // DXGI_ERROR_MORE_DATA tells the caller that some were left out. With room for 20, numModes
    // drops to 12 and the call succeeds.
    UINT written = std::min(*numModes, count);
    std::copy_n(listed.begin(), written, desc);
    *numModes = written;
    return written < count ? DXGI_ERROR_MORE_DATA : S_OK;
}

}  // namespace velmar::dxgi

HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** factory) {
    HRESULT fault = velmar::host::intercept(
        velmar::host::makeCall(velmar::host::Op::CreateDXGIFactory, velmar::host::address(factory)));
    if (factory == nullptr) {
        return E_INVALIDARG;
    }
    *factory = nullptr;
    if (FAILED(fault)) {
        return fault;
    }
    // Tested before anything is allocated, so a refused interface leaves no object to release.
    if (!(riid == IID_IDXGIFactory || riid == IID_IDXGIObject || riid == IID_IUnknown)) {
        return E_NOINTERFACE;
    }
    auto* created = velmar::com::allocate<velmar::dxgi::Factory>();
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    *factory = static_cast<IDXGIFactory*>(created);
    return S_OK;
}
