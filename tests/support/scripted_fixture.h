// The fixture for tests against the scripted host: installs a fresh host for each
// test, with the queue on a virtual clock that only the test moves, and checks at teardown that nothing is left behind:
// no live graphics object, no window, no registered class, the cursor counter back at 0, and no loop that had to be
// stopped as runaway.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "host/calls.h"
#include "com/live_objects.h"
#include "host/scripted/scripted_host.h"
#include "support/virtual_queue_clock.h"
#include "win32/window_system.h"

namespace velmar::testing {

class ScriptedTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveAtStart = com::liveObjects();
        host::installHost(&scripted, &scripted);
        win32::setQueueClock(&queueClock);
    }

    void TearDown() override {
        if (plainWindow != nullptr) {
            DestroyWindow(plainWindow);
            UnregisterClassW(L"Plain", nullptr);
            plainWindow = nullptr;
        }
        EXPECT_EQ(com::liveObjects(), liveAtStart) << "survivors: " << com::describeLiveObjects();
        EXPECT_EQ(win32::liveWindowCount(), 0);
        EXPECT_EQ(win32::registeredClassCount(), 0);
        EXPECT_EQ(win32::cursorCounter(), 0);
        EXPECT_FALSE(scripted.ranAway()) << "the loop was still running at the runaway limit";
        host::installHost(nullptr);
        win32::setQueueClock(nullptr);
    }

    // A shown pop-up window with default processing, for tests that need one;
    // closed, with its class, before the teardown checks.
    HWND openPlainWindow(int width, int height) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"Plain";
        RegisterClassExW(&wc);
        plainWindow =
            CreateWindowExW(0, L"Plain", L"Plain", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(plainWindow, SW_SHOW);
        return plainWindow;
    }

    // The recorded calls of `op`, in order.
    std::vector<host::Call> callsOf(host::Op op) const { return scripted.callsOf(op); }

    host::ScriptedHost scripted;
    VirtualQueueClock queueClock;
    int liveAtStart = 0;
    HWND plainWindow = nullptr;
};

}  // namespace velmar::testing
