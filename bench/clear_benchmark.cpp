// The software device's clears at 800 x 600 and 3840 x 2160 against a peer in the
// same run: filling the same memory with std::fill_n. A clear nobody reads is
// only recorded; reading the texels writes it out once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <d3d10.h>

#include "d3d10/software_device.h"

namespace {

// Times a render target's clear with and without reading the result, next to a plain memory fill
// of as many pixels. Target builds a device, a texture described by this function and a view of
// it, outside the timed loop, so only the clear and the read are measured.
D3D10_TEXTURE2D_DESC target(UINT width, UINT height) {
    D3D10_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.BindFlags = D3D10_BIND_RENDER_TARGET;
    return desc;
}

// The destructor's body releases the view and the texture before the members are destroyed, so the
// device outlives both.
struct Target {
    explicit Target(UINT width, UINT height) {
        D3D10_TEXTURE2D_DESC desc = target(width, height);
        device.CreateTexture2D(&desc, nullptr, &texture);
        device.CreateRenderTargetView(texture, nullptr, &view);
    }
    ~Target() {
        view->Release();
        texture->Release();
    }
    velmar::d3d10::Device device;
    ID3D10Texture2D* texture = nullptr;
    ID3D10RenderTargetView* view = nullptr;
};

const float kGrey[4] = {0.5f, 0.5f, 0.5f, 1.0f};

void ClearUnread(benchmark::State& state) {
    Target t(static_cast<UINT>(state.range(0)), static_cast<UINT>(state.range(1)));
    for (auto _ : state) {
        t.device.ClearRenderTargetView(t.view, kGrey);
        benchmark::ClobberMemory();
    }
}

void ClearThenRead(benchmark::State& state) {
    Target t(static_cast<UINT>(state.range(0)), static_cast<UINT>(state.range(1)));
    // texels belongs to the concrete class, not to the ID3D10Texture2D interface.
    auto* texture = dynamic_cast<velmar::d3d10::Texture2D*>(t.texture);
    for (auto _ : state) {
        t.device.ClearRenderTargetView(t.view, kGrey);
        // Asking for the texels inside the loop puts the cost of writing the clear out into each
        // iteration.
        benchmark::DoNotOptimize(texture->texels());
        benchmark::ClobberMemory();
    }
}

void PeerFill(benchmark::State& state) {
    std::vector<uint32_t> pixels(static_cast<size_t>(state.range(0) * state.range(1)));
    for (auto _ : state) {
        // The same grey as kGrey in bytes: 0.5 x 255 = 127.5, rounded up to 0x80, with alpha 0xFF.
        // At 800 x 600 that is 480,000 pixels.
        std::fill_n(pixels.data(), pixels.size(), 0xFF808080u);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(PeerFill)->Args({800, 600})->Args({3840, 2160});
BENCHMARK(ClearUnread)->Args({800, 600})->Args({3840, 2160});
BENCHMARK(ClearThenRead)->Args({800, 600})->Args({3840, 2160});
BENCHMARK_MAIN();
