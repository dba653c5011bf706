// The adapter query: the refresh rate of the last display mode of the window's
// size, the adapter's dedicated video memory and its name. Every temporary is
// released on every path, so a failed query leaves nothing alive.
#include <new>

#include "render/render_device.h"

namespace {
constexpr size_t kAdapterNameBytes = 128;
}

bool RenderDevice::queryAdapter(int screenWidth, int screenHeight, unsigned& numerator, unsigned& denominator) {
    IDXGIFactory* factory = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIOutput* adapterOutput = nullptr;
    DXGI_MODE_DESC* modes = nullptr;
    bool ok = false;

    // One pass that can break out at the first failure, then one release path.
    do {
        if (FAILED(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)))) {
            break;
        }
        if (FAILED(factory->EnumAdapters(0, &adapter))) {
            break;
        }
        if (FAILED(adapter->EnumOutputs(0, &adapterOutput))) {
            break;
        }
        unsigned numModes = 0;
        if (FAILED(adapterOutput->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_ENUM_MODES_INTERLACED, &numModes,
                                                     nullptr))) {
            break;
        }
        // A count whose byte size overflows makes the non-throwing new give null.
        modes = new (std::nothrow) DXGI_MODE_DESC[numModes];
        if (modes == nullptr) {
            break;
        }
        if (FAILED(adapterOutput->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_ENUM_MODES_INTERLACED, &numModes,
                                                     modes))) {
            break;
        }
        for (unsigned i = 0; i < numModes; ++i) {
            // The last mode of the window's size wins.
            if (modes[i].Width == static_cast<unsigned>(screenWidth) &&
                modes[i].Height == static_cast<unsigned>(screenHeight)) {
                numerator = modes[i].RefreshRate.Numerator;
                denominator = modes[i].RefreshRate.Denominator;
            }
        }
        DXGI_ADAPTER_DESC adapterDesc;
        if (FAILED(adapter->GetDesc(&adapterDesc))) {
            break;
        }
        videoMemoryMb = static_cast<int>((adapterDesc.DedicatedVideoMemory >> 10) >> 10);
        size_t stringLength = 0;
        if (wcstombs_s(&stringLength, adapterName, kAdapterNameBytes, adapterDesc.Description, kAdapterNameBytes) !=
            0) {
            break;
        }
        ok = true;
    } while (false);

    delete[] modes;
    modes = nullptr;
    if (adapterOutput != nullptr) {
        adapterOutput->Release();
        adapterOutput = nullptr;
    }
    if (adapter != nullptr) {
        adapter->Release();
        adapter = nullptr;
    }
    if (factory != nullptr) {
        factory->Release();
        factory = nullptr;
    }
    return ok;
}

void RenderDevice::adapterInfo(char* nameOut, int& memoryOut) {
    strcpy_s(nameOut, kAdapterNameBytes, adapterName);
    memoryOut = videoMemoryMb;
}
