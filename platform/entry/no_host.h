// The host in use where no row of the host table could make one (a module
// refused, with VELMAR_HOST naming only it): no display and no window, and the
// message box on standard error with the reason no host was made.
#pragma once

#include <string>
#include <utility>

#include "host/host.h"
#include "host/shared/linux_process.h"
#include "host/shared/software_adapter.h"
#include "host/shared/stderr_box.h"

namespace velmar::entry {

class NoHost : public host::Host {
public:
    void setReason(std::string why) { reason = std::move(why); }

    std::vector<host::Display> displays() override { return {}; }
    host::AdapterDescription adapter() override { return host::shared::softwareAdapter("no host"); }
    host::Capabilities capabilities() const override { return {false, false, false, false}; }
    bool createWindow(const host::WindowRequest&, host::WindowId&) override { return false; }
    void destroyWindow(host::WindowId) override {}
    void showWindow(host::WindowId, bool) override {}
    void raiseAndFocus(host::WindowId) override {}
    void setCursorVisible(bool) override {}
    bool setWindowFullscreen(host::WindowId, bool) override { return false; }
    bool setDisplayMode(const host::DisplayMode&) override { return false; }
    void restoreDisplayMode() override {}
    void pumpEvents(host::EventSink& sink) override {
        if (host::shared::terminationFlag() != 0) {
            host::shared::terminationFlag() = 0;
            sink.terminationRequested();
        }
    }
    host::PresentResult present(host::WindowId, const host::Frame&, unsigned) override {
        return host::PresentResult::Failed;
    }
    void messageBox(host::WindowId, const std::string& caption, const std::string& text) override {
        host::shared::writeBoxToStandardError(caption, text, reason);
    }
    std::string lastError() const override { return reason; }

private:
    std::string reason = "no host was made";
};

}  // namespace velmar::entry
