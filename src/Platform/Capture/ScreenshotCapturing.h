#pragma once

#include "Platform/Capture/CaptureContentFilter.h"
#include "Platform/Capture/CaptureSampleBuffer.h"
#include "Platform/Capture/CaptureStreamConfiguration.h"
#include "Platform/Graphics/PixelBuffer.h"

#include <asio/awaitable.hpp>

namespace zentavo::platform {

// Single pictures of a content filter, for thumbnails: the same composition a capture stream
// makes, so a window the filter leaves out never reaches the picture. May be called from any
// executor; the caller resumes on its own.
class ScreenshotCapturing {
public:
    virtual ~ScreenshotCapturing() = default;

    // One picture at the configuration's width and height (scaled to fit, aspect kept where the
    // configuration says so, without the pointer unless asked). Throws CaptureStreamError when
    // the display or window is gone or shows nothing (a minimized window), or the server fails.
    // Where `admission` is set, a display's picture shows an application its filter does not
    // name only once named and admitted, as a capture stream's frames do.
    virtual asio::awaitable<PixelBuffer> captureImage(CaptureContentFilter filter, CaptureStreamConfiguration configuration,
                                                      CaptureApplicationAdmission admission) = 0;

protected:
    ScreenshotCapturing() = default;
    ScreenshotCapturing(const ScreenshotCapturing&) = default;
    ScreenshotCapturing& operator=(const ScreenshotCapturing&) = default;
};

}  // namespace zentavo::platform
