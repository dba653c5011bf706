// The real program over the host the environment chooses, with the device's
// start made to fail, so its error box can be tested on a real display.
// Everything but the one fault is forwarded to that host unchanged.
#include <windows.h>

#include "entry/host_choice.h"
#include "host/posix/posix_process.h"

namespace {

// Wraps another host and answers through it, so windows, display modes and events stay those of
// the wrapped one; only intercept decides for itself. A virtual method with a default body added
// to Host would not reach the wrapped host until it is forwarded here too.
class FailingDeviceHost final : public velmar::host::Host {
public:
    explicit FailingDeviceHost(velmar::host::Host& real) : inner(real) {}
    std::vector<velmar::host::Display> displays() override { return inner.displays(); }
    velmar::host::AdapterDescription adapter() override { return inner.adapter(); }
    bool createWindow(const velmar::host::WindowRequest& request, velmar::host::WindowId& id) override {
        return inner.createWindow(request, id);
    }
    void destroyWindow(velmar::host::WindowId id) override { inner.destroyWindow(id); }
    void showWindow(velmar::host::WindowId id, bool visible) override { inner.showWindow(id, visible); }
    void raiseAndFocus(velmar::host::WindowId id) override { inner.raiseAndFocus(id); }
    void setCursorVisible(bool visible) override { inner.setCursorVisible(visible); }
    bool setWindowFullscreen(velmar::host::WindowId id, bool on) override { return inner.setWindowFullscreen(id, on); }
    bool setDisplayMode(const velmar::host::DisplayMode& mode) override { return inner.setDisplayMode(mode); }
    void restoreDisplayMode() override { inner.restoreDisplayMode(); }
    void pumpEvents(velmar::host::EventSink& sink) override { inner.pumpEvents(sink); }
    velmar::host::PresentResult present(velmar::host::WindowId id, const velmar::host::Frame& frame,
                                        unsigned syncInterval) override {
        return inner.present(id, frame, syncInterval);
    }
    void messageBox(velmar::host::WindowId owner, const std::string& caption, const std::string& text) override {
        inner.messageBox(owner, caption, text);
    }
    // Answers by operation alone: E_FAIL each time device and swap chain creation comes up, S_OK
    // for any other call. The wrapped host's own intercept is not asked.
    HRESULT intercept(const velmar::host::Call& call) override {
        return call.op == velmar::host::Op::D3D10CreateDeviceAndSwapChain ? E_FAIL : S_OK;
    }
    std::string lastError() const override { return inner.lastError(); }

private:
    // Borrowed, not owned: the wrapped host must outlive this object.
    velmar::host::Host& inner;
};

}  // namespace

int main() {
    velmar::host::posix::prepareProcess();
    velmar::host::posix::enableLastResort();
    velmar::entry::ChosenHost chosen;
    // A failed start ends the program, with status 0, only if a termination was seen as well; any
    // other failed start still goes on to chosen.get().
    if (!chosen.start() && velmar::host::posix::terminationSeen()) {
        return 0;
    }
    FailingDeviceHost host(chosen.get());
    velmar::host::installHost(&host);
    // WinMain takes a pointer to mutable char, which a string literal cannot supply, hence the
    // array.
    char commandLine[] = "";
    int status = WinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    // The installed pointer refers to a local, so it is withdrawn before main returns and host is
    // destroyed.
    velmar::host::installHost(nullptr);
    return status;
}
