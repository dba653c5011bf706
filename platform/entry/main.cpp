// The process entry: makes the process environment safe, starts the host the
// environment chooses (entry/host_choice.h) and calls the program's WinMain. A
// host that cannot start (no display) is still installed: it then reports that no
// output exists, and the message box goes to standard error.
#include <windows.h>

#include "entry/host_choice.h"
#include "host/shared/linux_process.h"

int main(int argc, char** argv) {
    // First: from here on a termination signal is a close request, not the end.
    velmar::host::shared::prepareProcess();
    velmar::host::shared::enableLastResort();
    (void)argc;
    (void)argv;
    velmar::entry::ChosenHost host;
    if (!host.start() && velmar::host::shared::terminationSeen()) {
        return 0;  // asked to end while the display was still being reached
    }
    velmar::host::installHost(&host.get());
    char commandLine[] = "";
    int status = WinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    velmar::host::installHost(nullptr);
    return status;
}
