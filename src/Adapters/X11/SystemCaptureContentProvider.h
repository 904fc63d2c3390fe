#pragma once

#include "ZentavoCore/Capture/CaptureContentProviding.h"

#include <memory>

namespace zentavo::platform {
class X11Session;
}  // namespace zentavo::platform

namespace zentavo::platform {

class SystemApplicationDiscoverySource;
class SystemDisplayProvider;

// What the X server shows now, from the same readings application discovery uses, so a filter
// is resolved against the windows and processes the rest of the recorder sees.
class SystemCaptureContentProvider final : public core::CaptureContentProviding {
public:
    SystemCaptureContentProvider();  // the process's session on $DISPLAY
    explicit SystemCaptureContentProvider(std::shared_ptr<platform::X11Session> session);
    ~SystemCaptureContentProvider() override;

    // Reads off the caller's executor; throws platform::X11Error when the server cannot be read.
    asio::awaitable<core::ShareableContent> shareableContent() override;
    [[nodiscard]] std::string systemPersistentIdentifier(std::uint32_t displayID) override;

private:
    std::shared_ptr<SystemApplicationDiscoverySource> discovery_;
    std::shared_ptr<SystemDisplayProvider> displays_;
};

}  // namespace zentavo::platform
