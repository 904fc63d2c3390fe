#pragma once

#include "Platform/Capture/ScreenshotCapturing.h"
#include "Adapters/Capture/LinuxCaptureStream.h"

#include <chrono>
#include <memory>

namespace zentavo::platform {

// Screenshots through our X11 compositor: one composed frame of the filter's permitted windows,
// scaled into the configured size with libyuv. One worker thread drives one composer, so
// screenshots are taken one at a time in the order asked; the composer (which keeps every
// top-level window redirected) is let go after `idleRelease` without a request and made anew on
// the next one, and after the server connection broke.
class LinuxScreenshotManager final : public ScreenshotCapturing {
public:
    explicit LinuxScreenshotManager(LinuxCaptureEnvironment environment = {},
                                    std::chrono::milliseconds idleRelease = std::chrono::seconds(10));
    ~LinuxScreenshotManager() override;
    LinuxScreenshotManager(const LinuxScreenshotManager&) = delete;
    LinuxScreenshotManager& operator=(const LinuxScreenshotManager&) = delete;

    asio::awaitable<PixelBuffer> captureImage(CaptureContentFilter filter, CaptureStreamConfiguration configuration,
                                              CaptureApplicationAdmission admission) override;

    struct Worker;

private:
    std::shared_ptr<Worker> worker_;
};

}  // namespace zentavo::platform
