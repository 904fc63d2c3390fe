/*
 * Defines the single exception type the timeline model throws, with a variant that says which rule
 * was broken. Each rule has its own small struct holding the identifiers involved, so a catcher
 * can branch on errorCase() and read them without parsing text. The structs all compare by value,
 * which lets whole errors be compared as well.
 */
#pragma once

#include "Foundation/Error.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"
#include "ZentavoEditor/Timeline/TimelineKinds.h"

#include <variant>

namespace zentavo::editor {

// A broken invariant of the timeline model, naming the offending values; no text for users.
class TimelineModelError final : public Error {
public:
    // Thrown only for an item that has a source range, since one without it has nothing to
    // compare.
    struct SourceAndTimelineDurationMismatch {
        TimelineItemID itemID;
        bool operator==(const SourceAndTimelineDurationMismatch&) const = default;
    };
    // Covers both an invalid layer and a layer animation that does not fit the item's duration.
    struct InvalidLayer {
        TimelineItemID itemID;
        bool operator==(const InvalidLayer&) const = default;
    };
    // Covers the gain as well as the volume animation; the case does not tell which of them
    // failed.
    struct InvalidAudio {
        TimelineItemID itemID;
        bool operator==(const InvalidAudio&) const = default;
    };
    struct DuplicateTrackID {
        TrackID trackID;
        bool operator==(const DuplicateTrackID&) const = default;
    };
    // TimelineTrack throws this when two items of one track share an identifier.
    struct DuplicateItemID {
        TimelineItemID itemID;
        bool operator==(const DuplicateItemID&) const = default;
    };
    struct DuplicateTransitionID {
        TransitionID transitionID;
        bool operator==(const DuplicateTransitionID&) const = default;
    };
    struct DuplicateMarkerID {
        MarkerID markerID;
        bool operator==(const DuplicateMarkerID&) const = default;
    };
    // The kind is that of the track that refused the item; the track's own identifier is not
    // included.
    struct IncompatibleItem {
        TimelineItemID itemID;
        TimelineTrackKind trackKind;
        bool operator==(const IncompatibleItem&) const = default;
    };
    // From TimelineTrack the two items are neighbours in canonical order, the first being the
    // earlier one. Others on the track may overlap too, as checking stops at the first pair found.
    struct Overlap {
        TrackID trackID;
        TimelineItemID firstItemID;
        TimelineItemID secondItemID;
        bool operator==(const Overlap&) const = default;
    };
    struct TransitionReferencesSameItem {
        TimelineItemID itemID;
        bool operator==(const TransitionReferencesSameItem&) const = default;
    };
    // Names the transition only, not the items it refers to.
    struct InvalidTransitionReferences {
        TransitionID transitionID;
        bool operator==(const InvalidTransitionReferences&) const = default;
    };
    struct TransitionItemsNotAdjacent {
        TransitionID transitionID;
        bool operator==(const TransitionItemsNotAdjacent&) const = default;
    };
    struct InvalidMarker {
        MarkerID markerID;
        bool operator==(const InvalidMarker&) const = default;
    };
    // Has no members, so two of these are always equal.
    struct InvalidTransitionDuration {
        bool operator==(const InvalidTransitionDuration&) const = default;
    };
    struct RevisionOverflow {
        bool operator==(const RevisionOverflow&) const = default;
    };
    using Case = std::variant<SourceAndTimelineDurationMismatch, InvalidLayer, InvalidAudio, DuplicateTrackID, DuplicateItemID,
                              DuplicateTransitionID, DuplicateMarkerID, IncompatibleItem, Overlap, TransitionReferencesSameItem,
                              InvalidTransitionReferences, TransitionItemsNotAdjacent, InvalidMarker, InvalidTransitionDuration,
                              RevisionOverflow>;

    // Explicit, so a case struct does not turn into an error unnoticed; throwing code names the
    // error type and wraps the case in it.
    explicit TimelineModelError(Case value) : case_(std::move(value)) {}

    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;  // for logs

    // Equal means the same case with the same values: InvalidLayer and InvalidAudio for one item
    // differ. Only the case is compared, nothing from the base class.
    friend bool operator==(const TimelineModelError& a, const TimelineModelError& b) { return a.case_ == b.case_; }

private:
    Case case_;
};

}  // namespace zentavo::editor
