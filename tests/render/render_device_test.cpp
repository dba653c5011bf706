// The render device with the scripted host: the records it hands the stand-in,
// the display-mode scan, the adapter's memory and name, the bound state, the
// matrices, the frame's clears, and every creating or querying call failing.
#include "host/calls.h"
#include "render/render_device.h"

#include <cstring>
#include <string>

#include <gmock/gmock.h>

#include "d3d10/software_device.h"
#include "support/scripted_fixture.h"

namespace {

using ::testing::ElementsAre;
using velmar::host::Call;
using velmar::host::Op;

// The rate is a fraction, num over den, so mode(800, 600, 60000, 1001) is about 59.94 Hz, which no
// whole number could hold.
velmar::host::DisplayMode mode(uint32_t w, uint32_t h, uint32_t num, uint32_t den = 1) { return {w, h, 32, num, den}; }

// Gives each test an open 800x600 window and a device not yet started. Displays and adapter have
// to be scripted before start(), because start() is what enumerates them and copies out what it
// finds.
class RenderDeviceTest : public velmar::testing::ScriptedTest {
protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        window = openPlainWindow(800, 600);
    }
    void TearDown() override {
        // The device is a member and would otherwise outlive the base teardown. Stopping it here
        // releases its objects first. This also runs after a failed start, and after a test that
        // has already called stop() itself.
        device.stop();
        ScriptedTest::TearDown();
    }

    void withModes(std::vector<velmar::host::DisplayMode> modes) {
        velmar::host::Display display;
        // The current mode is deliberately unlike the listed ones: a scan that fell back on it
        // would give 60/1 where the empty-list case expects 0/1.
        display.current = mode(1920, 1080, 60);
        display.modes = std::move(modes);
        scripted.setDisplays({display});
    }

    void withAdapter(std::wstring description, uint64_t memory = 0) {
        velmar::host::AdapterDescription about;
        about.description = std::move(description);
        about.dedicatedVideoMemory = memory;
        scripted.setAdapter(about);
    }

    // The far plane comes before the near one here, the reverse of the D3DX matrix calls below,
    // which take 0.1 and then 1000.
    bool start(bool vsync = true) { return device.start(800, 600, vsync, window, false, 1000.0f, 0.1f); }

    // Fetches the record of an op that must have been called exactly once. A wrong count fails the
    // test without stopping it, so an empty list yields a zeroed T instead of an index past the
    // end. T has to be the type recorded for that op.
    template <class T>
    T detailOf(Op op) {
        auto calls = callsOf(op);
        EXPECT_EQ(calls.size(), 1u) << velmar::host::opName(op);
        return calls.empty() ? T{} : std::get<T>(calls[0].detail);
    }

    DXGI_RATIONAL swapChainRate() {
        return detailOf<DXGI_SWAP_CHAIN_DESC>(Op::D3D10CreateDeviceAndSwapChain).BufferDesc.RefreshRate;
    }

    HWND window = nullptr;
    RenderDevice device;
};

TEST_F(RenderDeviceTest, HandsTheStandInTheTabledRecords) {
    ASSERT_TRUE(start());

    auto create = callsOf(Op::D3D10CreateDeviceAndSwapChain);
    ASSERT_EQ(create.size(), 1u);
    EXPECT_THAT(create[0].args, ElementsAre(0u, D3D10_DRIVER_TYPE_HARDWARE, 0u, 29u));
    auto chain = std::get<DXGI_SWAP_CHAIN_DESC>(create[0].detail);
    EXPECT_EQ(chain.BufferCount, 1u);
    EXPECT_EQ(chain.BufferDesc.Width, 800u);
    EXPECT_EQ(chain.BufferDesc.Height, 600u);
    EXPECT_EQ(chain.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    // With vsync on, the rate comes from the mode scan, so 60/1 means the default display lists
    // 800x600 at 60. Without a match it would be 0/1.
    EXPECT_EQ(chain.BufferDesc.RefreshRate.Numerator, 60u);
    EXPECT_EQ(chain.BufferDesc.RefreshRate.Denominator, 1u);
    EXPECT_EQ(chain.BufferDesc.ScanlineOrdering, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED);
    EXPECT_EQ(chain.BufferDesc.Scaling, DXGI_MODE_SCALING_UNSPECIFIED);
    EXPECT_EQ(chain.BufferUsage, 0x20u);
    EXPECT_EQ(chain.OutputWindow, window);
    EXPECT_EQ(chain.SampleDesc.Count, 1u);
    EXPECT_EQ(chain.SampleDesc.Quality, 0u);
    EXPECT_EQ(chain.Windowed, TRUE);
    EXPECT_EQ(chain.SwapEffect, DXGI_SWAP_EFFECT_DISCARD);
    EXPECT_EQ(chain.Flags, 0u);

    EXPECT_EQ(callsOf(Op::GetBuffer)[0].args[0], 0u);
    EXPECT_EQ(callsOf(Op::CreateRenderTargetView)[0].args[1], 0u) << "default view description";

    // The depth buffer is bound together with the back buffer, so its size and sample count must
    // equal the swap chain's. Format 45 is DXGI_FORMAT_D24_UNORM_S8_UINT and bind flag 0x40 is
    // D3D10_BIND_DEPTH_STENCIL.
    auto depth = detailOf<D3D10_TEXTURE2D_DESC>(Op::CreateTexture2D);
    EXPECT_EQ(depth.Width, 800u);
    EXPECT_EQ(depth.Height, 600u);
    EXPECT_EQ(depth.MipLevels, 1u);
    EXPECT_EQ(depth.ArraySize, 1u);
    EXPECT_EQ(depth.Format, 45);
    EXPECT_EQ(depth.SampleDesc.Count, 1u);
    EXPECT_EQ(depth.SampleDesc.Quality, 0u);
    EXPECT_EQ(depth.Usage, 0);
    EXPECT_EQ(depth.BindFlags, 0x40u);
    EXPECT_EQ(depth.CPUAccessFlags, 0u);
    EXPECT_EQ(depth.MiscFlags, 0u);
    EXPECT_EQ(callsOf(Op::CreateTexture2D)[0].args[1], 0u) << "no initial data";

    auto stencil = detailOf<D3D10_DEPTH_STENCIL_DESC>(Op::CreateDepthStencilState);
    EXPECT_EQ(stencil.DepthEnable, TRUE);
    EXPECT_EQ(stencil.DepthWriteMask, 1);
    EXPECT_EQ(stencil.DepthFunc, 2);
    EXPECT_EQ(stencil.StencilEnable, TRUE);
    EXPECT_EQ(stencil.StencilReadMask, 0xFF);
    EXPECT_EQ(stencil.StencilWriteMask, 0xFF);
    // The two faces differ only when the depth test fails: front faces increment the stencil (7)
    // and back faces decrement it (8), both wrapping. Otherwise the value is kept (1), and the
    // stencil comparison always passes (8).
    EXPECT_EQ(stencil.FrontFace.StencilFailOp, 1);
    EXPECT_EQ(stencil.FrontFace.StencilDepthFailOp, 7);
    EXPECT_EQ(stencil.FrontFace.StencilPassOp, 1);
    EXPECT_EQ(stencil.FrontFace.StencilFunc, 8);
    EXPECT_EQ(stencil.BackFace.StencilFailOp, 1);
    EXPECT_EQ(stencil.BackFace.StencilDepthFailOp, 8);
    EXPECT_EQ(stencil.BackFace.StencilPassOp, 1);
    EXPECT_EQ(stencil.BackFace.StencilFunc, 8);

    auto view = detailOf<D3D10_DEPTH_STENCIL_VIEW_DESC>(Op::CreateDepthStencilView);
    EXPECT_EQ(view.Format, 45);
    EXPECT_EQ(view.ViewDimension, 3);
    EXPECT_EQ(view.Texture2D.MipSlice, 0u);

    auto raster = detailOf<D3D10_RASTERIZER_DESC>(Op::CreateRasterizerState);
    EXPECT_EQ(raster.FillMode, 3);
    EXPECT_EQ(raster.CullMode, 3);
    EXPECT_EQ(raster.FrontCounterClockwise, FALSE);
    EXPECT_EQ(raster.DepthBias, 0);
    EXPECT_EQ(raster.DepthBiasClamp, 0.0f);
    EXPECT_EQ(raster.SlopeScaledDepthBias, 0.0f);
    EXPECT_EQ(raster.DepthClipEnable, TRUE);
    EXPECT_EQ(raster.ScissorEnable, FALSE);
    EXPECT_EQ(raster.MultisampleEnable, FALSE);
    EXPECT_EQ(raster.AntialiasedLineEnable, FALSE);

    auto viewport = detailOf<D3D10_VIEWPORT>(Op::RSSetViewports);
    EXPECT_EQ(callsOf(Op::RSSetViewports)[0].args[0], 1u);
    EXPECT_EQ(viewport.TopLeftX, 0);
    EXPECT_EQ(viewport.TopLeftY, 0);
    EXPECT_EQ(viewport.Width, 800u);
    EXPECT_EQ(viewport.Height, 600u);
    EXPECT_EQ(viewport.MinDepth, 0.0f);
    EXPECT_EQ(viewport.MaxDepth, 1.0f);

    // Keeps only the creating and querying calls plus the four that bind state, so the order can
    // be checked without whatever else the host recorded.
    std::vector<Op> stages;
    for (const Call& call : scripted.calls()) {
        if (velmar::host::isCreatingOrQuerying(call.op) || call.op == Op::OMSetDepthStencilState ||
            call.op == Op::OMSetRenderTargets || call.op == Op::RSSetState || call.op == Op::RSSetViewports) {
            stages.push_back(call.op);
        }
    }
    // The order carries the dependencies: the mode list is read before the swap chain needs its
    // rate, and both views exist before OMSetRenderTargets binds them. GetDisplayModeList appears
    // twice, once for the count and once for the modes.
    EXPECT_THAT(stages,
                ElementsAre(Op::CreateDXGIFactory, Op::EnumAdapters, Op::EnumOutputs, Op::GetDisplayModeList,
                            Op::GetDisplayModeList, Op::GetAdapterDesc, Op::D3D10CreateDeviceAndSwapChain,
                            Op::GetBuffer, Op::CreateRenderTargetView, Op::CreateTexture2D, Op::CreateDepthStencilState,
                            Op::OMSetDepthStencilState, Op::CreateDepthStencilView, Op::OMSetRenderTargets,
                            Op::CreateRasterizerState, Op::RSSetState, Op::RSSetViewports));
    // Checked while the device is still running, so a reference kept until stop() would show up
    // here.
    EXPECT_EQ(velmar::com::liveObjects(velmar::com::Kind::Factory), 0) << "the query's temporaries are released";
    EXPECT_EQ(velmar::com::liveObjects(velmar::com::Kind::Adapter), 0);
    EXPECT_EQ(velmar::com::liveObjects(velmar::com::Kind::Output), 0);
}

TEST_F(RenderDeviceTest, BindsItsStateOnTheDevice) {
    ASSERT_TRUE(start());
    // Reads the state back from the device itself, where the test above looks at the recorded
    // calls. Each getter that returns an interface adds a reference, which the loop at the end
    // gives back.
    ID3D10Device* d3d = device.deviceInterface();
    ID3D10RenderTargetView* rtv = nullptr;
    ID3D10DepthStencilView* dsv = nullptr;
    d3d->OMGetRenderTargets(1, &rtv, &dsv);
    ASSERT_NE(rtv, nullptr);
    ASSERT_NE(dsv, nullptr);
    ID3D10DepthStencilState* state = nullptr;
    UINT reference = 0;
    d3d->OMGetDepthStencilState(&state, &reference);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(reference, 1u);
    ID3D10RasterizerState* raster = nullptr;
    d3d->RSGetState(&raster);
    ASSERT_NE(raster, nullptr);
    D3D10_RASTERIZER_DESC rasterDesc{};
    raster->GetDesc(&rasterDesc);
    EXPECT_EQ(rasterDesc.CullMode, D3D10_CULL_BACK);
    UINT count = 0;
    // A null array asks only for the number of bound viewports.
    d3d->RSGetViewports(&count, nullptr);
    EXPECT_EQ(count, 1u);

    // A frame: colour mid-grey, depth 1.0, stencil as it was.
    ID3D10Resource* resource = nullptr;
    dsv->GetResource(&resource);
    auto* depth = dynamic_cast<velmar::d3d10::Texture2D*>(resource);
    // Depth 0.0 and stencil 9 are values beginFrame must treat differently: depth has to be
    // overwritten, stencil left alone. In each texel the stencil is the top byte and the depth the
    // low 24 bits, so depth 1.0 over stencil 9 reads 0x09FFFFFF.
    d3d->ClearDepthStencilView(dsv, D3D10_CLEAR_STENCIL, 0.0f, 9);
    device.beginFrame(0.5f, 0.5f, 0.5f, 1.0f);
    const uint32_t* words = depth->texels();
    size_t notCleared = 0;
    // Counts the wrong texels and checks once, so a missed clear gives one failure and not 480000.
    for (size_t i = 0; i < 800u * 600u; ++i) {
        notCleared += words[i] != 0x09FFFFFFu;
    }
    EXPECT_EQ(notCleared, 0u);
    device.presentFrame();
    // 0.5 of 255 is 127.5, which rounds to 0x80, and alpha 1.0 gives 0xFF. The last pixel shows
    // that the clear reached the far corner.
    EXPECT_EQ(scripted.lastFramePixel(799, 599), 0xFF808080u);
    EXPECT_EQ(scripted.frames().back().syncInterval, 1u);

    for (IUnknown* held : std::initializer_list<IUnknown*>{rtv, dsv, state, raster, resource}) {
        held->Release();
    }
}

TEST_F(RenderDeviceTest, MatricesForTheWindow) {
    ASSERT_TRUE(start());
    D3DXMATRIX projection, world, ortho, expected;
    device.copyProjection(projection);
    device.copyWorld(world);
    device.copyOrtho(ortho);
    const float aspect = 800.0f / 600.0f;
    EXPECT_EQ(aspect, 1.3333334f);
    // The matrices are compared bit for bit, so the device must use the same float inputs.
    // 0.7853982 is a quarter of pi; _11 is cot(pi/8) / aspect, 2.4142136 / 1.3333334 = 1.8106601.
    // An integer 800 / 600 would make the aspect 1 and _11 2.4142.
    D3DXMatrixPerspectiveFovLH(&expected, 0.7853982f, aspect, 0.1f, 1000.0f);
    EXPECT_EQ(std::memcmp(&projection, &expected, sizeof expected), 0);
    EXPECT_NEAR(projection._11, 1.8106601f, 1e-6f) << "aspect 1.3333334, not 1";
    D3DXMatrixIdentity(&expected);
    EXPECT_EQ(std::memcmp(&world, &expected, sizeof expected), 0);
    D3DXMatrixOrthoLH(&expected, 800.0f, 600.0f, 0.1f, 1000.0f);
    EXPECT_EQ(std::memcmp(&ortho, &expected, sizeof expected), 0);
}

TEST_F(RenderDeviceTest, AccessorsGiveZerosAndAnEmptyNameBeforeTheStagesRan) {
    // The name and the -1 are there to be overwritten, which shows that adapterInfo writes both
    // outputs even on a device never started.
    char name[128] = "untouched";
    int memory = -1;
    device.adapterInfo(name, memory);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(memory, 0);
    // The rasterizer state is the last object created, so this start gets through nearly every
    // stage and still leaves the projection zero.
    scripted.failCall(Op::CreateRasterizerState, 1);
    EXPECT_FALSE(start());
    D3DXMATRIX m;
    // Fills the matrix with nonzero bytes first, so the zeros can only come from copyProjection.
    std::memset(&m, 0x7F, sizeof m);
    device.copyProjection(m);
    for (float f : m.m[0]) {
        EXPECT_EQ(f, 0.0f);
    }
}

struct ScanCase {
    const char* name;
    std::vector<velmar::host::DisplayMode> modes;
    bool vsync;
    UINT numerator, denominator;
};

class RenderDeviceScan : public RenderDeviceTest, public ::testing::WithParamInterface<ScanCase> {};

// A mode counts only if both width and height match, and a later match replaces an earlier one: 60
// and then 75 at 800x600 gives 75/1. With no match, or with vsync off, the rate is 0/1, which
// leaves the choice to DXGI. The list is still queried twice with vsync off.
TEST_P(RenderDeviceScan, TakesTheLastModeOfTheWindowsSize) {
    withModes(GetParam().modes);
    ASSERT_TRUE(start(GetParam().vsync));
    DXGI_RATIONAL rate = swapChainRate();
    EXPECT_EQ(rate.Numerator, GetParam().numerator);
    EXPECT_EQ(rate.Denominator, GetParam().denominator);
    EXPECT_EQ(callsOf(Op::GetDisplayModeList).size(), 2u) << "both calls, also for an empty list";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RenderDeviceScan,
    ::testing::Values(
        ScanCase{"LastOfTwoWins", {mode(800, 600, 60), mode(1024, 768, 70), mode(800, 600, 75)}, true, 75, 1},
        ScanCase{"Fractional", {mode(800, 600, 60000, 1001)}, true, 60000, 1001},
        ScanCase{"WidthAloneNotTaken", {mode(800, 700, 50)}, true, 0, 1},
        ScanCase{"HeightAloneNotTaken", {mode(900, 600, 40)}, true, 0, 1},
        ScanCase{"EmptyListLetsTheSystemChoose", {}, true, 0, 1},
        ScanCase{"NoVsyncIgnoresTheList", {mode(800, 600, 75)}, false, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderDeviceTest, PresentsWithoutSyncWhenVsyncIsOff) {
    ASSERT_TRUE(start(false));
    device.beginFrame(0.5f, 0.5f, 0.5f, 1.0f);
    device.presentFrame();
    EXPECT_EQ(scripted.frames().back().syncInterval, 0u);
    // A present with interval 0 waits for no refresh, so the host's counter has not moved.
    EXPECT_EQ(scripted.refreshCounter(), 0u);
}

struct MemoryCase {
    uint64_t bytes;
    int megabytes;
};

class RenderDeviceMemory : public RenderDeviceTest, public ::testing::WithParamInterface<MemoryCase> {};

// Bytes are divided by 1048576 and the rest dropped: 1610612736 gives 1536, while 1048575, one
// byte short of a mebibyte, gives 0.
TEST_P(RenderDeviceMemory, VideoMemoryInWholeMebibytes) {
    withAdapter(L"Card", GetParam().bytes);
    ASSERT_TRUE(start());
    char name[128];
    int memory = -1;
    device.adapterInfo(name, memory);
    EXPECT_EQ(memory, GetParam().megabytes);
    EXPECT_STREQ(name, "Card");
}

INSTANTIATE_TEST_SUITE_P(Bytes, RenderDeviceMemory,
                         ::testing::Values(MemoryCase{1610612736, 1536}, MemoryCase{1048575, 0}, MemoryCase{1048576, 1},
                                           MemoryCase{0, 0}),
                         [](const auto& info) { return std::to_string(info.param.bytes) + "Bytes"; });

// 127 characters and the terminator fill the 128-byte buffer exactly, the longest name that can
// pass.
TEST_F(RenderDeviceTest, NameOfExactly127CharactersFits) {
    withAdapter(std::wstring(127, L'n'));
    ASSERT_TRUE(start());
    char name[128];
    int memory = 0;
    device.adapterInfo(name, memory);
    EXPECT_EQ(std::string(name), std::string(127, 'n'));
}

TEST_F(RenderDeviceTest, NameThatDoesNotFitOrConvertFailsTheStart) {
    withAdapter(std::wstring(128, L'n'), 3u << 20);  // no room for the terminator
    EXPECT_FALSE(start());
    // A failed start leaves its cleanup to stop(), after which the same device can be started
    // again, as happens below.
    device.stop();
    EXPECT_EQ(velmar::com::liveObjects(), 0);
    // Short enough to fit, so this start can fail only on converting the accented letter.
    withAdapter(L"Carte graphique \u00e9", 0);
    EXPECT_FALSE(start());
}

// Every creating or querying call of a good start, found from the record of one,
// made to fail in turn: the box once, the loop not run, nothing left alive.
TEST(RenderDeviceFaultSweep, EveryCreatingOrQueryingCallFailingInTurn) {
    // Each target is an op and which of its calls to fail, so the two GetDisplayModeList calls are
    // failed separately.
    std::vector<std::pair<Op, int>> targets;
    {
        velmar::host::ScriptedHost good;
        velmar::host::installHost(&good, &good);
        good.keyDownAt(0, VK_ESCAPE);
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
        std::map<Op, int> seen;
        for (const Call& call : good.calls()) {
            // Calls from the first Present on belong to the running loop, not to the start.
            if (call.op == Op::Present) {
                break;
            }
            if (velmar::host::isCreatingOrQuerying(call.op)) {
                targets.emplace_back(call.op, ++seen[call.op]);
            }
        }
        velmar::host::installHost(nullptr);
    }
    // The 17 stages listed in the first test less the 4 that bind state. The check also keeps the
    // sweep from passing on an empty or shortened list.
    ASSERT_EQ(targets.size(), 13u);
    for (const auto& [op, nth] : targets) {
        SCOPED_TRACE(std::string(velmar::host::opName(op)) + " #" + std::to_string(nth));
        // The outcome must not depend on the code. DXGI_ERROR_NOT_FOUND is also how DXGI ends an
        // enumeration, and here it must count as a failure too.
        for (HRESULT result : {E_FAIL, E_OUTOFMEMORY, DXGI_ERROR_NOT_FOUND}) {
            velmar::host::ScriptedHost host;
            // No Escape is scripted in this run, since a failed start should never reach the
            // message loop; the limit is for a run that does.
            host.setRunawayLimit(5);
            velmar::host::installHost(&host, &host);
            host.failCall(op, nth, result);
            // WinMain returns 0 for a failed start as well, so the failure shows only in the box
            // and the recorded calls.
            EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
            ASSERT_EQ(host.boxes().size(), 1u);
            EXPECT_EQ(host.boxes()[0].owner, host.windows()[0].id);
            EXPECT_EQ(host.boxes()[0].text, "Could not initialize Direct3D.");
            EXPECT_TRUE(host.frames().empty());
            EXPECT_TRUE(host.callsOf(Op::PeekMessageW).empty());
            EXPECT_EQ(velmar::com::liveObjects(), 0) << velmar::com::describeLiveObjects();
            EXPECT_FALSE(host.windows()[0].alive);
            // The class count and cursor counter are not part of the host object, so anything left
            // over would carry into the next pass.
            EXPECT_EQ(velmar::win32::registeredClassCount(), 0);
            EXPECT_EQ(velmar::win32::cursorCounter(), 0);
            EXPECT_TRUE(host.cursorVisible());
            EXPECT_FALSE(host.displayModeChanged());
            // The host is local to this pass, so it is uninstalled before it goes out of scope.
            velmar::host::installHost(nullptr);
        }
    }
}

}  // namespace
