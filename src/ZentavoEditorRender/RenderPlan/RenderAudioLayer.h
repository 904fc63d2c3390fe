/*
 * Describes one sound placed on the timeline: which part of an asset plays, from when, and with
 * what gain and fades. The types hold plain values and check nothing themselves.
 */
#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditorRender/RenderPlan/RenderScalarAnimation.h"
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"

#include <optional>
#include <string>

namespace zentavo::render {

struct RenderAudioFade {
    RenderTime duration;
    RenderInterpolation curve = RenderInterpolation::linear;

    friend bool operator==(const RenderAudioFade&, const RenderAudioFade&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderAudioFade decode(const json::Decoder& decoder);
};

// Equality compares every field, the id included, so two layers that would sound the same but
// carry different ids are not equal.
struct RenderAudioLayer {
    std::string id;
    std::string assetID;
    RenderTimeRange sourceRange;  // in the asset's own time; its duration is the layer's length
    RenderTime timelineStart;
    RenderScalarAnimation gain;  // a linear factor; keyframe times local to the layer
    std::optional<RenderAudioFade> fadeIn;
    std::optional<RenderAudioFade> fadeOut;
    bool muted = false;

    // Derived at each call, so it cannot disagree with the source range. A source range from 10 s
    // lasting 4 s, placed at 2 s, gives a timeline range from 2 s lasting 4 s.
    [[nodiscard]] RenderTimeRange timelineRange() const { return {timelineStart, sourceRange.duration}; }

    friend bool operator==(const RenderAudioLayer&, const RenderAudioLayer&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderAudioLayer decode(const json::Decoder& decoder);
};

}  // namespace zentavo::render
