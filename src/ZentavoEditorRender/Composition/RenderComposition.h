#pragma once

#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Media/MediaFileReader.h"
#include "ZentavoEditorRender/Composition/RenderSampling.h"
#include "ZentavoEditorRender/RenderPlan/RenderGeometry.h"
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::render {

// One video layer's media placed on the composition timeline. A source range longer or
// shorter than its timeline range plays faster or slower to fill it.
struct CompositionVideoTrack {
    std::string layerID;
    std::filesystem::path source;
    // The source as the builder opened and parsed it; its first reader reads through it.
    std::shared_ptr<const platform::OpenedMediaFile> opened;
    RenderTimeRange timelineRange;
    RenderTimeRange sourceRange;
};

// One audio layer's sound on the composition timeline; never time-scaled.
struct CompositionAudioTrack {
    std::string layerID;
    std::filesystem::path source;
    std::shared_ptr<const platform::OpenedMediaFile> opened;  // as for video
    RenderTime timelineStart;
    RenderTimeRange sourceRange;
};

// The media of a render: what plays where. Silence and emptiness elsewhere.
struct RenderComposition {
    RenderTime duration;
    std::vector<CompositionVideoTrack> videoTracks;
    std::vector<CompositionAudioTrack> audioTracks;
};

// An image, text or shape layer drawn once into its own picture, then laid over the composed
// video at every frame with its key-instant opacity and transform.
struct RasterOverlayLayer {
    std::string id;
    // Only the part of the layer that can ever show on the canvas is drawn, premultiplied: the
    // rectangle `pictureBounds` of the layer's own pixels (origin at the frame's top left),
    // pixel for pixel, or scaled down when that part is far larger than the canvas.
    platform::PixelBuffer picture;
    RenderRect pictureBounds;
    RenderRect frame;  // canvas pixels
    // Timeline instants, ascending, with the values there; linear in between, the first
    // value before and the last after.
    std::vector<RenderTime> keyInstants;
    std::vector<float> opacities;
    std::vector<RenderTransform> transforms;

    // The layer's own pixels onto the canvas: turned about the frame's centre first, scaled
    // next, moved last, in canvas pixels.
    [[nodiscard]] AffineTransform placement(const RenderTransform& values) const;
};

// Raster layers in drawing order (back to front), all in front of the video.
struct RasterOverlayTree {
    std::vector<RasterOverlayLayer> layers;
};

// How the video tracks become frames.
struct RenderVideoComposition {
    RenderSize renderSize;
    RenderTime frameDuration;
    RenderTimeRange instructionRange;
    // Front-most layer first.
    std::vector<VideoLayerInstruction> layerInstructions;
    // Where no video covers the canvas.
    RenderColor backgroundColor;
    std::optional<RasterOverlayTree> animationTool;
};

struct RenderAudioMix {
    std::vector<AudioMixInputParameters> inputParameters;
};

}  // namespace zentavo::render
