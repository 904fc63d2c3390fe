/*
 * Serves source previews by joining three parts: the X session, a content provider built on that
 * session, and a screenshot service handed in from outside. A caller fetches the content first,
 * then passes that same snapshot back for window order and display geometry, so those answers
 * agree with each other. Window geometry is the exception: it is asked of the server at the time
 * of the call.
 */
#include "Adapters/X11/SystemSourcePreviewCapturePlatform.h"

#include "Foundation/Overloaded.h"
#include "Platform/Capture/ScreenshotCapturing.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Session.h"
#include "Adapters/X11/SystemCaptureContentProvider.h"

#include <algorithm>
#include <variant>

namespace zentavo::platform {

// The content provider is built from the member session_, not the parameter, which has already
// been moved from. This relies on session_ being declared before content_, as members are
// initialized in declaration order.
SystemSourcePreviewCapturePlatform::SystemSourcePreviewCapturePlatform(std::shared_ptr<platform::X11Session> session,
                                                                       std::shared_ptr<platform::ScreenshotCapturing> screenshots)
    : session_(std::move(session)),
      content_(std::make_shared<SystemCaptureContentProvider>(session_)),
      screenshots_(std::move(screenshots)) {}

SystemSourcePreviewCapturePlatform::~SystemSourcePreviewCapturePlatform() = default;

bool SystemSourcePreviewCapturePlatform::preflightScreenCaptureAccess() { return session_->connection() != nullptr; }

asio::awaitable<core::ShareableContent> SystemSourcePreviewCapturePlatform::shareableContent() {
    // The coroutine frame holds its own reference, so the provider outlives any suspension even if
    // this object goes meanwhile. The body starts only when awaited, so this object must still
    // exist at that moment.
    auto content = content_;
    co_return co_await content->shareableContent();
}

std::vector<std::uint32_t> SystemSourcePreviewCapturePlatform::frontToBackOnScreenWindowIDs(const core::ShareableContent& content) {
    // The listing is already in stacking order, front-most first (_NET_CLIENT_LIST_STACKING with
    // override-redirect windows before it), read in the same round trips as the windows: no
    // second reading that could disagree with it.
    std::vector<std::uint32_t> ids;
    for (const auto& window : content.windows) {
        // Hidden windows are dropped without disturbing the order of the rest: windows 7 (shown),
        // 3 (hidden), 9 (shown) give 7, 9.
        if (window.isOnScreen) ids.push_back(window.windowID);
    }
    return ids;
}

std::string SystemSourcePreviewCapturePlatform::systemPersistentIdentifier(std::uint32_t displayID) {
    return content_->systemPersistentIdentifier(displayID);
}

core::SourcePreviewFilterGeometry SystemSourcePreviewCapturePlatform::filterGeometry(const platform::CaptureContentFilter& filter,
                                                                              const core::ShareableContent& content) {
    // Looks only in the snapshot passed in; a display that is not listed there yields an empty
    // rectangle.
    const auto displayArea = [&content](std::uint32_t displayID) {
        const auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                          [displayID](const core::ShareableDisplay& d) { return d.displayID == displayID; });
        return display == content.displays.end() ? core::Rect() : display->frame;
    };
    const auto windowArea = [this](std::uint32_t windowID) {
        // The listed frame includes the window manager's decorations, which a window's picture
        // leaves out; the client's own size gives the picture's true aspect.
        const auto connection = session_->connection();
        if (!connection) return core::Rect();
        // This waits for a round trip to the server. A window closed since the listing makes the
        // request fail, which arrives as a null reply; the error details are discarded because no
        // error pointer is passed.
        platform::X11Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection->raw(), xcb_get_geometry(connection->raw(), windowID), nullptr));
        if (!geometry) return core::Rect();
        // The position is left at zero because X reports it relative to the parent window, which
        // may be the window manager's frame. Only the size carries meaning here: an 800x600 client
        // gives (0, 0, 800, 600).
        return core::Rect(0, 0, geometry->width, geometry->height);
    };
    // The generic branch takes every filter kind except the single window and requires a displayID
    // member. A new kind without one fails to compile here until it gets its own branch.
    const core::Rect area = std::visit(Overloaded{
                                     [&](const platform::DesktopIndependentWindow& f) { return windowArea(f.windowID); },
                                     [&](const auto& f) { return displayArea(f.displayID); },
                                 },
                                 filter);
    // One X11 pixel is one point.
    return {area, 1.0F};
}

asio::awaitable<platform::PixelBuffer> SystemSourcePreviewCapturePlatform::captureImage(
    platform::CaptureContentFilter filter, platform::CaptureStreamConfiguration configuration,
    platform::CaptureApplicationAdmission admission) {
    // As with the content provider, a local reference keeps the screenshot service alive until the
    // capture completes. The arguments are taken by value so that they live in the coroutine frame
    // too.
    auto screenshots = screenshots_;
    co_return co_await screenshots->captureImage(std::move(filter), std::move(configuration), std::move(admission));
}

}  // namespace zentavo::platform
