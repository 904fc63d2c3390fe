/*
 * Builds the errors for a plan that fails validation and words them for display. Each factory
 * pairs a kind with the payload that message() later reads for that kind: a size, a number, a
 * layer id or nothing. A new kind needs both a matching payload and a case in message().
 */
#include "ZentavoEditorRender/RenderPlan/RenderPlanValidationError.h"

#include "Foundation/Formatting/DoubleDescription.h"

namespace zentavo::render {

RenderPlanValidationError RenderPlanValidationError::invalidCanvas(RenderSize canvas) {
    return {Kind::invalidCanvas, canvas};
}

RenderPlanValidationError RenderPlanValidationError::invalidFrameRate(double rate) {
    return {Kind::invalidFrameRate, rate};
}

// Only for kinds whose text names a layer. With invalidCanvas or invalidFrameRate the payload
// would be a string where message() expects a size or a number, and std::get would throw
// std::bad_variant_access.
RenderPlanValidationError RenderPlanValidationError::layer(Kind kind, std::string layerID) {
    return {kind, std::move(layerID)};
}

RenderPlanValidationError RenderPlanValidationError::emptyTimeline() {
    return {Kind::emptyTimeline, std::monostate{}};
}

std::string RenderPlanValidationError::message() const {
    const std::string* id = std::get_if<std::string>(&payload_);
    // Stays empty for kinds that carry no layer id; those cases do not use it.
    const std::string layerText = id != nullptr ? "Layer " + *id : std::string();
    switch (kind_) {
        case Kind::invalidCanvas: {
            // A canvas of 0 by 1080 reads "Invalid render canvas 0x1080."
            const RenderSize size = std::get<RenderSize>(payload_);
            return "Invalid render canvas " + std::to_string(size.width) + "x" + std::to_string(size.height) + ".";
        }
        case Kind::invalidFrameRate:
            return "Invalid frame rate " + doubleDescription(std::get<double>(payload_)) + ".";
        case Kind::duplicateLayerID: return "Duplicate render layer ID: " + *id + ".";
        case Kind::invalidTimelineRange: return layerText + " has an invalid timeline range.";
        case Kind::invalidSourceRange: return layerText + " has an invalid source range.";
        case Kind::keyframeOutsideLayer: return layerText + " has a keyframe outside its duration.";
        case Kind::nonFiniteValue: return layerText + " contains a non-finite value.";
        case Kind::missingAssetID: return layerText + " has an empty asset ID.";
        case Kind::emptyTimeline: return "The render plan has no visual or audio content.";
    }
    // Reached only if kind_ matches none of the cases above.
    return {};
}

}  // namespace zentavo::render
