// The process entry: makes the process environment safe, installs the SDL host
// and calls the program's WinMain. A host that cannot start (no display) is still
// installed: it then reports that no output exists, and the message box goes to
// standard error.
#include <windows.h>

#include "host/sdl/sdl_host.h"
#include "host/sdl/sdl_process.h"

int main(int argc, char** argv) {
    // First: from here on a termination signal is a close request, not the end.
    velmar::host::sdl::prepareProcess();
    (void)argc;
    (void)argv;
    velmar::host::sdl::SdlHost host;
    host.start();
    velmar::host::installHost(&host);
    char commandLine[] = "";
    int status = WinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    velmar::host::installHost(nullptr);
    return status;
}
