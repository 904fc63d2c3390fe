#pragma once

#include "ZentavoApp/Model/LiveOutputWindowControlling.h"
#include "ZentavoApp/Model/OverlayPanelControlling.h"

namespace zentavo::app {

// Stand-ins the shell uses until the live window and the session overlay are wired in: they keep the model's calls valid and show nothing. The live stand-in
// accepts and drops frames, so a live session still runs (without a window to share).
class DroppingLiveOutputWindow final : public LiveOutputWindowControlling {
public:
    std::shared_ptr<core::LiveOutputSink> sink() override;
    asio::awaitable<void> beginSession(std::uint64_t) override { co_return; }
    asio::awaitable<void> presentPaused() override { co_return; }
    asio::awaitable<void> presentResuming(RationalTime) override { co_return; }
    asio::awaitable<void> presentEnded() override { co_return; }
    asio::awaitable<void> presentFailure(std::string) override { co_return; }
    void showWindow() override {}
    void hideWindow() override {}
    [[nodiscard]] bool isLive() const override { return false; }
};

class HiddenOverlayPanel final : public OverlayPanelControlling {
public:
    void show() override {}
    void hide() override {}
    void moveToDisplay(const core::DisplayDescriptor&) override {}
    [[nodiscard]] WindowSharingType sharingType() const override { return sharingType_; }
    void setSharingType(WindowSharingType type) override { sharingType_ = type; }

private:
    WindowSharingType sharingType_ = WindowSharingType::readOnly;
};


}  // namespace zentavo::app
