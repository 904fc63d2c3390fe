#pragma once

#include "ZentavoCore/Previews/SourcePreviewCapturePlatform.h"

#include <memory>

namespace zentavo::platform {
class ScreenshotCapturing;
class X11Session;
}  // namespace zentavo::platform

namespace zentavo::platform {

class SystemCaptureContentProvider;

// The X server: access is granted when the display answers, the content is what the capture
// engine reads, the front-to-back order is the window manager's stacking order that the same
// reading carries, and screenshots come from the screenshot service the application built.
class SystemSourcePreviewCapturePlatform final : public core::SourcePreviewCapturePlatform {
public:
    SystemSourcePreviewCapturePlatform(std::shared_ptr<platform::X11Session> session,
                                       std::shared_ptr<platform::ScreenshotCapturing> screenshots);
    ~SystemSourcePreviewCapturePlatform() override;

    [[nodiscard]] bool preflightScreenCaptureAccess() override;
    asio::awaitable<core::ShareableContent> shareableContent() override;
    [[nodiscard]] std::vector<std::uint32_t> frontToBackOnScreenWindowIDs(const core::ShareableContent& content) override;
    [[nodiscard]] std::string systemPersistentIdentifier(std::uint32_t displayID) override;
    // A display shows its bounds; a window its client area without the window manager's frame,
    // as the compositor shoots it.
    [[nodiscard]] core::SourcePreviewFilterGeometry filterGeometry(const platform::CaptureContentFilter& filter,
                                                             const core::ShareableContent& content) override;
    asio::awaitable<platform::PixelBuffer> captureImage(platform::CaptureContentFilter filter,
                                                        platform::CaptureStreamConfiguration configuration,
                                                        platform::CaptureApplicationAdmission admission) override;

private:
    std::shared_ptr<platform::X11Session> session_;
    std::shared_ptr<SystemCaptureContentProvider> content_;
    std::shared_ptr<platform::ScreenshotCapturing> screenshots_;
};

}  // namespace zentavo::platform
