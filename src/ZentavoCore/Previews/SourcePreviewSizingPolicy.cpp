/*
 * Works out how large a preview image should be and fills in the screenshot configuration for it.
 * A filter's content is first turned from points into pixels, or replaced by the fallback size,
 * then fitted into the request's box. Each step that cannot give a usable number ends in an empty
 * result instead of a zero-sized image.
 */
#include "ZentavoCore/Previews/SourcePreviewSizingPolicy.h"

#include "ZentavoCore/Selection/Normalization.h"

#include <algorithm>
#include <cmath>

namespace zentavo::core {

namespace {

std::optional<std::int64_t> fittedSide(double side, double scale, std::int64_t maximum) {
    const auto rounded = roundedToInt64(side * scale);
    if (!rounded) return std::nullopt;
    // The lower bound matters for very flat sources: 4000 x 2 in a 320 x 320 box scales by 0.08,
    // so the height of 0.16 rounds to 0 and is raised to 1.
    return std::clamp<std::int64_t>(*rounded, 1, maximum);
}

}  // namespace

std::optional<SourcePreviewPixelSize> SourcePreviewSizingPolicy::aspectFit(Size sourceSize, std::int64_t maximumPixelWidth,
                                                                           std::int64_t maximumPixelHeight) {
    const double width = sourceSize.width;
    const double height = sourceSize.height;
    if (!std::isfinite(width) || width <= 0 || !std::isfinite(height) || height <= 0) return std::nullopt;
    if (maximumPixelWidth < 1 || maximumPixelHeight < 1) return std::nullopt;
    // The smaller ratio wins so that both sides fit: 1920 x 1080 in a 320 x 320 box takes 320 /
    // 1920, giving 320 x 180.
    const double scale = std::min(static_cast<double>(maximumPixelWidth) / width, static_cast<double>(maximumPixelHeight) / height);
    // Two extremely small positive sides can make both ratios overflow to infinity, which is
    // caught here before any rounding.
    if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
    const auto fittedWidth = fittedSide(width, scale, maximumPixelWidth);
    const auto fittedHeight = fittedSide(height, scale, maximumPixelHeight);
    // Both ratios are finite and the smaller one bounds both products by the box, so rounding
    // cannot overflow; the check only keeps the rule total.
    if (!fittedWidth || !fittedHeight) return std::nullopt;
    return SourcePreviewPixelSize{*fittedWidth, *fittedHeight};
}

std::optional<platform::CaptureStreamConfiguration> SourcePreviewSizingPolicy::makeConfiguration(
    const SourcePreviewFilterGeometry& filter, Size fallbackSourceSize, const SourcePreviewRequest& request) {
    const double reportedScale = static_cast<double>(filter.pointPixelScale);
    // NaN is handled apart because std::max(NaN, 1.0) would return the NaN. Scales below 1 count
    // as 1.
    const double pixelScale = std::isnan(reportedScale) ? 1.0 : std::max(reportedScale, 1.0);
    const double contentWidth = filter.contentRect.size.width * pixelScale;
    const double contentHeight = filter.contentRect.size.height * pixelScale;
    const bool hasContent = std::isfinite(contentWidth) && contentWidth > 0 && std::isfinite(contentHeight) && contentHeight > 0;
    // The fallback is taken as it is, without pixelScale. Content of 800 x 600 points at scale 2
    // becomes 1600 x 1200, which a 400 x 400 box turns into 400 x 300.
    const Size source = hasContent ? Size{contentWidth, contentHeight} : fallbackSourceSize;
    const auto size = aspectFit(source, request.maximumPixelWidth, request.maximumPixelHeight);
    if (!size) return std::nullopt;
    platform::CaptureStreamConfiguration configuration;
    configuration.width = size->width;
    configuration.height = size->height;
    configuration.pixelFormat = platform::CaptureStreamConfiguration::pixelFormatBGRA;
    configuration.scalesToFit = true;
    configuration.preservesAspectRatio = true;
    configuration.showsCursor = false;
    configuration.capturesAudio = false;
    configuration.captureMicrophone = false;
    configuration.includeChildWindows = true;
    configuration.streamName = streamName;
    return configuration;
}

}  // namespace zentavo::core
