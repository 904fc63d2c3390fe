#pragma once

#include "Platform/Capture/CaptureContentFilter.h"
#include "Platform/Capture/CaptureSampleBuffer.h"
#include "Platform/Capture/CaptureStreamConfiguration.h"
#include "Platform/Graphics/PixelBuffer.h"
#include "ZentavoCore/Previews/SourcePreviewSizingPolicy.h"
#include "ZentavoCore/Discovery/ShareableContent.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zentavo::core {

// What a preview pass needs of the screen-capture platform: the access check, one listing of
// the shareable content, the front-to-back order of on-screen windows, the displays' current
// identifiers and single screenshots. Substitutes stand in for it in tests.
class SourcePreviewCapturePlatform {
public:
    virtual ~SourcePreviewCapturePlatform() = default;

    [[nodiscard]] virtual bool preflightScreenCaptureAccess() = 0;
    // Desktop windows and off-screen windows included. Throws when the content cannot be read.
    virtual asio::awaitable<ShareableContent> shareableContent() = 0;
    // The on-screen windows of `content`, desktop elements left out, front-most first.
    [[nodiscard]] virtual std::vector<std::uint32_t> frontToBackOnScreenWindowIDs(const ShareableContent& content) = 0;
    // The display's lower-case hardware UUID, else "cgdisplay:" and its number.
    [[nodiscard]] virtual std::string systemPersistentIdentifier(std::uint32_t displayID) = 0;
    // What a screenshot of `filter` will show: the area in points and the pixels per point. An
    // empty area when the platform cannot tell; the caller then sizes from its fallback.
    [[nodiscard]] virtual SourcePreviewFilterGeometry filterGeometry(const platform::CaptureContentFilter& filter,
                                                                     const ShareableContent& content) = 0;
    // One picture; throws when it cannot be taken. `admission`: see platform::ScreenshotCapturing.
    virtual asio::awaitable<platform::PixelBuffer> captureImage(platform::CaptureContentFilter filter,
                                                                platform::CaptureStreamConfiguration configuration,
                                                                platform::CaptureApplicationAdmission admission) = 0;

protected:
    SourcePreviewCapturePlatform() = default;
    SourcePreviewCapturePlatform(const SourcePreviewCapturePlatform&) = default;
    SourcePreviewCapturePlatform& operator=(const SourcePreviewCapturePlatform&) = default;
};

}  // namespace zentavo::core
