#pragma once

#include "Platform/Capture/CaptureStreamConfiguration.h"
#include "ZentavoCore/Previews/SourcePreviewRequest.h"
#include "ZentavoCore/Selection/Geometry.h"

#include <cstdint>
#include <optional>

namespace zentavo::core {

// The size of one preview image in pixels; 1 <= width <= the box's width, the same for height.
struct SourcePreviewPixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const SourcePreviewPixelSize&, const SourcePreviewPixelSize&) = default;
};

// What a content filter tells about the picture it will give: the points it covers and how many
// pixels make a point. On X11 one point is one pixel, but the rule keeps the scale so that a
// filter on a scaled output sizes from its real pixels.
struct SourcePreviewFilterGeometry {
    Rect contentRect;
    float pointPixelScale = 1;
};

struct SourcePreviewSizingPolicy {
    SourcePreviewSizingPolicy() = delete;

    // The source fitted into the box with its aspect ratio kept, scaled up when it is smaller;
    // each side rounded (halves away from zero) and kept within 1 and the box. Nothing for a
    // side that is not finite or not positive, or a box side below 1.
    [[nodiscard]] static std::optional<SourcePreviewPixelSize> aspectFit(Size sourceSize, std::int64_t maximumPixelWidth,
                                                                         std::int64_t maximumPixelHeight);

    // The screenshot configuration for one filter: sized from the filter's content in pixels, or
    // from `fallbackSourceSize` (unscaled) when the filter reports no content; nothing when no
    // size can be made. BGRA, scaled to fit with the aspect ratio kept, no pointer, no audio,
    // child windows included.
    [[nodiscard]] static std::optional<platform::CaptureStreamConfiguration> makeConfiguration(
        const SourcePreviewFilterGeometry& filter, Size fallbackSourceSize, const SourcePreviewRequest& request);

    static constexpr const char* streamName = "Zentavo Source Preview";
};

}  // namespace zentavo::core
