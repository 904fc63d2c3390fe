#include "ZentavoEditorRender/Assets/RenderAssetProbe.h"

#include "Platform/Media/MediaFileReader.h"
#include "ZentavoEditorRender/Assets/RenderAssetResolutionError.h"
#include "ZentavoEditorRender/Composition/RenderSampling.h"

#include <unistd.h>

namespace zentavo::render {

RenderAssetMetadata RenderAssetProbe::inspect(const std::filesystem::path& url) {
    std::error_code error;
    if (::access(url.c_str(), R_OK) != 0 || std::filesystem::is_directory(url, error)) {
        throw RenderAssetResolutionError::unreadableAsset(url.filename().string());
    }
    const platform::MediaFileDescription file = platform::MediaFileReader::describe(url);
    RenderAssetMetadata metadata;
    if (file.durationSeconds) metadata.duration = RenderTime::fromSeconds(*file.durationSeconds);
    if (file.hasVideo) {
        metadata.videoDimensions =
            displayedSize(file.naturalWidth, file.naturalHeight, toAffine(file.preferredTransform));
        if (file.nominalFrameRate > 0) metadata.nominalFrameRate = file.nominalFrameRate;
    }
    metadata.hasAudio = file.hasAudio;
    return metadata;
}

}  // namespace zentavo::render
