/*
 * Hands out sinks that hold no state and discard what they receive; each request makes a new one.
 */
#include "ZentavoApp/Shell/SessionSurfaceStandIns.h"

namespace zentavo::app {

namespace {
class DroppingSink final : public core::LiveOutputSink {
public:
    void receive(const core::LiveOutputEvent&) override {}
};
}  // namespace

std::shared_ptr<core::LiveOutputSink> DroppingLiveOutputWindow::sink() { return std::make_shared<DroppingSink>(); }

}  // namespace zentavo::app
