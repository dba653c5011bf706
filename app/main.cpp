// The program's entry: one AppShell, started, run when the start succeeded, and
// always stopped. The exit status is 0 on every path.
#include <new>

#include <windows.h>

#include "app/app_shell.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand) {
    (void)instance;
    (void)previousInstance;
    (void)commandLine;
    (void)showCommand;

    AppShell* shell = new (std::nothrow) AppShell;
    if (shell == nullptr) {
        return 0;
    }
    if (shell->start()) {
        shell->runLoop();
    }
    shell->stop();
    delete shell;
    shell = nullptr;
    return 0;
}
