// The host the stand-in runs on and the observer of its calls, as installed by
// main() or a test; installing them starts the window system afresh.
#include "host/calls.h"
#include "host/host.h"
#include "win32/window_system.h"

namespace velmar::host {
namespace {
Host* installed = nullptr;
}  // namespace

CallObserver* installedObserver = nullptr;

void installHost(Host* host, CallObserver* observer) {
    win32::resetWindowSystem();
    installed = host;
    installedObserver = observer;
}

Host* currentHost() { return installed; }

HRESULT intercept(const Call& call) { return installedObserver != nullptr ? installedObserver->intercept(call) : S_OK; }

}  // namespace velmar::host
