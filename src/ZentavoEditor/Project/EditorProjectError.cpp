/*
 * Turns a project error into one English sentence for the log. message() visits the stored case,
 * and the overload for that case builds the sentence from the identifiers or numbers it carries.
 */
#include "ZentavoEditor/Project/EditorProjectError.h"

#include "Foundation/Formatting/DoubleDescription.h"

#include <string>

namespace zentavo::editor {
namespace {

// Joins the two numbers with a dot and no padding, so 1 and 10 give "1.10". It takes plain
// integers because a rejected version exists only as its two numbers.
std::string text(std::int64_t major, std::int64_t minor) { return std::to_string(major) + "." + std::to_string(minor); }

}  // namespace

std::string EditorProjectError::message() const {
    using E = EditorProjectError;
    // One overload per alternative of Case. There is no catch-all, so a new alternative without
    // its own overload stops the build at std::visit instead of logging a vague text.
    struct Describe {
        std::string operator()(const E::InvalidSchemaVersion& c) const { return "Invalid project schema version " + text(c.major, c.minor) + "."; }
        std::string operator()(const E::UnsupportedSchemaVersion& c) const {
            return "Unsupported project schema version " + text(c.version.major(), c.version.minor()) + ".";
        }
        std::string operator()(const E::InvalidCanvasFrameRate& c) const {
            return "Invalid canvas frame rate " + doubleDescription(c.frameRate) + ".";
        }
        std::string operator()(const E::DuplicateAssetID& c) const { return "Duplicate asset " + c.assetID.rawValue() + "."; }
        std::string operator()(const E::InvalidAsset& c) const { return "Invalid asset " + c.assetID.rawValue() + "."; }
        std::string operator()(const E::TimelineReferencesMissingAsset& c) const {
            // The item comes first and the asset second, as in the other item messages, so a log
            // line leads from the place of use to the asset.
            return "Item " + c.itemID.rawValue() + " uses the missing asset " + c.assetID.rawValue() + ".";
        }
        std::string operator()(const E::IncompatibleAsset& c) const {
            return "Item " + c.itemID.rawValue() + " cannot use asset " + c.assetID.rawValue() + ".";
        }
        std::string operator()(const E::SourceRangeExceedsAsset& c) const {
            return "Item " + c.itemID.rawValue() + " reaches past the end of asset " + c.assetID.rawValue() + ".";
        }
        std::string operator()(const E::TransitionReferencesMissingAsset& c) const {
            return "Transition " + c.transitionID.rawValue() + " uses the missing asset " + c.assetID.rawValue() + ".";
        }
        std::string operator()(const E::InvalidTransitionAsset& c) const {
            return "Transition " + c.transitionID.rawValue() + " needs an animation, not asset " + c.assetID.rawValue() + ".";
        }
        std::string operator()(const E::ModifiedBeforeCreation&) const { return "The project was modified before it was created."; }
        std::string operator()(const E::InvalidCanvasColor&) const { return "Invalid canvas background colour."; }
    };
    return std::visit(Describe{}, case_);
}

}  // namespace zentavo::editor
