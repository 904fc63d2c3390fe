/*
 * Turns the held case into one log sentence by visiting the variant with a function object that
 * has an overload for each alternative. Identifiers appear as their raw values and times as plain
 * ticks.
 */
#include "ZentavoEditor/Editing/TimelineEditingError.h"

#include <string>

namespace zentavo::editor {

std::string TimelineEditingError::message() const {
    using E = TimelineEditingError;
    // There is no catch-all overload, so adding an alternative to Case without a text here fails
    // to compile instead of logging something vague.
    struct Describe {
        std::string operator()(const E::StaleCommand& c) const {
            return "Command " + c.commandID.rawValue() + " does not fit the current timeline.";
        }
        std::string operator()(const E::TrackNotFound& c) const { return "No track " + c.trackID.rawValue() + "."; }
        std::string operator()(const E::TrackLocked& c) const { return "Track " + c.trackID.rawValue() + " is locked."; }
        std::string operator()(const E::InvalidTrackIndex& c) const { return "Invalid track index " + std::to_string(c.index) + "."; }
        std::string operator()(const E::ItemNotFound& c) const { return "No item " + c.itemID.rawValue() + "."; }
        // Names both the time and the item, since the same time can be fine for one item and
        // outside another.
        std::string operator()(const E::SplitOutsideItem& c) const {
            return "Nothing to split at " + std::to_string(c.time.ticks()) + " ticks for item " + c.itemID.rawValue() + ".";
        }
        std::string operator()(const E::MarkerNotFound& c) const { return "No marker " + c.markerID.rawValue() + "."; }
        std::string operator()(const E::TransitionNotFound& c) const { return "No transition " + c.transitionID.rawValue() + "."; }
        std::string operator()(const E::TrimExceedsSource& c) const {
            return "Item " + c.itemID.rawValue() + " cannot start earlier than its source media.";
        }
        std::string operator()(const E::NoChanges&) const { return "The edit changes nothing."; }
        std::string operator()(const E::LinkRequiresMultipleItems&) const { return "Linking needs at least two items."; }
    };
    // The visitor has no state, so a temporary is enough; the overload is picked by the type the
    // variant holds at run time.
    return std::visit(Describe{}, case_);
}

}  // namespace zentavo::editor
