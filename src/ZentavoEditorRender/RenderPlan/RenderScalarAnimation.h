#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include "ZentavoEditorRender/RenderPlan/RenderGeometry.h"
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"

#include <vector>

namespace zentavo::render {

// The curve from one keyframe to the next.
enum class RenderInterpolation { linear, easeIn, easeOut, easeInOut, hold };
constexpr auto enumTable(RenderInterpolation) {
    return makeEnumTable<RenderInterpolation>("RenderInterpolation", {
        {RenderInterpolation::linear, "linear"},
        {RenderInterpolation::easeIn, "easeIn"},
        {RenderInterpolation::easeOut, "easeOut"},
        {RenderInterpolation::easeInOut, "easeInOut"},
        {RenderInterpolation::hold, "hold"},
    });
}

struct RenderScalarKeyframe {
    RenderTime time;  // from the start of the owning layer
    double value = 0;
    RenderInterpolation interpolation = RenderInterpolation::linear;  // toward the next keyframe

    friend bool operator==(const RenderScalarKeyframe&, const RenderScalarKeyframe&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderScalarKeyframe decode(const json::Decoder& decoder);
};

// One animated number. The constructor stores the keyframes stable-sorted by time; the field
// itself takes any order (a plan read from JSON keeps its array order), and evaluation scans
// the list as stored.
struct RenderScalarAnimation {
    double defaultValue = 0;  // before the first keyframe, and without keyframes
    std::vector<RenderScalarKeyframe> keyframes;

    RenderScalarAnimation() = default;
    RenderScalarAnimation(double defaultValue, std::vector<RenderScalarKeyframe> keyframes);

    // `time` is local to the owning layer. Allocates nothing: this runs for every animated
    // property of every layer at every sampled instant.
    [[nodiscard]] double value(RenderTime time) const;

    friend bool operator==(const RenderScalarAnimation&, const RenderScalarAnimation&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderScalarAnimation decode(const json::Decoder& decoder);
};

// Evaluates one animation at many instants, each exactly as `value` does, by binary search
// rather than a scan from the first keyframe: sampling a layer of thousands of keyframes at
// every frame would otherwise cost their product. It holds the latest keyframe time up to each
// position, which answers for a list stored out of time order too (`value` takes the first
// keyframe later than the instant, as stored). The animation must outlive it.
class RenderScalarAnimationLookup {
public:
    explicit RenderScalarAnimationLookup(const RenderScalarAnimation& animation);
    [[nodiscard]] double value(RenderTime time) const;

private:
    const RenderScalarAnimation* animation_;
    std::vector<RenderTime> latestUpTo_;
};

// One evaluated transform.
struct RenderTransform {
    RenderPoint translation;  // canvas pixels
    double scaleX = 1;
    double scaleY = 1;
    double rotationDegrees = 0;

    [[nodiscard]] static constexpr RenderTransform identity() { return {RenderPoint::zero(), 1, 1, 0}; }

    friend bool operator==(const RenderTransform&, const RenderTransform&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderTransform decode(const json::Decoder& decoder);
};

struct RenderTransformAnimation {
    RenderScalarAnimation translationX;
    RenderScalarAnimation translationY;
    RenderScalarAnimation scaleX;
    RenderScalarAnimation scaleY;
    RenderScalarAnimation rotationDegrees;

    [[nodiscard]] RenderTransform value(RenderTime time) const;

    friend bool operator==(const RenderTransformAnimation&, const RenderTransformAnimation&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderTransformAnimation decode(const json::Decoder& decoder);
};

}  // namespace zentavo::render
