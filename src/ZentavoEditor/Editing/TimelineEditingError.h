/*
 * Defines the refusals of the editing code as small structs in one variant, so a caller can tell
 * them apart by type and compare them by value. Throwing code builds a case with its payload and
 * wraps it in the error; message() then derives the log text from that same case.
 */
#pragma once

#include "Foundation/Error.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"
#include "ZentavoEditor/Document/TimelineTime.h"

#include <cstdint>
#include <variant>

namespace zentavo::editor {

// Why the timeline editor refused an edit or a replay, naming the offending values; no text
// for users. Errors of the model and of time arithmetic pass through as their own types.
class TimelineEditingError final : public Error {
public:
    // Carries the command's identifier, not the timelines that failed to match.
    struct StaleCommand {
        CommandID commandID;
        bool operator==(const StaleCommand&) const = default;
    };
    struct TrackNotFound {
        TrackID trackID;
        bool operator==(const TrackNotFound&) const = default;
    };
    // Raised for a targeted item on a locked track even if the edit would have left that item
    // unchanged.
    struct TrackLocked {
        TrackID trackID;
        bool operator==(const TrackLocked&) const = default;
    };
    // Signed, so a negative index from the caller is reported exactly as it was given.
    struct InvalidTrackIndex {
        std::int64_t index;
        bool operator==(const InvalidTrackIndex&) const = default;
    };
    struct ItemNotFound {
        TimelineItemID itemID;
        bool operator==(const ItemNotFound&) const = default;
    };
    struct SplitOutsideItem {
        TimelineItemID itemID;
        TimelineTime time;
        bool operator==(const SplitOutsideItem&) const = default;
    };
    struct MarkerNotFound {
        MarkerID markerID;
        bool operator==(const MarkerNotFound&) const = default;
    };
    struct TransitionNotFound {
        TransitionID transitionID;
        bool operator==(const TransitionNotFound&) const = default;
    };
    struct TrimExceedsSource {
        TimelineItemID itemID;
        bool operator==(const TrimExceedsSource&) const = default;
    };
    // Covers a command whose two timelines are equal as well as an unlink that finds no linked
    // item.
    struct NoChanges {
        bool operator==(const NoChanges&) const = default;
    };
    // Counted after duplicates are removed, so naming one item twice still ends here.
    struct LinkRequiresMultipleItems {
        bool operator==(const LinkRequiresMultipleItems&) const = default;
    };
    using Case = std::variant<StaleCommand, TrackNotFound, TrackLocked, InvalidTrackIndex, ItemNotFound, SplitOutsideItem,
                              MarkerNotFound, TransitionNotFound, TrimExceedsSource, NoChanges, LinkRequiresMultipleItems>;

    // Public, unlike a factory-based error: call sites pass the case struct directly, and it
    // converts to the variant.
    explicit TimelineEditingError(Case value) : case_(std::move(value)) {}

    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;  // for logs

    friend bool operator==(const TimelineEditingError& a, const TimelineEditingError& b) { return a.case_ == b.case_; }

private:
    Case case_;
};

}  // namespace zentavo::editor
