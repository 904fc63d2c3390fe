#include "ZentavoEditorRender/Export/RenderMemoryBudget.h"

#include "Platform/Media/ProcessMemory.h"
#include "ZentavoEditorRender/Composition/RenderCompositionReader.h"
#include "ZentavoEditorRender/Export/FfmpegRenderBackend.h"

#include <algorithm>

namespace zentavo::render {
namespace {

constexpr std::int64_t mebibyte = 1LL << 20;

// Codec and demuxer contexts, x264's tables, thread stacks: what any export holds.
constexpr std::int64_t fixedBytes = 64 * mebibyte;
// A video decoder holds up to 16 reference pictures (H.264's largest picture buffer), one
// more per decoder thread (two) and the one being output, in 4:2:0.
constexpr std::int64_t decodedPicturesPerTrack = 16 + 2 + 2;
// Each video track's picture is converted to BGRA and may be waiting, scaled, in every frame
// the composer has prepared ahead (three) and the one it draws.
constexpr std::int64_t convertedPicturesPerTrack = 3 + 2;
// Composed canvases: the one being composed and one on its way back.
constexpr std::int64_t canvasBuffers = 2;
// The writer's 4:2:0 pictures: its queue, the one it converts and the one encoded last.
constexpr std::int64_t writerPictures = static_cast<std::int64_t>(exportVideoQueueCapacity) + 2;
// The encoder's own pictures: a lookahead of up to 15 and the references, and two for each
// frame thread; x264 and x265 keep about three planes' worth of interpolation and lookahead
// data beside each 4:2:0 picture.
constexpr std::int64_t encoderPicturesBesideThreads = 20;
constexpr std::int64_t encoderPicturesPerThread = 2;
constexpr std::int64_t encoderPictureFactor = 3;
// Per sound decoder: decoded and resampled blocks, the resampler's state and its packets.
constexpr std::int64_t bytesPerAudioTrack = 16 * mebibyte;

std::int64_t pixels(double width, double height) {
    return static_cast<std::int64_t>(std::max(width, 1.0)) * static_cast<std::int64_t>(std::max(height, 1.0));
}

}  // namespace

std::int64_t RenderMemoryBudget::defaultBytes() {
    return std::max<std::int64_t>(1024 * mebibyte, platform::physicalMemoryBytes() / 2);
}

std::int64_t plannedExportBytes(const BuiltRenderComposition& built, const RenderExportSettings& settings) {
    std::int64_t total = fixedBytes;
    const bool writesVideo = !settings.audioOnly && built.videoComposition != nullptr;
    if (writesVideo) {
        const RenderSize encoded = encodedVideoSize(built.canvasSize);
        const std::int64_t canvas = pixels(static_cast<double>(encoded.width), static_cast<double>(encoded.height));
        total += canvasBuffers * canvas * 4 + writerPictures * canvas * 3 / 2;
        const std::int64_t encoderPictures = encoderPicturesBesideThreads + encoderPicturesPerThread * exportEncoderThreads(encoded);
        total += encoderPictures * encoderPictureFactor * canvas * 3 / 2;
        // Tracks that share a decoder share its pictures too: each decoder counts once.
        const std::vector<std::size_t> decoderOf = videoDecoderOfTrack(*built.composition);
        for (std::size_t index = 0; index < decoderOf.size(); ++index) {
            if (decoderOf[index] != index) continue;
            const CompositionVideoTrack& track = built.composition->videoTracks[index];
            const std::int64_t source = track.opened ? pixels(track.opened->description().naturalWidth,
                                                              track.opened->description().naturalHeight)
                                                     : canvas;
            total += decodedPicturesPerTrack * source * 3 / 2 + convertedPicturesPerTrack * source * 4;
        }
        // Raster layers' pictures are drawn as frames show them and let go after; what they
        // hold at once, with the images decoded for them.
        if (const auto& overlays = built.videoComposition->animationTool) {
            total += overlays->heldPictureBytes + overlays->heldImageBytes;
        }
    }
    const std::vector<std::size_t> soundOf = audioDecoderOfTrack(*built.composition);
    for (std::size_t index = 0; index < soundOf.size(); ++index) {
        if (soundOf[index] == index) total += bytesPerAudioTrack;
    }
    return total;
}

}  // namespace zentavo::render
