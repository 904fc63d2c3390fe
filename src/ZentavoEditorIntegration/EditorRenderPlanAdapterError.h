/*
 * Defines the error thrown while a project is turned into a render plan. Each reason is a small
 * struct holding what its message needs, and a variant holds exactly one of them. Callers can
 * inspect the case, compare two errors or ask for the text.
 */
#pragma once

#include "Foundation/Error.h"
#include "ZentavoEditor/Assets/EditorAssetDescriptor.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"

#include <cstdint>
#include <string>
#include <variant>

namespace zentavo::render {

// Why a project cannot become a render plan; message() is the user-facing text.
class EditorRenderPlanAdapterError final : public Error {
public:
    // Covers an asset type that has no visual form, an asset id that the project does not hold,
    // and a caption item whose asset is not a caption asset.
    struct UnsupportedVisualAsset {
        editor::AssetID assetID;
        friend bool operator==(const UnsupportedVisualAsset&, const UnsupportedVisualAsset&) = default;
    };
    // Keeps the kind as well as the asset, so the message can name the shape; the adapter raises
    // it for lines and arrows.
    struct UnsupportedShape {
        editor::AssetID assetID;
        editor::ShapeKind kind;
        friend bool operator==(const UnsupportedShape&, const UnsupportedShape&) = default;
    };
    struct UnsupportedVisualEffect {
        editor::TimelineItemID itemID;
        std::string effect;  // "crop", "border", "shadow" or "blur"
        friend bool operator==(const UnsupportedVisualEffect&, const UnsupportedVisualEffect&) = default;
    };
    struct SourceRangeRequired {
        editor::TimelineItemID itemID;
        friend bool operator==(const SourceRangeRequired&, const SourceRangeRequired&) = default;
    };
    // Raised for items on muted tracks too, since their audio layers are still built.
    struct AssetHasNoAudio {
        editor::AssetID assetID;
        friend bool operator==(const AssetHasNoAudio&, const AssetHasNoAudio&) = default;
    };
    struct RenderTimeOverflow {
        friend bool operator==(const RenderTimeOverflow&, const RenderTimeOverflow&) = default;
    };
    struct TransitionsRequireDedicatedRenderer {
        friend bool operator==(const TransitionsRequireDedicatedRenderer&,
                               const TransitionsRequireDedicatedRenderer&) = default;
    };
    // The item whose cue layers would take the plan past the caption layers an export can hold.
    struct TooManyCaptionLayers {
        editor::TimelineItemID itemID;
        // The limit in force when the error was thrown, carried along for the message.
        std::int64_t maximum;
        friend bool operator==(const TooManyCaptionLayers&, const TooManyCaptionLayers&) = default;
    };
    using Case = std::variant<UnsupportedVisualAsset, UnsupportedShape, UnsupportedVisualEffect, SourceRangeRequired,
                              AssetHasNoAudio, RenderTimeOverflow, TransitionsRequireDedicatedRenderer, TooManyCaptionLayers>;

    explicit EditorRenderPlanAdapterError(Case value) : case_(std::move(value)) {}

    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;

    // Two errors are equal when they hold the same case with equal fields, which is why each case
    // struct defines its own equality.
    friend bool operator==(const EditorRenderPlanAdapterError& a, const EditorRenderPlanAdapterError& b) {
        return a.case_ == b.case_;
    }

private:
    Case case_;
};

}  // namespace zentavo::render
