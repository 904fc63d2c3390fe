/*
 * Defines the error thrown when a schema version, a canvas or a manifest breaks a rule. Each rule
 * has its own small struct, the variant Case holds exactly one of them, and message() derives the
 * log text from it on request. Callers tell failures apart by inspecting errorCase(), not by
 * parsing the message.
 */
#pragma once

#include "Foundation/Error.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"
#include "ZentavoEditor/Project/EditorProjectSchemaVersion.h"

#include <cstdint>
#include <variant>

namespace zentavo::editor {

// Why a project document cannot exist; carries the values involved and no text for users.
class EditorProjectError final : public Error {
public:
    // Holds the raw numbers because an EditorProjectSchemaVersion cannot be built from them: its
    // constructor is what throws this case.
    struct InvalidSchemaVersion {
        std::int64_t major;
        std::int64_t minor;
        bool operator==(const InvalidSchemaVersion&) const = default;
    };
    // The version itself is well formed here, but its major number is not the one the manifest
    // supports.
    struct UnsupportedSchemaVersion {
        EditorProjectSchemaVersion version;
        bool operator==(const UnsupportedSchemaVersion&) const = default;
    };
    // The rejected rate can be NaN, and NaN equals nothing. Two such errors then compare unequal,
    // even when one is a copy of the other.
    struct InvalidCanvasFrameRate {
        double frameRate;
        bool operator==(const InvalidCanvasFrameRate&) const = default;
    };
    struct DuplicateAssetID {
        AssetID assetID;
        bool operator==(const DuplicateAssetID&) const = default;
    };
    struct InvalidAsset {
        AssetID assetID;
        bool operator==(const InvalidAsset&) const = default;
    };
    struct TimelineReferencesMissingAsset {
        TimelineItemID itemID;
        AssetID assetID;
        bool operator==(const TimelineReferencesMissingAsset&) const = default;
    };
    struct IncompatibleAsset {
        TimelineItemID itemID;
        AssetID assetID;
        bool operator==(const IncompatibleAsset&) const = default;
    };
    // Raised when the end of the item's source range lies beyond the asset's length; ending
    // exactly on it is allowed.
    struct SourceRangeExceedsAsset {
        TimelineItemID itemID;
        AssetID assetID;
        bool operator==(const SourceRangeExceedsAsset&) const = default;
    };
    struct TransitionReferencesMissingAsset {
        TransitionID transitionID;
        AssetID assetID;
        bool operator==(const TransitionReferencesMissingAsset&) const = default;
    };
    struct InvalidTransitionAsset {
        TransitionID transitionID;
        AssetID assetID;
        bool operator==(const InvalidTransitionAsset&) const = default;
    };
    // Equal creation and modification times do not raise this.
    struct ModifiedBeforeCreation {
        bool operator==(const ModifiedBeforeCreation&) const = default;
    };
    struct InvalidCanvasColor {
        bool operator==(const InvalidCanvasColor&) const = default;
    };
    using Case = std::variant<InvalidSchemaVersion, UnsupportedSchemaVersion, InvalidCanvasFrameRate, DuplicateAssetID, InvalidAsset,
                              TimelineReferencesMissingAsset, IncompatibleAsset, SourceRangeExceedsAsset,
                              TransitionReferencesMissingAsset, InvalidTransitionAsset, ModifiedBeforeCreation, InvalidCanvasColor>;

    // Any of the case structs converts to Case, so a thrower can pass one directly, as in
    // EditorProjectError(EditorProjectError::InvalidAsset{id}).
    explicit EditorProjectError(Case value) : case_(std::move(value)) {}

    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;  // for logs

    // Compares the cases alone: the same alternative with equal values. A defaulted operator would
    // compare the Error base as well.
    friend bool operator==(const EditorProjectError& a, const EditorProjectError& b) { return a.case_ == b.case_; }

private:
    Case case_;
};

}  // namespace zentavo::editor
