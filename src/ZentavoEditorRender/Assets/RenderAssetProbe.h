#pragma once

#include "Platform/Media/MediaSourceFile.h"
#include "ZentavoEditorRender/RenderPlan/RenderGeometry.h"
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"

#include <filesystem>
#include <optional>

namespace zentavo::render {

struct RenderAssetMetadata {
    RenderTime duration;  // zero when the file states none
    std::optional<RenderSize> videoDimensions;  // as shown, after the track's preferred transform
    std::optional<double> nominalFrameRate;  // absent without video or when not above 0
    bool hasAudio = false;

    friend bool operator==(const RenderAssetMetadata&, const RenderAssetMetadata&) = default;
};

// Measures one media file.
class RenderAssetProbe {
public:
    // Throws RenderAssetResolutionError::unreadableAsset (with the file name) for a file that
    // cannot be read or is not a regular file, before opening it; the media layer's MediaError
    // for a file it cannot parse or that lies beyond its bounds (a picture or an index too
    // large, a read that takes too long).
    [[nodiscard]] static RenderAssetMetadata inspect(const std::filesystem::path& url);
    // A file opened already (e.g. beneath a project folder): read through its descriptor only.
    // Throws the media layer's MediaError.
    [[nodiscard]] static RenderAssetMetadata inspect(const platform::MediaSourceFile& file);
};

}  // namespace zentavo::render
