// The real program over the host the environment chooses, with the device's
// start made to fail, so its error box can be tested on a real display.
// The host itself runs unchanged; only the one call is failed.
#include <windows.h>

#include "entry/host_choice.h"
#include "host/calls.h"
#include "host/shared/linux_process.h"

namespace {

class FailingDevice final : public velmar::host::CallObserver {
public:
    HRESULT intercept(const velmar::host::Call& call) override {
        return call.op == velmar::host::Op::D3D10CreateDeviceAndSwapChain ? E_FAIL : S_OK;
    }
};

}  // namespace

int main() {
    velmar::host::shared::prepareProcess();
    velmar::host::shared::enableLastResort();
    velmar::entry::ChosenHost chosen;
    if (!chosen.start() && velmar::host::shared::terminationSeen()) {
        return 0;
    }
    FailingDevice failing;
    velmar::host::installHost(&chosen.get(), &failing);
    char commandLine[] = "";
    int status = WinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    velmar::host::installHost(nullptr);
    return status;
}
