/*
 * Turns the case held by a TimelineModelError into one line of English for logs. message() visits
 * the variant with a local function object, which picks the sentence by the type of the case and
 * fills in the raw identifiers the case carries. Nothing is stored, so the text is built anew on
 * each call.
 */
#include "ZentavoEditor/Timeline/TimelineModelError.h"

#include <string>

namespace zentavo::editor {

std::string TimelineModelError::message() const {
    using E = TimelineModelError;
    // There is no catch-all overload, so a case added to the variant fails to compile until it has
    // its own sentence here.
    struct Describe {
        std::string operator()(const E::SourceAndTimelineDurationMismatch& c) const {
            return "Item " + c.itemID.rawValue() + ": source and timeline durations differ.";
        }
        std::string operator()(const E::InvalidLayer& c) const { return "Item " + c.itemID.rawValue() + ": invalid visual layer."; }
        std::string operator()(const E::InvalidAudio& c) const { return "Item " + c.itemID.rawValue() + ": invalid audio."; }
        std::string operator()(const E::DuplicateTrackID& c) const { return "Duplicate track " + c.trackID.rawValue() + "."; }
        std::string operator()(const E::DuplicateItemID& c) const { return "Duplicate item " + c.itemID.rawValue() + "."; }
        std::string operator()(const E::DuplicateTransitionID& c) const {
            return "Duplicate transition " + c.transitionID.rawValue() + ".";
        }
        std::string operator()(const E::DuplicateMarkerID& c) const { return "Duplicate marker " + c.markerID.rawValue() + "."; }
        std::string operator()(const E::IncompatibleItem& c) const {
            // The track kind appears under its stored name, such as primaryVideo, and is made a
            // std::string so that it can be joined to the text before it.
            return "Item " + c.itemID.rawValue() + " does not belong on a " + std::string(storedValue(c.trackKind)) + " track.";
        }
        std::string operator()(const E::Overlap& c) const {
            // The items are named in the order they were given; TimelineTrack::validate() puts the
            // one that comes earlier on the track first.
            return "Items " + c.firstItemID.rawValue() + " and " + c.secondItemID.rawValue() + " overlap on track " +
                   c.trackID.rawValue() + ".";
        }
        std::string operator()(const E::TransitionReferencesSameItem& c) const {
            return "A transition leads from item " + c.itemID.rawValue() + " to itself.";
        }
        std::string operator()(const E::InvalidTransitionReferences& c) const {
            return "Transition " + c.transitionID.rawValue() + " does not join two items of the primary video track.";
        }
        std::string operator()(const E::TransitionItemsNotAdjacent& c) const {
            return "Transition " + c.transitionID.rawValue() + " joins items that do not meet.";
        }
        std::string operator()(const E::InvalidMarker& c) const { return "Marker " + c.markerID.rawValue() + " has an invalid colour."; }
        // This case and the next carry no values, so their sentences are fixed and do not say
        // which object was concerned.
        std::string operator()(const E::InvalidTransitionDuration&) const { return "Invalid transition duration."; }
        std::string operator()(const E::RevisionOverflow&) const { return "The timeline revision cannot grow further."; }
    };
    return std::visit(Describe{}, case_);
}

}  // namespace zentavo::editor
