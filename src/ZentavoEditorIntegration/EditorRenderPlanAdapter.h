#pragma once

#include "ZentavoEditor/Document/Keyframes.h"
#include "ZentavoEditor/Document/TimelineTime.h"
#include "ZentavoEditor/Document/VisualLayerProperties.h"
#include "ZentavoEditor/Project/EditorProjectCanvas.h"
#include "ZentavoEditor/Project/EditorProjectManifest.h"
#include "ZentavoEditorIntegration/EditorRenderPlanAdapterError.h"
#include "ZentavoEditorRender/RenderPlan/EditorRenderPlan.h"

#include <cstdint>
#include <optional>
#include <stop_token>

namespace zentavo::render {

// Turns a Studio project into the render plan the export path draws. Refuses what the
// renderer cannot draw yet instead of dropping it silently, converts editor microseconds to
// render ticks and lays caption cues out in a band near the bottom of the canvas. The plan is
// not validated here; the composition builder validates before it renders.
class EditorRenderPlanAdapter {
public:
    // Cue layers one plan may hold in all. Every item shows each cue it overlaps, so items that
    // play a long caption asset again and again multiply its cues without bound; an export of
    // this many holds about 500 MB, plan included. A real project stays below it: a hundred
    // hours of captions changing every 1.2 seconds.
    static constexpr std::int64_t maximumCaptionLayers = 300'000;

    // Throws the project's own validation error unchanged, EditorRenderPlanAdapterError, or a
    // TimelineTimeError of a checked range construction (which a valid project never causes);
    // tooManyCaptionLayers, before laying out the item that would pass maximumCaptionLayers;
    // CancellationError within an item (or a few thousand cue layers) once `stop` is triggered.
    // Returns a whole plan or nothing.
    [[nodiscard]] static EditorRenderPlan makePlan(const editor::EditorProjectManifest& manifest, std::stop_token stop = {});

    // The render tick nearest to an editor time (t × 3/5, never a tie), computed without
    // forming t × 3 so the largest editor time converts without overflow.
    [[nodiscard]] static RenderTime renderTime(editor::TimelineTime time);

    // Throws unsupportedVisualEffect for the first of crop, border, shadow, blur in use.
    static void validateSupportedEffects(const editor::VisualLayerProperties& layer, const editor::TimelineItemID& itemID);
    // Positions, fractions of the canvas with (0.5, 0.5) at its centre, become pixel offsets.
    [[nodiscard]] static RenderTransformAnimation renderTransformAnimation(const editor::VisualLayerProperties& layer,
                                                                           const editor::EditorProjectCanvas& canvas);
    // With `multipliesBase` the track's values are scaled by `baseValue` (gain, volume);
    // otherwise a present track replaces the base (opacity).
    [[nodiscard]] static RenderScalarAnimation renderScalarAnimation(
        double baseValue, const std::optional<editor::KeyframeTrack<double>>& track, bool multipliesBase);
};

}  // namespace zentavo::render
