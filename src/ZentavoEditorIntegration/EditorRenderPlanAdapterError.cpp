/*
 * Turns each reason for refusing a project into one English sentence, filled in with the ids and
 * values that the error case carries.
 */
#include "ZentavoEditorIntegration/EditorRenderPlanAdapterError.h"

#include "Foundation/Overloaded.h"

namespace zentavo::render {

std::string EditorRenderPlanAdapterError::message() const {
    using Self = EditorRenderPlanAdapterError;
    // The visitor needs a lambda for each alternative, so a case added to the variant does not
    // compile until it has a text here.
    return std::visit(
        Overloaded{
            [](const Self::UnsupportedVisualAsset& e) {
                return "Asset " + e.assetID.rawValue() + " uses a visual format that is not yet renderable.";
            },
            [](const Self::UnsupportedShape& e) {
                // The stored name of the shape kind is made a string first so that it can be
                // joined to the literals around it.
                return "Shape " + std::string(storedValue(e.kind)) + " in asset " + e.assetID.rawValue() +
                       " is not yet renderable.";
            },
            [](const Self::UnsupportedVisualEffect& e) {
                return "Timeline item " + e.itemID.rawValue() + " uses the unsupported effect \u201C" + e.effect +
                       "\u201D.";
            },
            [](const Self::SourceRangeRequired& e) {
                return "Timeline item " + e.itemID.rawValue() + " requires an explicit source range.";
            },
            [](const Self::AssetHasNoAudio& e) {
                return "Asset " + e.assetID.rawValue() + " has no audio track to render.";
            },
            [](const Self::RenderTimeOverflow&) {
                // Fixed texts are wrapped in std::string because all the lambdas must return the
                // same type for the visit.
                return std::string("The project timeline is too long to render safely.");
            },
            [](const Self::TransitionsRequireDedicatedRenderer&) {
                return std::string("This project uses transitions that are not yet supported by the export renderer.");
            },
            [](const Self::TooManyCaptionLayers& e) {
                // The limit is read from the error and not from the adapter's constant, so the
                // text states the limit that was applied.
                return "The captions of timeline item " + e.itemID.rawValue() + " would take the project past " +
                       std::to_string(e.maximum) + " caption layers, more than an export can hold.";
            },
        },
        case_);
}

}  // namespace zentavo::render
