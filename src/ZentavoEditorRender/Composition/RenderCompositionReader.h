#pragma once

#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Media/MediaFileReader.h"
#include "ZentavoEditorRender/Composition/BuiltRenderComposition.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zentavo::render {

// Decoding runs this many frames ahead of composing; a raster layer's picture lives on in
// them (and in the frame being composed) after the layer's last frame.
inline constexpr std::size_t composedFramesPreparedAhead = 3;

// For each video track of `composition`, the track whose decoder it reads its pictures from:
// its own index, or that of the first track showing the same opened file over the same
// timeline and source ranges, which shows the very same picture at every instant. Many layers
// of one file (one clip under many names, or placed many times over) cost one decoder.
[[nodiscard]] std::vector<std::size_t> videoDecoderOfTrack(const RenderComposition& composition);
// The same for the audio tracks: tracks of one opened file placed at the same instant over the
// same source range hear the same samples, each at its own volume.
[[nodiscard]] std::vector<std::size_t> audioDecoderOfTrack(const RenderComposition& composition);

// Composes the frames of a built composition over a time range: for each frame the video
// tracks present at its instant, back to front, each with its ramped transform and opacity,
// then the raster layers that show at it, drawn when they first do (RasterOverlayPictures).
// Frames are asked for in order; each track's decoder reads forward, and tracks that show the
// same pictures share one (videoDecoderOfTrack).
// Used by one thread at a time.
class RenderVideoCompositionReader {
public:
    // Throws MediaError / GraphicsError when the canvas cannot be allocated.
    // Sources are read under `policy` (its stop ends a decode in progress), each video layer's
    // also under a budget of its own made from the composition's decodeBudget.
    RenderVideoCompositionReader(BuiltRenderComposition built, RenderTimeRange range,
                                 platform::MediaReadPolicy policy = {});
    ~RenderVideoCompositionReader();
    RenderVideoCompositionReader(const RenderVideoCompositionReader&) = delete;
    RenderVideoCompositionReader& operator=(const RenderVideoCompositionReader&) = delete;

    // Frames at the composition's frame duration from the range's start until it ends.
    [[nodiscard]] std::int64_t frameCount() const;
    // The frame `index`, at the size it is encoded at (encodedVideoSize of the canvas); throws
    // the media layer's error when a source cannot be decoded.
    [[nodiscard]] platform::PixelBuffer frame(std::int64_t index);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Mixes the audio tracks of a built composition over a time range into 48 kHz interleaved
// stereo float: each track at its place, scaled by its volume ramps, all tracks summed. Tracks
// that hear the same samples share one decoder (audioDecoderOfTrack).
class RenderAudioMixReader {
public:
    static constexpr int sampleRate = 48000;

    RenderAudioMixReader(BuiltRenderComposition built, RenderTimeRange range, platform::MediaReadPolicy policy = {});
    ~RenderAudioMixReader();
    RenderAudioMixReader(const RenderAudioMixReader&) = delete;
    RenderAudioMixReader& operator=(const RenderAudioMixReader&) = delete;

    [[nodiscard]] std::int64_t frameCount() const;
    // The next `frames` frames (fewer at the end of the range; empty once it is reached).
    [[nodiscard]] std::vector<float> read(std::int64_t frames);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zentavo::render
