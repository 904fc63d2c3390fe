/*
 * Connects a preview pass to the X11 session, the content provider and the screenshot service.
 * Content is listed first; the stacking order is then derived from that listing, and images are
 * captured through filters the caller supplies. The class only forwards and holds shared ownership
 * of the three objects.
 */
#include "ZentavoCore/Previews/SystemSourcePreviewCapturePlatform.h"

#include "Platform/Capture/ScreenshotCapturing.h"
#include "Platform/X11/X11Session.h"
#include "ZentavoCore/Capture/SystemCaptureContentProvider.h"

namespace zentavo::core {

SystemSourcePreviewCapturePlatform::SystemSourcePreviewCapturePlatform(std::shared_ptr<platform::X11Session> session,
                                                                       std::shared_ptr<platform::ScreenshotCapturing> screenshots)
    : session_(std::move(session)),
      content_(std::make_shared<SystemCaptureContentProvider>(session_)),
      screenshots_(std::move(screenshots)) {}

SystemSourcePreviewCapturePlatform::~SystemSourcePreviewCapturePlatform() = default;

// An open X connection is all that is asked for here.
bool SystemSourcePreviewCapturePlatform::preflightScreenCaptureAccess() { return session_->connection() != nullptr; }

asio::awaitable<ShareableContent> SystemSourcePreviewCapturePlatform::shareableContent() {
    // The local copy lives in the coroutine frame and keeps the provider alive across the
    // suspension, even if this object is destroyed meanwhile.
    auto content = content_;
    co_return co_await content->shareableContent();
}

std::vector<std::uint32_t> SystemSourcePreviewCapturePlatform::frontToBackOnScreenWindowIDs(const ShareableContent& content) {
    // The listing is already in stacking order, front-most first (_NET_CLIENT_LIST_STACKING with
    // override-redirect windows before it), read in the same round trips as the windows: no
    // second reading that could disagree with it.
    std::vector<std::uint32_t> ids;
    for (const auto& window : content.windows) {
        if (window.isOnScreen) ids.push_back(window.windowID);
    }
    return ids;
}

std::string SystemSourcePreviewCapturePlatform::systemPersistentIdentifier(std::uint32_t displayID) {
    return content_->systemPersistentIdentifier(displayID);
}

asio::awaitable<platform::PixelBuffer> SystemSourcePreviewCapturePlatform::captureImage(
    platform::CaptureContentFilter filter, platform::CaptureStreamConfiguration configuration) {
    // Held locally for the same reason as the provider in shareableContent.
    auto screenshots = screenshots_;
    co_return co_await screenshots->captureImage(std::move(filter), std::move(configuration));
}

}  // namespace zentavo::core
