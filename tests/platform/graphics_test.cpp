// The graphics stand-in against the scripted host: reference counts and the
// live-object registry, the clears' bytes, descriptor checks, the display-mode
// protocol, the swap chain and the matrices.
#include <d3d10.h>
#include <d3dx10math.h>

#include <cmath>
#include <limits>

#include <gmock/gmock.h>

#include "d3d10/software_device.h"
#include "support/scripted_fixture.h"

namespace {

using velmar::com::Kind;
using velmar::com::liveObjects;

// The defaults give 4 by 2, so 8 texels: the clear tests loop over 8 and read index 7, and a
// change of size here must be carried there.
D3D10_TEXTURE2D_DESC colourTarget(UINT width = 4, UINT height = 2) {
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

// Format and bind flag change together, since the device refuses a depth format bound as a render
// target and a colour format bound as depth.
D3D10_TEXTURE2D_DESC depthTarget() {
    D3D10_TEXTURE2D_DESC desc = colourTarget();
    desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    desc.BindFlags = D3D10_BIND_DEPTH_STENCIL;
    return desc;
}

// The pointer looks into the texture's own storage, so it is read only while the test still holds
// its reference. The cast holds only for textures this software device made.
const uint32_t* texelsOf(ID3D10Texture2D* texture) {
    return dynamic_cast<velmar::d3d10::Texture2D*>(texture)->texels();
}

// The fixture owns one reference to the swap chain and one to the device. A test that releases
// either itself must set the member to null, or TearDown would release it a second time.
class Graphics : public velmar::testing::ScriptedTest {
protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        window = openPlainWindow(64, 32);
    }
    // The null checks serve the tests that never get a device, such as those expecting a refusal.
    // Both objects go before the base class takes down the scripted host.
    void TearDown() override {
        if (swapChain != nullptr) {
            swapChain->Release();
        }
        if (device != nullptr) {
            device->Release();
        }
        ScriptedTest::TearDown();
    }

    // The size is that of the window SetUp opens. Tests of a refusal take this accepted request
    // and spoil one field of it.
    DXGI_SWAP_CHAIN_DESC chainDesc(BOOL windowed = TRUE) {
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferCount = 1;
        desc.BufferDesc.Width = 64;
        desc.BufferDesc.Height = 32;
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.BufferDesc.RefreshRate = {0, 1};
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.OutputWindow = window;
        desc.SampleDesc = {1, 0};
        desc.Windowed = windowed;
        return desc;
    }

    // The descriptor comes by value because the call wants a pointer it may write through. On
    // success both objects land in the members, where TearDown finds them.
    HRESULT createChain(DXGI_SWAP_CHAIN_DESC desc) {
        return D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &desc,
                                             &swapChain, &device);
    }

    // ASSERT_EQ may stand only in a function returning void, so createChain hands back its HRESULT
    // and the check is made here.
    void createDevice() { ASSERT_EQ(createChain(chainDesc()), S_OK); }

    HWND window = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D10Device* device = nullptr;
};

TEST_F(Graphics, ReferencesAndTheLiveObjectRegistry) {
    createDevice();
    EXPECT_EQ(liveObjects(Kind::Device), 1);
    EXPECT_EQ(liveObjects(Kind::SwapChain), 1);
    EXPECT_EQ(liveObjects(Kind::Texture2D), 1) << "the back buffer";

    ID3D10Texture2D* backBuffer = nullptr;
    ASSERT_EQ(swapChain->GetBuffer(0, IID_ID3D10Texture2D, reinterpret_cast<void**>(&backBuffer)), S_OK);
    EXPECT_EQ(backBuffer->AddRef(), 3u) << "the swap chain's, GetBuffer's, and this one";
    EXPECT_EQ(backBuffer->Release(), 2u);
    ID3D10RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(backBuffer, nullptr, &view), S_OK);
    // Creating the view raised the count from 2 to 3. Giving up GetBuffer's reference leaves 2,
    // the swap chain's and the view's.
    EXPECT_EQ(backBuffer->Release(), 2u) << "the view holds one";
    swapChain->Release();
    swapChain = nullptr;
    EXPECT_EQ(liveObjects(Kind::Texture2D), 1) << "the view keeps the back buffer alive";
    // With the chain gone, the view held the last reference to the back buffer, so its own end
    // takes the texture with it and the registry falls to 0.
    EXPECT_EQ(view->Release(), 0u);
    EXPECT_EQ(liveObjects(Kind::Texture2D), 0);

    // A missing Release shows as a survivor.
    D3D10_TEXTURE2D_DESC desc = colourTarget();
    ID3D10Texture2D* leaked = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &leaked), S_OK);
    EXPECT_EQ(liveObjects(Kind::Texture2D), 1);
    // The swap chain is gone by now, and a kind with nothing alive is left out of the text rather
    // than listed as 0.
    EXPECT_EQ(velmar::com::describeLiveObjects(), "Device=1 Texture2D=1");
    leaked->Release();
}

TEST_F(Graphics, BoundStateHoldsReferencesUntilTheDeviceGoes) {
    createDevice();
    D3D10_RASTERIZER_DESC raster{};
    raster.FillMode = D3D10_FILL_SOLID;
    raster.CullMode = D3D10_CULL_BACK;
    ID3D10RasterizerState* state = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&raster, &state), S_OK);
    device->RSSetState(state);
    // The count goes from 1 at creation to 2 when bound, and back to 1 here. The state pointer
    // stays good for the comparison below only because the pipeline holds it.
    EXPECT_EQ(state->Release(), 1u) << "the pipeline keeps its own";
    ID3D10RasterizerState* bound = nullptr;
    // RSGetState adds a reference to what it hands out. Without the Release below, the state would
    // outlive the device and the last check would fail.
    device->RSGetState(&bound);
    EXPECT_EQ(bound, state);
    bound->Release();
    swapChain->Release();
    swapChain = nullptr;
    // A result of 0 shows that neither the bound state nor the released chain still holds the
    // device. Its end drops the pipeline's reference, the last one to the state.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    EXPECT_EQ(liveObjects(Kind::RasterizerState), 0);
}

// A colour channel as given to the clear, and the byte it must become in an 8-bit normalised
// format.
struct ClearCase {
    float value;
    uint8_t byte;
};

class GraphicsClear : public Graphics, public ::testing::WithParamInterface<ClearCase> {};

// The value goes into red and alpha, with green fixed at 0 and blue at 1, so a swapped channel
// shows as well as a wrong conversion.
TEST_P(GraphicsClear, ColourClearConvertsTheDirect3DWay) {
    createDevice();
    D3D10_TEXTURE2D_DESC desc = colourTarget();
    ID3D10Texture2D* texture = nullptr;
    ID3D10RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(texture, nullptr, &view), S_OK);
    const float v = GetParam().value;
    const float colour[4] = {v, 0.0f, 1.0f, v};
    device->ClearRenderTargetView(view, colour);
    const uint32_t* texels = texelsOf(texture);
    const uint8_t b = GetParam().byte;
    for (int i = 0; i < 8; ++i) {
        // Red is the lowest byte and alpha the highest: for 0.5 the texel is 0x80FF0080. The cast
        // comes before the shift because a byte promotes to a signed int, which 128 << 24 would
        // overflow.
        EXPECT_EQ(texels[i], b | (0xFFu << 16) | (static_cast<uint32_t>(b) << 24)) << "texel " << i;
    }
    view->Release();
    texture->Release();
}

// Values are held to 0..1, scaled by 255 and rounded to the nearest: 0.5 gives 127.5 and so 128,
// 0.25 gives 63.75 and so 64. Not-a-number becomes 0.
INSTANTIATE_TEST_SUITE_P(Bytes, GraphicsClear,
                         ::testing::Values(ClearCase{0.5f, 128}, ClearCase{0.0f, 0}, ClearCase{1.0f, 255},
                                           ClearCase{0.25f, 64}, ClearCase{-3.0f, 0}, ClearCase{7.0f, 255},
                                           ClearCase{std::numeric_limits<float>::quiet_NaN(), 0},
                                           ClearCase{1.0f / 255.0f, 1}),
                         [](const auto& info) {
                             // The index keeps the names unique, as byte 0 comes up three times
                             // and 255 twice: To0_1, To0_4 and To0_6, for example.
                             return "To" + std::to_string(info.param.byte) + "_" + std::to_string(info.index);
                         });

TEST_F(Graphics, DepthClearLeavesStencilAsItWas) {
    createDevice();
    D3D10_TEXTURE2D_DESC desc = depthTarget();
    ID3D10Texture2D* texture = nullptr;
    ID3D10DepthStencilView* view = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    ASSERT_EQ(device->CreateDepthStencilView(texture, nullptr, &view), S_OK);
    device->ClearDepthStencilView(view, D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL, 0.0f, 7);
    device->ClearDepthStencilView(view, D3D10_CLEAR_DEPTH, 1.0f, 0);
    // Stencil is the top 8 bits and depth the low 24. The first clear leaves 0x07000000; the
    // second fills the depth with ones and ignores its stencil argument of 0, as its flag is not
    // given.
    EXPECT_EQ(texelsOf(texture)[0], 0x07FFFFFFu);
    device->ClearDepthStencilView(view, D3D10_CLEAR_DEPTH, 0.5f, 0);
    // Half of 0xFFFFFF is 8388607.5, which rounds up to 0x800000. Index 7 is the last texel, so
    // the clear is seen to reach the end of the surface.
    EXPECT_EQ(texelsOf(texture)[7], 0x07800000u);
    view->Release();
    texture->Release();
}

// The change is a plain function pointer, which a lambda converts to only while it captures
// nothing.
struct BadTexture {
    const char* name;
    void (*spoil)(D3D10_TEXTURE2D_DESC&);
};

class GraphicsBadTexture : public Graphics, public ::testing::WithParamInterface<BadTexture> {};

TEST_P(GraphicsBadTexture, IsRefusedWithTheOutPointerNull) {
    createDevice();
    D3D10_TEXTURE2D_DESC desc = colourTarget();
    GetParam().spoil(desc);
    // A made-up address that is never followed: it shows that the refusal itself writes null,
    // which a pointer starting as null could not.
    auto* texture = reinterpret_cast<ID3D10Texture2D*>(0x1);
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), E_INVALIDARG);
    EXPECT_EQ(texture, nullptr);
}

// Each case starts from a descriptor the clear tests show to be accepted, so the refusal comes
// from the change alone. 8193 is one past Direct3D 10's widest 2D texture.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, GraphicsBadTexture,
    ::testing::Values(BadTexture{"ZeroWidth", [](auto& d) { d.Width = 0; }},
                      BadTexture{"ZeroHeight", [](auto& d) { d.Height = 0; }},
                      BadTexture{"TooWide", [](auto& d) { d.Width = 8193; }},
                      BadTexture{"TwoSlices", [](auto& d) { d.ArraySize = 2; }},
                      BadTexture{"Multisampled", [](auto& d) { d.SampleDesc.Count = 4; }},
                      BadTexture{"UnknownFormat", [](auto& d) { d.Format = DXGI_FORMAT_UNKNOWN; }},
                      BadTexture{"ColourAsDepth", [](auto& d) { d.BindFlags = D3D10_BIND_DEPTH_STENCIL; }},
                      BadTexture{"DepthAsRenderTarget",
                                 [](auto& d) {
                                     d.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
                                     d.BindFlags = D3D10_BIND_RENDER_TARGET;
                                 }},
                      BadTexture{"VertexBufferBinding", [](auto& d) { d.BindFlags = D3D10_BIND_VERTEX_BUFFER; }},
                      BadTexture{"StagingUsage", [](auto& d) { d.Usage = D3D10_USAGE_STAGING; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Graphics, ViewsAndStatesCheckWhatTheyAreGiven) {
    createDevice();
    D3D10_TEXTURE2D_DESC colourDesc = colourTarget();
    D3D10_TEXTURE2D_DESC depthDesc = depthTarget();
    ID3D10Texture2D* colour = nullptr;
    ID3D10Texture2D* depth = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&colourDesc, nullptr, &colour), S_OK);
    ASSERT_EQ(device->CreateTexture2D(&depthDesc, nullptr, &depth), S_OK);
    ID3D10RenderTargetView* rtv = nullptr;
    ID3D10DepthStencilView* dsv = nullptr;
    EXPECT_EQ(device->CreateRenderTargetView(depth, nullptr, &rtv), E_INVALIDARG);
    EXPECT_EQ(device->CreateRenderTargetView(nullptr, nullptr, &rtv), E_INVALIDARG);
    EXPECT_EQ(device->CreateDepthStencilView(colour, nullptr, &dsv), E_INVALIDARG);
    // The right dimension with a format that is not the texture's; the next descriptor has the
    // right format with the wrong dimension, so each check is met on its own.
    D3D10_DEPTH_STENCIL_VIEW_DESC dsvDesc{DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_DSV_DIMENSION_TEXTURE2D, {0}};
    EXPECT_EQ(device->CreateDepthStencilView(depth, &dsvDesc, &dsv), E_INVALIDARG);
    dsvDesc = {DXGI_FORMAT_D24_UNORM_S8_UINT, D3D10_DSV_DIMENSION_TEXTURE1D, {0}};
    EXPECT_EQ(device->CreateDepthStencilView(depth, &dsvDesc, &dsv), E_INVALIDARG);
    EXPECT_EQ(device->CreateDepthStencilView(depth, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(rtv, nullptr);
    EXPECT_EQ(dsv, nullptr);

    D3D10_DEPTH_STENCIL_DESC dss{};
    // The comparison functions start at 1, so a zeroed descriptor does not hold a valid one.
    dss.DepthFunc = static_cast<D3D10_COMPARISON_FUNC>(0);
    ID3D10DepthStencilState* depthState = nullptr;
    EXPECT_EQ(device->CreateDepthStencilState(&dss, &depthState), E_INVALIDARG);
    EXPECT_EQ(device->CreateDepthStencilState(nullptr, &depthState), E_INVALIDARG);
    D3D10_RASTERIZER_DESC raster{};
    raster.FillMode = D3D10_FILL_SOLID;
    // The cull modes run from 1 to 3. The fill mode is valid, so that it cannot be the cause of
    // the refusal.
    raster.CullMode = static_cast<D3D10_CULL_MODE>(9);
    ID3D10RasterizerState* rasterState = nullptr;
    EXPECT_EQ(device->CreateRasterizerState(&raster, &rasterState), E_INVALIDARG);
    EXPECT_EQ(depthState, nullptr);
    EXPECT_EQ(rasterState, nullptr);
    colour->Release();
    depth->Release();
}

// A caller asks first with no array to learn the count, then again with an array of that size. The
// count is room on the way in and modes written on the way out.
TEST_F(Graphics, DisplayModeListFollowsTheTwoCallProtocol) {
    IDXGIFactory* factory = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
    IDXGIAdapter* second = nullptr;
    EXPECT_EQ(factory->EnumAdapters(1, &second), DXGI_ERROR_NOT_FOUND);
    ASSERT_EQ(adapter->EnumOutputs(0, &output), S_OK);
    IDXGIOutput* past = nullptr;
    EXPECT_EQ(adapter->EnumOutputs(1, &past), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(past, nullptr);

    UINT count = 0;
    ASSERT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_ENUM_MODES_INTERLACED, &count, nullptr),
              S_OK);
    // This must be an ASSERT: the array below has room for exactly 3, and count is later passed as
    // its size.
    ASSERT_EQ(count, 3u);
    DXGI_MODE_DESC modes[3]{};
    UINT small = 2;
    // Room for 2 of the 3 modes is an error of its own, and the count still comes back as 2.
    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &small, modes), DXGI_ERROR_MORE_DATA);
    EXPECT_EQ(small, 2u);
    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, modes), S_OK);
    EXPECT_EQ(modes[2].Width, 1920u);
    EXPECT_EQ(modes[2].Height, 1080u);
    EXPECT_EQ(modes[2].RefreshRate.Numerator, 60u);
    EXPECT_EQ(modes[2].RefreshRate.Denominator, 1u);
    EXPECT_EQ(modes[2].Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    // It starts at 9 so that the 0 has to be written by the call.
    UINT other = 9;
    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R32G32B32A32_FLOAT, 0, &other, nullptr), S_OK);
    EXPECT_EQ(other, 0u) << "no mode in that format";
    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, nullptr, nullptr), DXGI_ERROR_INVALID_CALL);

    velmar::host::AdapterDescription about;
    about.description = L"Scripted card";
    about.dedicatedVideoMemory = 1610612736;
    // The adapter was enumerated before this, so GetDesc has to take its answer from the host when
    // called, not from what was known at enumeration.
    scripted.setAdapter(about);
    DXGI_ADAPTER_DESC desc{};
    ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
    EXPECT_STREQ(desc.Description, L"Scripted card");
    EXPECT_EQ(desc.DedicatedVideoMemory, 1610612736u);
    EXPECT_EQ(adapter->GetDesc(nullptr), E_INVALIDARG);

    output->Release();
    adapter->Release();
    factory->Release();
}

TEST_F(Graphics, NoDisplayMeansNoOutput) {
    // The displays go before the factory is made. The adapter is still listed, only its output is
    // missing, so there is no output to release.
    scripted.setDisplays({});
    IDXGIFactory* factory = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
    EXPECT_EQ(adapter->EnumOutputs(0, &output), DXGI_ERROR_NOT_FOUND);
    adapter->Release();
    factory->Release();
}

// The window at fault gives DXGI_ERROR_INVALID_CALL, a malformed request E_INVALIDARG.
TEST_F(Graphics, SwapChainNeedsALiveWindowAndAValidRequest) {
    DXGI_SWAP_CHAIN_DESC desc = chainDesc();
    desc.OutputWindow = nullptr;
    EXPECT_EQ(createChain(desc), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(swapChain, nullptr);
    EXPECT_EQ(device, nullptr);
    desc = chainDesc();
    desc.BufferUsage = 0;
    EXPECT_EQ(createChain(desc), E_INVALIDARG);
    desc = chainDesc();
    desc.SampleDesc.Count = 0;
    EXPECT_EQ(createChain(desc), E_INVALIDARG);
    desc = chainDesc();
    // Called directly because createChain always passes the right SDK version, which is 29.
    EXPECT_EQ(
        D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, 28, &desc, &swapChain, &device),
        E_INVALIDARG);
    // Counted over all kinds: a refused creation leaves no half-built device or chain behind.
    EXPECT_EQ(velmar::com::liveObjects(), 0);
}

TEST_F(Graphics, PresentShowsTheBackBufferAndSyncWaitsForARefresh) {
    createDevice();
    ID3D10Texture2D* backBuffer = nullptr;
    swapChain->GetBuffer(0, IID_ID3D10Texture2D, reinterpret_cast<void**>(&backBuffer));
    ID3D10RenderTargetView* view = nullptr;
    device->CreateRenderTargetView(backBuffer, nullptr, &view);
    backBuffer->Release();
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    device->ClearRenderTargetView(view, grey);
    EXPECT_EQ(swapChain->Present(1, 0), S_OK);
    EXPECT_EQ(swapChain->Present(1, 0), S_OK);
    EXPECT_EQ(swapChain->Present(0, 0), S_OK);
    // Sync intervals run from 0 to 4. The refused call shows nothing, which is why 3 frames are
    // counted after 4 calls.
    EXPECT_EQ(swapChain->Present(5, 0), DXGI_ERROR_INVALID_CALL);
    ASSERT_EQ(scripted.frames().size(), 3u);
    EXPECT_EQ(scripted.frames()[0].refresh, 1u);
    EXPECT_EQ(scripted.frames()[1].refresh, 2u);
    EXPECT_EQ(scripted.frames()[2].refresh, 2u) << "no wait without sync";
    // The one clear came before the first Present, so the back buffer keeps its contents from one
    // Present to the next.
    EXPECT_TRUE(scripted.frames()[2].uniform);
    // The last pixel of the 64 by 32 frame: 0.5 becomes 0x80 in each colour, and the alpha of 1
    // becomes 0xFF on top.
    EXPECT_EQ(scripted.lastFramePixel(63, 31), 0xFF808080u);
    EXPECT_EQ(scripted.frames()[2].width, 64u);
    view->Release();
}

TEST_F(Graphics, FullScreenChainCoversItsOutputAndLeavesIt) {
    ASSERT_EQ(createChain(chainDesc(FALSE)), S_OK);
    const auto& state = scripted.windows().back();
    EXPECT_TRUE(state.fullscreen);
    // The scripted display's width, not the 64 the chain asked for. Leaving full screen below
    // brings the 64 back.
    EXPECT_EQ(state.width, 1920);
    EXPECT_EQ(swapChain->SetFullscreenState(FALSE, nullptr), S_OK);
    EXPECT_FALSE(scripted.windows().back().fullscreen);
    EXPECT_EQ(scripted.windows().back().width, 64);
    EXPECT_EQ(swapChain->SetFullscreenState(FALSE, nullptr), S_OK) << "harmless when windowed";
}

TEST(Matrices, PerspectiveLeftHandedForTheWindow) {
    D3DXMATRIX m;
    const float pi = 3.14159265358979323846f;
    EXPECT_EQ(D3DXMatrixPerspectiveFovLH(&m, pi / 4.0f, 800.0f / 600.0f, 0.1f, 1000.0f), &m);
    // The second scale is 1 / tan(22.5 degrees) = 2.4142137, and the first is that over the aspect
    // of 4/3. Depth uses 1000 / 999.9 = 1.0001 and -0.1 times that; the lone 1 carries z into w
    // for the divide.
    const float expected[16] = {1.8106601f, 0, 0, 0, 0, 2.4142137f, 0, 0, 0, 0, 1.0001f, 1, 0, 0, -0.10001f, 0};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(m.m[i / 4][i % 4], expected[i], 1e-5f) << "element " << i;
    }
    // The scale at every field of view a program may ask for, and beyond a half
    // turn, against the maths library's tangent.
    const float angles[] = {1e-4f, 0.1f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.14f, 4.0f, 6.0f, 7.5f, 20.0f, -1.0f};
    // The tolerance is relative because the scale runs from 20000 at 1e-4 down to about 0.0008 at
    // 3.14. It takes the absolute value since the scale is negative past a half turn, as at 4.0.
    for (float fov : angles) {
        D3DXMatrixPerspectiveFovLH(&m, fov, 2.0f, 0.1f, 1000.0f);
        const double scale = 1.0 / std::tan(static_cast<double>(fov) / 2.0);
        EXPECT_NEAR(m._22, scale, std::fabs(scale) * 1e-6) << "field of view " << fov;
        EXPECT_NEAR(m._11, scale / 2.0, std::fabs(scale) * 1e-6) << "field of view " << fov;
    }
    D3DXMatrixPerspectiveFovLH(&m, __builtin_inff(), 1.0f, 0.1f, 1000.0f);
    // Only not-a-number differs from itself.
    EXPECT_NE(m._22, m._22) << "no tangent of an infinite angle";
}

TEST(Matrices, OrthographicAndIdentity) {
    D3DXMATRIX m;
    D3DXMatrixOrthoLH(&m, 800.0f, 600.0f, 0.1f, 1000.0f);
    // The scales are 2 / 800 and 2 / 600, and depth is 1 / (far - near). The offset near / (near -
    // far) puts the near plane at 0 and the far plane at 1.
    const float expected[16] = {
        0.0025f, 0, 0, 0, 0, 1.0f / 300.0f, 0, 0, 0, 0, 1.0f / 999.9f, 0, 0, 0, 0.1f / (0.1f - 1000.0f), 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(m.m[i / 4][i % 4], expected[i], 1e-7f) << "element " << i;
    }
    D3DXMatrixIdentity(&m);
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal.
        EXPECT_EQ(m.m[i / 4][i % 4], i % 5 == 0 ? 1.0f : 0.0f);
    }
    // Addresses are compared, not values: the named element in row 4, column 3 must share its
    // storage with the array's [3][2].
    EXPECT_EQ(&m._43, &m.m[3][2]) << "row by row";
}

}  // namespace
