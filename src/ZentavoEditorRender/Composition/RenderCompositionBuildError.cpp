/*
 * Words each kind of build failure as one English message around the value it carries, an asset or
 * layer id. The video-source kind has no value and a fixed text. A reason is added for undecodable
 * images and for raster layers too large for their frame.
 */
#include "ZentavoEditorRender/Composition/RenderCompositionBuildError.h"

namespace zentavo::render {

std::string RenderCompositionBuildError::message() const {
    switch (kind_) {
        case Kind::assetHasNoVideo: return "Asset " + value_ + " has no video track.";
        case Kind::assetHasNoAudio: return "Asset " + value_ + " has no audio track.";
        case Kind::sourceRangeExceedsAsset: return "A requested source range exceeds asset " + value_ + ".";
        case Kind::imageCannotBeDecoded:
            // The reason is a sentence of its own, so a space goes before it; without one the
            // message ends at its full stop.
            return "Image asset " + value_ + " could not be decoded." + (reason_.empty() ? "" : " " + reason_);
        case Kind::couldNotCreateCompositionTrack:
            return "A composition track could not be created for layer " + value_ + ".";
        case Kind::rasterLayerBehindVideo:
            return "Raster layer " + value_ +
                   " is behind a video layer; this backend requires image, text, and shape layers above video.";
        case Kind::requiresVideoSource: return "Video rendering currently requires at least one video source layer.";
        case Kind::rasterLayersTooLargeForFrame:
            return "Raster layer " + value_ + " cannot be drawn with the layers showing with it." +
                   (reason_.empty() ? "" : " " + reason_);
    }
    return {};
}

}  // namespace zentavo::render
