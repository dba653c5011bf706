// A thousand start and stop cycles in one process: live objects, heap in use and
// open file descriptors after the last cycle as after the first.
#include <windows.h>

#include <dirent.h>
#include <malloc.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "com/live_objects.h"
#include "host/scripted/scripted_host.h"
#include "win32/window_system.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; its header is not shipped with every compiler.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // Bytes in chunks not free in the arena: chunks held in the per-thread cache
    // count as in use, so the test runs with that cache off (CTest sets it).
    return mallinfo2().uordblks;
#endif
}

int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

void cycle() {
    velmar::host::ScriptedHost host;
    host.setRecording(false);
    host.keyDownAt(2, VK_ESCAPE);
    velmar::host::installHost(&host, &host);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(host.frames().size(), 2u);
    velmar::host::installHost(nullptr);
}

TEST(Endurance, AThousandStartStopCyclesLeaveNothingBehind) {
    cycle();
    const int objects = velmar::com::liveObjects();
    const size_t heap = heapInUse();
    const int descriptors = openDescriptors();
    for (int i = 1; i < 1000; ++i) {
        cycle();
    }
    EXPECT_EQ(velmar::com::liveObjects(), objects);
    EXPECT_EQ(velmar::com::liveObjects(), 0);
    EXPECT_EQ(heapInUse(), heap);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(velmar::win32::liveWindowCount(), 0);
    std::printf("after 1 cycle: %d objects, %zu heap bytes, %d descriptors; after 1000: %d, %zu, %d\n", objects, heap,
                descriptors, velmar::com::liveObjects(), heapInUse(), openDescriptors());
}

}  // namespace
