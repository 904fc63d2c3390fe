/*
 * Builds canvas-sized output frames from captured ones: fitted on black, masked, watermarked, then
 * blended with the previous picture while a dissolve runs. A frame that needs nothing but the
 * watermark can skip this through composeDeferringWatermark(), which hands on the source with the
 * overlay still to be drawn. Both paths store the result in lastFrame_ and record in
 * lastFrameLacksWatermark_ whether the watermark is in its pixels, because
 * beginDisplayTransition() takes its starting picture from there. Entering privacy drops the
 * stored picture and any dissolve first.
 */
#include "ZentavoCore/Media/VideoFrameCompositor.h"

#include "Platform/Graphics/FrameCompositing.h"
#include "Platform/Graphics/GraphicsError.h"
#include "ZentavoCore/Media/VideoCompositorError.h"
#include "ZentavoCore/Recording/RecordingSignposts.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace zentavo::core {

namespace {

// Output buffers live on in the writer's queue and the live window while new ones are composed;
// more than this many idle buffers are simply freed.
constexpr std::size_t retainedOutputBuffers = 8;

constexpr const char* frameProcessingSignpost = "Frame Processing";

// Obscured areas grow outward to whole pixels: a partly covered pixel is masked.
platform::PixelRect maskPixels(const Rect& region, int canvasHeight) {
    const auto left = static_cast<int>(std::floor(region.minX()));
    const auto right = static_cast<int>(std::ceil(region.maxX()));
    // Canvas regions count up from the bottom, pixel rows down from the top. On a canvas 1080
    // high, y from 100.5 to 200.2 covers rows 879 up to but not including 980.
    const auto top = static_cast<int>(std::floor(canvasHeight - region.maxY()));
    const auto bottom = static_cast<int>(std::ceil(canvasHeight - region.minY()));
    return {left, top, right - left, bottom - top};
}

}  // namespace

VideoFrameCompositor::VideoFrameCompositor(Size canvasSize, const std::optional<TopDonorVideoWatermark::DonorLogo>& donorLogo)
    : canvasSize_(canvasSize), privacyRenderer_(canvasSize), watermark_(donorLogo, canvasSize) {
    // The pool takes its size from the privacy renderer, so that enterPrivacy() can copy a
    // rendered picture straight into a pool buffer.
    width_ = privacyRenderer_.width();
    height_ = privacyRenderer_.height();
    try {
        // Empty until a frame is composed: a captured frame with nothing to obscure, no dissolve
        // and the canvas's size passes on as it is, so in most sessions the pool is never used,
        // and three prefilled 1080p buffers held 24 MB for nothing. The first composed frames
        // make their buffers (a few huge-page faults each).
        pool_ = std::make_unique<platform::PixelBufferPool>(width_, height_, retainedOutputBuffers);
    } catch (const platform::GraphicsError&) {
        throw VideoCompositorError(VideoCompositorError::CannotCreatePixelBufferPool{});
    }
}

Rect VideoFrameCompositor::fittedRect(Size extent, Size canvas) {
    // Written as a negated test so that a NaN size also ends here; a comparison with NaN is false.
    if (!(extent.width > 0 && extent.height > 0 && canvas.width > 0 && canvas.height > 0)) {
        return {0, 0, 0, 0};
    }
    // A 1600 x 1200 extent on a 1920 x 1080 canvas is scaled by 0.9 to 1440 x 1080 and starts at x
    // = 240.
    const double s = std::min(canvas.width / extent.width, canvas.height / extent.height);
    return {(canvas.width - extent.width * s) / 2, (canvas.height - extent.height * s) / 2, extent.width * s,
            extent.height * s};
}

// An absent result means there is nothing to mask. A full-canvas request comes first, then ready
// canvas regions, then display regions mapped through the frame's geometry. Where display regions
// exist but cannot be placed, the whole canvas is masked rather than leaving them visible.
std::optional<std::vector<Rect>> VideoFrameCompositor::maskedRegions(
    Size sourcePixelSize, const std::optional<ScreenCaptureFrameGeometry>& frameGeometry) const {
    const Rect canvas(0, 0, canvasSize_.width, canvasSize_.height);
    if (!mask_) {
        return std::nullopt;
    }
    if (mask_->requiresFullCanvasMask) {
        return std::vector<Rect>{canvas};
    }
    if (!mask_->canvasRegions.empty()) {
        return mask_->canvasRegions;
    }
    if (mask_->displayRegions.empty()) {
        return std::nullopt;
    }
    // Display regions have no place on the canvas without both the display's bounds and this
    // frame's geometry.
    if (!mask_->displayBounds || !frameGeometry) {
        return std::vector<Rect>{canvas};
    }
    auto mapped = frameGeometry->canvasRegions(mask_->displayRegions, *mask_->displayBounds, sourcePixelSize, canvasSize_);
    if (!mapped) {
        return std::vector<Rect>{canvas};
    }
    if (mapped->empty()) {
        return std::nullopt;
    }
    return mapped;
}

// Turns a graphics failure of the pool into this module's error; the status is -ENOMEM whatever
// the platform reported.
platform::PixelBuffer VideoFrameCompositor::acquire() {
    try {
        return pool_->acquire();
    } catch (const platform::GraphicsError&) {
        throw VideoCompositorError(VideoCompositorError::CannotAllocatePixelBuffer{-ENOMEM});
    }
}

// An empty overlay stands for no watermark to draw.
platform::PixelOverlay VideoFrameCompositor::watermarkOverlay() const {
    if (const auto& foreground = watermark_.foreground()) {
        return {foreground->image, foreground->x, foreground->y};
    }
    return {};
}

void VideoFrameCompositor::layWatermark(platform::PixelBuffer& frame) const {
    if (const auto& foreground = watermark_.foreground()) {
        platform::compositeOver(frame, foreground->image, foreground->x, foreground->y);
    }
}

platform::PixelBuffer VideoFrameCompositor::compose(const platform::PixelBuffer& source, RationalTime time,
                                                    const std::optional<ScreenCaptureFrameGeometry>& frameGeometry) {
    const SignpostInterval interval(frameProcessingSignpost);
    platform::PixelBuffer output = acquire();

    const Size extent{static_cast<double>(source.width()), static_cast<double>(source.height())};
    platform::fitOnBlack(source, output, platform::fittedPixelRect(source.width(), source.height(), width_, height_));

    if (const auto regions = maskedRegions(extent, frameGeometry)) {
        std::vector<platform::PixelRect> pixels;
        pixels.reserve(regions->size());
        for (const auto& region : *regions) {
            // Clipped to the canvas before the rounding outward, so parts of a region beyond the
            // edge do not enter the pixel rectangles.
            pixels.push_back(maskPixels(region.intersection(Rect(0, 0, canvasSize_.width, canvasSize_.height)), height_));
        }
        platform::obscureRegions(output, pixels, platform::ObscureStyle{});
    }
    // After the mask, so the watermark stays visible over obscured areas.
    layWatermark(output);

    // The dissolve is timed from the first frame composed after beginDisplayTransition(), not from
    // that call, so a gap before the new display's first picture uses up none of it. A quarter of
    // crossfadeDuration later, progress is 0.25 and the old picture is passed with 0.75.
    if (pendingTransition_ && !transitionSource_.isEmpty()) {
        if (!transitionStart_) {
            transitionStart_ = time;
        }
        const double elapsed = (time - *transitionStart_).seconds();
        // A time difference that is not a number counts as no progress, since clamp would let NaN
        // through; a time before the start also gives 0.
        const double progress = std::isnan(elapsed) ? 0.0 : std::clamp(elapsed / crossfadeDuration, 0.0, 1.0);
        platform::crossfade(output, transitionSource_, 1.0 - progress);
        // At full progress the old picture has no share left, so it is released and later frames
        // skip this step.
        if (progress >= 1) {
            cancelDissolve();
        }
    }
    // Frozen only after the last drawing step, and before the frame is stored and handed out.
    output.freeze();
    lastFrame_ = output;
    lastFrameLacksWatermark_ = false;
    return output;
}

// Draws a pending watermark into a new buffer and leaves the frame's own pixels untouched. The
// target rectangle has the frame's own size, so nothing is scaled.
platform::PixelBuffer VideoFrameCompositor::flattened(const DeferredFrame& frame) {
    if (!frame.watermarkIsPending()) {
        return frame.pixels;
    }
    platform::PixelBuffer output = acquire();
    platform::fitOnBlack(frame.pixels, output, platform::PixelRect{0, 0, frame.pixels.width(), frame.pixels.height()});
    platform::compositeOver(output, frame.watermark.image, frame.watermark.x, frame.watermark.y);
    output.freeze();
    return output;
}

VideoFrameCompositor::DeferredFrame VideoFrameCompositor::composeDeferringWatermark(
    const platform::PixelBuffer& source, RationalTime time, const std::optional<ScreenCaptureFrameGeometry>& frameGeometry) {
    const auto& foreground = watermark_.foreground();
    // The source may stand in for a composed frame only if it is frozen, has exactly the canvas's
    // pixel size, and neither a dissolve nor a mask would change it. Without a watermark
    // foreground the frame goes through compose().
    const bool passesAsIs = foreground && source.isFrozen() && source.width() == width_ && source.height() == height_ &&
                            !(pendingTransition_ && !transitionSource_.isEmpty()) &&
                            !maskedRegions(Size{static_cast<double>(width_), static_cast<double>(height_)}, frameGeometry);
    if (!passesAsIs) {
        // compose() has already drawn the watermark, so the overlay stays empty; a second one
        // would be laid over the first.
        return {compose(source, time, frameGeometry), {}};
    }
    const SignpostInterval interval(frameProcessingSignpost);
    // The source is stored without its watermark, and the flag tells beginDisplayTransition() to
    // add it if a dissolve starts from this picture.
    lastFrame_ = source;
    lastFrameLacksWatermark_ = true;
    return {source, platform::PixelOverlay{foreground->image, foreground->x, foreground->y}};
}

// A new crossfade replaces one still running and starts from the last output. Another style, or no
// stored frame, ends any running dissolve, so the next picture appears at once.
void VideoFrameCompositor::beginDisplayTransition(RecordingSettings::TransitionStyle style) {
    if (style == RecordingSettings::TransitionStyle::shortCrossfade && !lastFrame_.isEmpty()) {
        // The dissolve starts from the picture as it was recorded, watermark included.
        transitionSource_ = lastFrameLacksWatermark_ ? flattened(DeferredFrame{lastFrame_, watermarkOverlay()}) : lastFrame_;
        transitionStart_.reset();
        pendingTransition_ = true;
        return;
    }
    cancelDissolve();
}

platform::PixelBuffer VideoFrameCompositor::enterPrivacy(std::string_view message) {
    // Cleared before rendering and acquiring a buffer, either of which may throw: the picture from
    // before privacy is then already gone and cannot return in a dissolve.
    cancelDissolve();
    lastFrame_ = {};
    const platform::PixelBuffer frame = privacyRenderer_.render(message);
    platform::PixelBuffer output = acquire();
    // The watermark goes on a copy, so the renderer's own picture stays free of it.
    platform::copyPixels(frame, output);
    layWatermark(output);
    output.freeze();
    // The privacy picture becomes the start of the next crossfade, in place of what was on screen
    // before.
    lastFrame_ = output;
    lastFrameLacksWatermark_ = false;
    return output;
}

// Until another frame is stored, beginDisplayTransition() finds no picture to dissolve from and
// the change is a plain cut.
void VideoFrameCompositor::discardLastFrame() {
    lastFrame_ = {};
    cancelDissolve();
}

// Clears flag, picture and start time together; a start time left behind would make the next
// dissolve begin part of the way through.
void VideoFrameCompositor::cancelDissolve() {
    pendingTransition_ = false;
    transitionSource_ = {};
    transitionStart_.reset();
}

}  // namespace zentavo::core
