// The full-screen build with the scripted host: the display mode asked for at the
// display's own size, the window covering the display, the swap chain full
// screen, and on every way out full screen left, the mode restored and the
// cursor shown.
#include <windows.h>

#include <gmock/gmock.h>

#include "host/calls.h"
#include "config/build_settings.h"
#include "support/allocation_faults.h"
#include "support/scripted_fixture.h"

namespace {

using velmar::host::Op;

// Compilation stops here when the build settings are the windowed ones, because the expectations
// below hold only for a program that takes over the display.
static_assert(kFullScreen, "this suite runs against the full-screen build");

class FullScreen : public velmar::testing::ScriptedTest {
protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        velmar::host::Display display;
        // The five numbers are width, height, bits per pixel and the refresh rate as a fraction.
        // This mode is also in the list below, where 800 x 600 comes first, so a program that
        // simply took the first listed mode would fail the size checks.
        display.current = {1280, 1024, 32, 60, 1};
        display.modes = {{800, 600, 32, 60, 1}, {1280, 1024, 32, 60, 1}};
        scripted.setDisplays({display});
    }
    void TearDown() override {
        // Puts the count back to 0 whichever test ran, so that the fault set by the
        // AllocationFailure case cannot carry over into a later test.
        velmar::testing::failNothrowAllocation(0);
        ScriptedTest::TearDown();
    }

    // The ways out all end the same way: mode restored, nothing changed, cursor back.
    void expectDesktopAsItWas() {
        auto changes = callsOf(Op::ChangeDisplaySettingsW);
        // One call asks for the mode and one restores it. The check is an ASSERT because
        // changes[1] is read next; it leaves only this helper, not the calling test, so the tests
        // call the helper last.
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[1].args[0], 0u) << "restored from the system settings";
        EXPECT_EQ(changes[1].args[1], 0u);
        EXPECT_FALSE(scripted.displayModeChanged());
        EXPECT_TRUE(scripted.cursorVisible());
        for (const auto& window : scripted.windows()) {
            EXPECT_FALSE(window.fullscreen);
            EXPECT_FALSE(window.alive);
        }
        auto leave = callsOf(Op::SetFullscreenState);
        // A GetBuffer call is taken as the sign that a swap chain existed. A start that failed
        // before that point has no full screen to leave, so SetFullscreenState must then not have
        // been called at all.
        bool chainMade = !callsOf(Op::GetBuffer).empty();
        ASSERT_EQ(leave.size(), chainMade ? 1u : 0u);
        if (chainMade) {
            EXPECT_EQ(leave[0].args[0], static_cast<uintptr_t>(FALSE));
        }
    }
};

TEST_F(FullScreen, CoversTheDisplayInItsOwnModeAndLeavesItOnEscape) {
    scripted.keyDownAt(3, VK_ESCAPE);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);

    auto changes = callsOf(Op::ChangeDisplaySettingsW);
    ASSERT_FALSE(changes.empty());
    // This reference points into changes, which must therefore outlive it; the window and swap
    // chain descriptions below are copied instead.
    const auto& mode = std::get<DEVMODEW>(changes[0].detail);
    EXPECT_EQ(mode.dmSize, sizeof(DEVMODEW));
    EXPECT_EQ(mode.dmPelsWidth, 1280u);
    EXPECT_EQ(mode.dmPelsHeight, 1024u);
    EXPECT_EQ(mode.dmBitsPerPel, 32u);
    // dmFields tells Windows which members of the structure to honour, so a size or depth filled
    // in without its bit here would have no effect.
    EXPECT_EQ(mode.dmFields, 0x1C0000u);
    EXPECT_EQ(changes[0].args[1], static_cast<uintptr_t>(CDS_FULLSCREEN));
    // The restore also goes through ChangeDisplaySettingsW but does not count as a request: two
    // calls in all, one mode request.
    ASSERT_EQ(scripted.modeRequests().size(), 1u);

    const auto made = std::get<velmar::host::WindowCreation>(callsOf(Op::CreateWindowExW)[0].detail);
    EXPECT_EQ(made.x, 0);
    EXPECT_EQ(made.y, 0);
    EXPECT_EQ(made.width, 1280);
    EXPECT_EQ(made.height, 1024);
    const auto chain = std::get<DXGI_SWAP_CHAIN_DESC>(callsOf(Op::D3D10CreateDeviceAndSwapChain)[0].detail);
    EXPECT_EQ(chain.Windowed, FALSE);
    EXPECT_EQ(chain.BufferDesc.Width, 1280u);
    EXPECT_EQ(chain.BufferDesc.Height, 1024u);
    EXPECT_EQ(chain.BufferDesc.RefreshRate.Numerator, 60u);

    ASSERT_EQ(scripted.frames().size(), 3u);
    for (const auto& frame : scripted.frames()) {
        EXPECT_TRUE(frame.windowFullscreen);
        EXPECT_EQ(frame.width, 1280u);
        EXPECT_EQ(frame.rgba, 0xFF808080u);
    }
    expectDesktopAsItWas();
}

// A new way out needs a name in wayOutName, a case in the test's switch and an entry in the Values
// list.
enum class WayOut { CloseRequest, Termination, FailedStart, AllocationFailure };

std::string wayOutName(WayOut way) {
    switch (way) {
        case WayOut::CloseRequest: return "CloseRequest";
        case WayOut::Termination: return "Termination";
        case WayOut::FailedStart: return "FailedStart";
        case WayOut::AllocationFailure: return "AllocationFailure";
    }
    // Reached only by a value outside the enum. GoogleTest accepts only letters, digits and
    // underscores in these names, so "?" would be rejected rather than pass unnoticed.
    return "?";
}

// WithParamInterface adds the parameter here alone, which leaves FullScreen usable with plain
// TEST_F.
class FullScreenWayOut : public FullScreen, public ::testing::WithParamInterface<WayOut> {};

TEST_P(FullScreenWayOut, LeavesTheDesktopAsItWas) {
    switch (GetParam()) {
        case WayOut::CloseRequest: scripted.closeAt(2); break;
        case WayOut::Termination: scripted.terminateAt(2); break;
        case WayOut::FailedStart: scripted.failCall(Op::CreateDepthStencilView, 1); break;
        case WayOut::AllocationFailure:
            // The number depends on the order in which the program makes its nothrow allocations:
            // one added or removed before the RenderDevice would make this case fail a different
            // object.
            velmar::testing::failNothrowAllocation(4);  // the RenderDevice
            break;
    }
    // The exit code is 0 for the failed starts too, so only the recorded calls tell these paths
    // apart.
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    expectDesktopAsItWas();
}

INSTANTIATE_TEST_SUITE_P(Paths, FullScreenWayOut,
                         ::testing::Values(WayOut::CloseRequest, WayOut::Termination, WayOut::FailedStart,
                                           WayOut::AllocationFailure),
                         [](const auto& info) { return wayOutName(info.param); });

TEST_F(FullScreen, AModeOtherThanTheCurrentOneIsChangedAndRestored) {
    // A display whose current mode is not listed at 32 bits: the request changes it.
    velmar::host::Display display;
    display.current = {1280, 1024, 24, 60, 1};
    display.modes = {{1280, 1024, 24, 60, 1}, {1280, 1024, 32, 60, 1}};
    scripted.setDisplays({display});
    scripted.keyDownAt(1, VK_ESCAPE);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(scripted.modeRequests().size(), 1u);
    EXPECT_EQ(scripted.modeRequests()[0].bitsPerPixel, 32u);
    EXPECT_FALSE(scripted.displayModeChanged()) << "restored by closeWindow";
    EXPECT_EQ(scripted.displays()[0].current.bitsPerPixel, 24u);
}

}  // namespace
