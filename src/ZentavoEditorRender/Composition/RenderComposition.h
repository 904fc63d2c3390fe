#pragma once

#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Media/MediaFileReader.h"
#include "ZentavoEditorRender/Composition/RenderSampling.h"
#include "ZentavoEditorRender/RenderPlan/RenderGeometry.h"
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"
#include "ZentavoEditorRender/RenderPlan/RenderVisualLayer.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::render {

class RenderAssetSession;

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

// How a raster layer is drawn, but for a text's characters: layers drawn alike (the cues of a
// caption track) share one.
struct RasterOverlayLook {
    // As the plan gives it (never video), without a text's characters.
    RenderVisualContent content;
    RenderContentMode contentMode = RenderContentMode::fit;
    double cornerRadius = 0;

    friend bool operator==(const RasterOverlayLook&, const RasterOverlayLook&) = default;
};

// An image, text or shape layer laid over the composed video at every frame where it shows,
// with its key-instant opacity and transform. Its picture is drawn when the layer first shows
// and let go after its last frame (RasterOverlayPictures), so a project of thousands of
// captions holds the pictures of the few that show at once, not of all of them.
struct RasterOverlayLayer {
    std::string id;
    std::shared_ptr<const RasterOverlayLook> look;
    std::string text;  // a text layer's characters
    // Only the part of the layer that can ever show on the canvas is drawn, premultiplied: the
    // rectangle `pictureBounds` of the layer's own pixels (origin at the frame's top left) into
    // a picture of `pictureWidth` × `pictureHeight`, pixel for pixel, or scaled down when that
    // part is far larger than the canvas.
    int pictureWidth = 1;
    int pictureHeight = 1;
    RenderRect pictureBounds;
    RenderRect frame;  // canvas pixels
    // The values at timeline instants, ascending, from the layer's first instant to its last:
    // linear in between, and nothing shows before the first or after the last. A key between
    // two of the same values adds nothing and is left out, so a still layer has two, its ends.
    struct Key {
        RenderTime instant;
        float opacity = 0;
        RenderTransform transform;
    };
    std::vector<Key> keys;
    // The first and the last instant (inclusive) at which the layer's opacity may be above 0;
    // none when it never shows. Outside them the layer costs nothing.
    struct Span {
        RenderTime first;
        RenderTime last;
    };
    std::optional<Span> shown;

    // The layer's own pixels onto the canvas: turned about the frame's centre first, scaled
    // next, moved last, in canvas pixels.
    [[nodiscard]] AffineTransform placement(const RenderTransform& values) const;
    [[nodiscard]] std::int64_t pictureBytes() const { return static_cast<std::int64_t>(pictureWidth) * pictureHeight * 4; }
};

// Raster layers in drawing order (back to front), all in front of the video.
struct RasterOverlayTree {
    std::vector<RasterOverlayLayer> layers;
    // The layers that ever show, by the instant they first do (then in drawing order): a frame
    // walks on from the last one's place instead of looking at every layer.
    std::vector<std::size_t> byFirstShown;
    // Where image layers' files are read from when they are drawn: the export's session, which
    // lives until the export has ended (it is closed after the writing).
    const RenderAssetSession* assets = nullptr;
    // The most the layers' pictures hold at once while the export runs, and the decoded
    // images held while they are drawn (those kept for a later layer and the one decoding).
    std::int64_t heldPictureBytes = 0;
    std::int64_t heldImageBytes = 0;
    // Decoded images kept for a later layer that shows the same file take at most this.
    std::int64_t keptImageBytes = 0;
    // The images read through when the tree was built, by file, kept within keptImageBytes for
    // the layers that show them, so a picture is read once however many layers show it.
    std::map<std::filesystem::path, platform::PixelBuffer> checkedImages;
    std::int64_t checkedImageBytes = 0;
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
