#pragma once

#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Media/MediaFileReader.h"
#include "Platform/Media/MediaSourceFile.h"
#include "ZentavoEditorRender/Composition/RenderComposition.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zentavo::render {

// The drawn pictures of raster layers held at once, in count and bytes. A caption track shows
// one or two at a time; a canvas-sized layer at 1080p takes 8 MB, so this holds sixteen of
// those. Beyond it, a layer that shows is drawn afresh for each frame where the frame is
// composed and let go at once: slower, never larger.
struct RasterPictureLimits {
    std::size_t count = 256;
    std::int64_t bytes = 128LL << 20;
};

// Draws the pictures of a raster overlay tree as the frames come to need them: a layer when
// the first frame it shows in is composed, let go after its last. Frames are asked for in
// time order, so the layers are walked once, by the instant they first show; a frame costs
// what shows in it, not the number of layers. Used by one thread at a time.
class RasterOverlayPictures {
public:
    struct Shown {
        const RasterOverlayLayer* layer = nullptr;
        platform::PixelBuffer picture;  // empty beyond the limits: draw() it for the frame
    };

    // Images and texts are read and laid out under `policy`: its stop ends the drawing with
    // CancellationError. The tree must outlive this object.
    RasterOverlayPictures(const RasterOverlayTree& tree, platform::MediaReadPolicy policy, RasterPictureLimits limits = {});

    // The layers that may show at `time`, back to front, with their pictures. Times asked for
    // never go back. Throws CancellationError once stopped, RenderCompositionBuildError
    // (imageCannotBeDecoded) or the media layer's error for an image that cannot be read again.
    [[nodiscard]] std::vector<Shown> at(RenderTime time);

    // The picture of `layer` (one of the tree's), drawn now; 1 × 1 and transparent when it
    // never shows.
    [[nodiscard]] platform::PixelBuffer draw(const RasterOverlayLayer& layer);
    [[nodiscard]] platform::PixelBuffer draw(std::size_t index) { return draw(tree_.layers.at(index)); }

    // What the held pictures take now.
    [[nodiscard]] std::size_t heldCount() const { return heldCount_; }
    [[nodiscard]] std::int64_t heldBytes() const { return heldBytes_; }

    // The first picture of an image asset's file, premultiplied BGRA. Throws
    // RenderCompositionBuildError (imageCannotBeDecoded) naming why, or the media layer's error
    // when the export's time for reading ran out, which is no fault of the picture.
    [[nodiscard]] static platform::PixelBuffer decodeImage(const std::string& assetID, const platform::MediaSourceFile& file,
                                                           const platform::MediaReadPolicy& policy);

private:
    struct Held {
        std::size_t index = 0;
        platform::PixelBuffer picture;  // empty: drawn for each frame, beyond the limits
    };

    [[nodiscard]] platform::PixelBuffer image(const std::string& assetID);
    void forgetUse(const RasterOverlayLayer& layer);

    const RasterOverlayTree& tree_;
    platform::MediaReadPolicy policy_;
    RasterPictureLimits limits_;
    std::function<bool()> stopped_;
    std::size_t cursor_ = 0;   // into tree_.byFirstShown
    std::vector<Held> shown_;  // in drawing order
    std::size_t heldCount_ = 0;
    std::int64_t heldBytes_ = 0;
    // Decoded images by file, kept for a later layer that shows the same file while they fit
    // tree_.keptImageBytes, and let go after the last of those layers is drawn.
    std::map<std::filesystem::path, int> usesLeft_;
    std::map<std::filesystem::path, platform::PixelBuffer> keptImages_;
    std::int64_t keptImageBytes_ = 0;
};

}  // namespace zentavo::render
