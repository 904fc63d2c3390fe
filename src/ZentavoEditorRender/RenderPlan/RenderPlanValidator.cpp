#include "ZentavoEditorRender/RenderPlan/RenderPlanValidator.h"

#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Text/TextOperations.h"

#include <cmath>
#include <unordered_set>

namespace zentavo::render {

namespace {

using PlanKind = RenderPlanValidationError::Kind;

constexpr double maximumFrameRate = 240;

[[noreturn]] void fail(PlanKind kind, const std::string& id) {
    throw RenderPlanValidationError::layer(kind, id);
}

// A range that starts at or after 0, lasts at least one tick and ends within what can be
// rendered; a plan read from JSON can carry ends that would otherwise wrap.
bool isPlayableRange(RenderTime start, RenderTime duration) {
    return start >= RenderTime::zero() && duration >= RenderTime(1) && sumFits(start, duration) &&
           start + duration <= RenderPlanValidator::maximumRenderTime;
}

void checkAnimation(const RenderScalarAnimation& animation, RenderTime length, const std::string& id) {
    if (!std::isfinite(animation.defaultValue)) fail(PlanKind::nonFiniteValue, id);
    for (const RenderScalarKeyframe& keyframe : animation.keyframes) {
        if (!std::isfinite(keyframe.value)) fail(PlanKind::nonFiniteValue, id);
    }
    for (const RenderScalarKeyframe& keyframe : animation.keyframes) {
        if (keyframe.time < RenderTime::zero() || keyframe.time > length) fail(PlanKind::keyframeOutsideLayer, id);
    }
}

class LayerIDs {
public:
    // Ids that differ only in how accented characters are composed are the same id.
    void insert(const std::string& id) {
        if (!seen_.insert(normalizedNfc(id)).second) fail(PlanKind::duplicateLayerID, id);
    }

private:
    TextSet seen_;
};

void checkVisualLayer(const RenderVisualLayer& layer, LayerIDs& ids) {
    const std::string& id = layer.id;
    ids.insert(id);
    if (!isPlayableRange(layer.timelineRange.start, layer.timelineRange.duration)) {
        fail(PlanKind::invalidTimelineRange, id);
    }
    if (const auto* video = std::get_if<visual_content::Video>(&layer.content)) {
        if (video->assetID.empty()) fail(PlanKind::missingAssetID, id);
        if (!isPlayableRange(video->sourceRange.start, video->sourceRange.duration)) {
            fail(PlanKind::invalidSourceRange, id);
        }
    } else if (const auto* image = std::get_if<visual_content::Image>(&layer.content)) {
        if (image->assetID.empty()) fail(PlanKind::missingAssetID, id);
    }
    const RenderTime length = layer.timelineRange.duration;
    for (const RenderScalarAnimation* animation :
         {&layer.transform.translationX, &layer.transform.translationY, &layer.transform.scaleX,
          &layer.transform.scaleY, &layer.transform.rotationDegrees, &layer.opacity}) {
        checkAnimation(*animation, length, id);
    }
}

void checkAudioLayer(const RenderAudioLayer& layer, LayerIDs& ids) {
    const std::string& id = layer.id;
    ids.insert(id);
    if (layer.assetID.empty()) fail(PlanKind::missingAssetID, id);
    const RenderTime length = layer.sourceRange.duration;
    if (layer.timelineStart < RenderTime::zero() || !isPlayableRange(layer.sourceRange.start, length) ||
        !sumFits(layer.timelineStart, length) || layer.timelineStart + length > RenderPlanValidator::maximumRenderTime) {
        fail(PlanKind::invalidSourceRange, id);
    }
    checkAnimation(layer.gain, length, id);
    for (const auto* fade : {&layer.fadeIn, &layer.fadeOut}) {
        if (*fade && ((*fade)->duration < RenderTime::zero() || (*fade)->duration > length)) {
            fail(PlanKind::keyframeOutsideLayer, id);
        }
    }
}

}  // namespace

void RenderPlanValidator::validate(const EditorRenderPlan& plan) {
    // The bounds hold for the picture the encoders get, which pads an odd side.
    const RenderSize encoded = encodedVideoSize(plan.canvasSize);
    if (plan.canvasSize.width < 1 || plan.canvasSize.height < 1 || encoded.width > maximumCanvasSide ||
        encoded.height > maximumCanvasSide || encoded.width * encoded.height > maximumCanvasPixels) {
        throw RenderPlanValidationError::invalidCanvas(plan.canvasSize);
    }
    const double rate = plan.frameRate;
    if (!std::isfinite(rate) || !(rate > 0) || rate > maximumFrameRate) {
        throw RenderPlanValidationError::invalidFrameRate(rate);
    }
    // Layer ends saturate rather than wrap, so an oversized layer still counts as content
    // here and is refused by its own range rule below.
    if (plan.duration() < RenderTime(1)) throw RenderPlanValidationError::emptyTimeline();
    LayerIDs ids;
    for (const RenderVisualLayer& layer : plan.visualLayers) checkVisualLayer(layer, ids);
    for (const RenderAudioLayer& layer : plan.audioLayers) checkAudioLayer(layer, ids);
}

}  // namespace zentavo::render
