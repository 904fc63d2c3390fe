#pragma once

#include "Foundation/Time/RationalTime.h"
#include "Platform/Graphics/FrameCompositing.h"
#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Graphics/PixelBufferPool.h"
#include "ZentavoCore/Media/PrivacyFrameRenderer.h"
#include "ZentavoCore/Media/ProtectedApplicationMaskSnapshot.h"
#include "ZentavoCore/Media/ScreenCaptureFrameGeometry.h"
#include "ZentavoCore/Selection/Geometry.h"
#include "ZentavoCore/Settings/RecordingSettings.h"
#include "ZentavoCore/Watermark/TopDonorVideoWatermark.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace zentavo::core {

// Turns each captured frame into one output frame of the session's canvas: the source fitted
// on black, protected applications obscured, the watermark on top, and after a display switch a
// short dissolve from the previous output. Also makes the output for privacy and waiting
// states. Every returned buffer is new and owned by the caller; the compositor keeps a handle
// to the last one and never writes into a buffer it has handed out. Not safe for concurrent
// use: the media pipeline owns it and calls it from one place at a time.
class VideoFrameCompositor {
public:
    static constexpr double crossfadeDuration = 0.18;

    // Throws PrivacyFrameRendererError (an invalid canvas size among them) or
    // VideoCompositorError::CannotCreatePixelBufferPool. A donor logo that cannot be decoded
    // falls back to the product's mark.
    VideoFrameCompositor(Size canvasSize, const std::optional<TopDonorVideoWatermark::DonorLogo>& donorLogo);

    // Throws VideoCompositorError::CannotAllocatePixelBuffer, leaving the dissolve and the last
    // frame as they were.
    [[nodiscard]] platform::PixelBuffer compose(const platform::PixelBuffer& source, RationalTime time,
                                                const std::optional<ScreenCaptureFrameGeometry>& frameGeometry);

    // A composed picture whose watermark may still be due: `pixels` with `watermark` laid over
    // them is the picture compose() gives. The watermark's image is empty when the pixels
    // already hold it.
    struct DeferredFrame {
        platform::PixelBuffer pixels;
        platform::PixelOverlay watermark;

        [[nodiscard]] bool watermarkIsPending() const { return !watermark.image.isEmpty(); }
    };

    // As compose(), but a frozen source that fills the canvas exactly, with nothing to obscure
    // and no dissolve running, is passed on as it is, its watermark left for the encoder to lay
    // as it converts the picture: the one step of a plain recording that would otherwise copy
    // the whole frame. Throws as compose().
    [[nodiscard]] DeferredFrame composeDeferringWatermark(const platform::PixelBuffer& source, RationalTime time,
                                                          const std::optional<ScreenCaptureFrameGeometry>& frameGeometry);

    // The picture itself, for what shows the pixels rather than encoding them: the frame's
    // pixels when they hold the watermark, else a copy from the pool with the watermark laid.
    // Throws VideoCompositorError::CannotAllocatePixelBuffer.
    [[nodiscard]] platform::PixelBuffer flattened(const DeferredFrame& frame);

    void beginDisplayTransition(RecordingSettings::TransitionStyle style);

    // The dissolve is cancelled and the last frame cleared even when this throws
    // (PrivacyFrameRendererError, VideoCompositorError).
    [[nodiscard]] platform::PixelBuffer enterPrivacy(std::string_view message);

    // The last frame is revoked: nothing, a later dissolve included, may start from it.
    void discardLastFrame();

    [[nodiscard]] const std::optional<ProtectedApplicationMaskSnapshot>& protectedApplicationMask() const { return mask_; }
    void setProtectedApplicationMask(std::optional<ProtectedApplicationMaskSnapshot> mask) { mask_ = std::move(mask); }

    [[nodiscard]] Size canvasSize() const { return canvasSize_; }
    // The last output's pixels; without its watermark when that was deferred.
    [[nodiscard]] const platform::PixelBuffer& lastFrame() const { return lastFrame_; }
    [[nodiscard]] bool pendingTransition() const { return pendingTransition_; }
    [[nodiscard]] bool hasTransitionSource() const { return !transitionSource_.isEmpty(); }
    [[nodiscard]] const std::optional<RationalTime>& transitionStart() const { return transitionStart_; }
    [[nodiscard]] const TopDonorVideoWatermark& watermark() const { return watermark_; }

    // The source's extent fitted into the canvas, centred with its aspect kept; the zero
    // rectangle when either has no area.
    [[nodiscard]] static Rect fittedRect(Size sourceExtent, Size canvasSize);

    // The canvas regions (pixels, bottom-left origin) the mask obscures on a frame of this
    // source size: absent when the frame stays unmasked, the whole canvas when the mask cannot
    // be placed on the frame.
    [[nodiscard]] std::optional<std::vector<Rect>> maskedRegions(Size sourcePixelSize,
                                                                 const std::optional<ScreenCaptureFrameGeometry>& frameGeometry) const;

private:
    [[nodiscard]] platform::PixelBuffer acquire();
    void cancelDissolve();
    void layWatermark(platform::PixelBuffer& frame) const;
    [[nodiscard]] platform::PixelOverlay watermarkOverlay() const;

    Size canvasSize_;
    int width_ = 0;
    int height_ = 0;
    PrivacyFrameRenderer privacyRenderer_;
    TopDonorVideoWatermark watermark_;
    std::unique_ptr<platform::PixelBufferPool> pool_;
    platform::PixelBuffer lastFrame_;
    bool lastFrameLacksWatermark_ = false;
    platform::PixelBuffer transitionSource_;
    std::optional<RationalTime> transitionStart_;
    bool pendingTransition_ = false;
    std::optional<ProtectedApplicationMaskSnapshot> mask_;
};

}  // namespace zentavo::core
