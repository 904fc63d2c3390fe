#pragma once

#include "Foundation/Error.h"
#include "ZentavoEditorRender/RenderPlan/RenderGeometry.h"

#include <string>
#include <variant>

namespace zentavo::render {

// Why a plan cannot be rendered: the first offending value, with a fixed English text.
class RenderPlanValidationError final : public Error {
public:
    enum class Kind {
        invalidCanvas,
        invalidFrameRate,
        duplicateLayerID,
        invalidTimelineRange,
        invalidSourceRange,
        keyframeOutsideLayer,
        nonFiniteValue,
        missingAssetID,
        emptyTimeline,
    };

    [[nodiscard]] static RenderPlanValidationError invalidCanvas(RenderSize canvas);
    [[nodiscard]] static RenderPlanValidationError invalidFrameRate(double rate);
    // Every case that names a layer.
    [[nodiscard]] static RenderPlanValidationError layer(Kind kind, std::string layerID);
    [[nodiscard]] static RenderPlanValidationError emptyTimeline();

    [[nodiscard]] Kind kind() const { return kind_; }
    // The canvas, rate or layer id the case carries; monostate for emptyTimeline.
    [[nodiscard]] const std::variant<std::monostate, RenderSize, double, std::string>& payload() const {
        return payload_;
    }
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const RenderPlanValidationError& a, const RenderPlanValidationError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

private:
    RenderPlanValidationError(Kind kind, std::variant<std::monostate, RenderSize, double, std::string> payload)
        : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    std::variant<std::monostate, RenderSize, double, std::string> payload_;
};

}  // namespace zentavo::render
