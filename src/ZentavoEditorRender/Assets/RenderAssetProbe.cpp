#include "ZentavoEditorRender/Assets/RenderAssetProbe.h"

#include "Platform/Media/MediaFileReader.h"
#include "ZentavoEditorRender/Assets/RenderAssetResolutionError.h"
#include "ZentavoEditorRender/Composition/RenderSampling.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zentavo::render {

RenderAssetMetadata RenderAssetProbe::inspect(const std::filesystem::path& url) {
    // Only a regular file can be read as media: a folder, FIFO, socket or device is not
    // readable here (a FIFO would otherwise hold the probe until something writes to it).
    struct stat status {};
    if (::access(url.c_str(), R_OK) != 0 || ::stat(url.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw RenderAssetResolutionError::unreadableAsset(url.filename().string());
    }
    return inspect(platform::MediaSourceFile::open(url));
}

RenderAssetMetadata RenderAssetProbe::inspect(const platform::MediaSourceFile& source) {
    const platform::MediaFileDescription file = platform::MediaFileReader::describe(source);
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
