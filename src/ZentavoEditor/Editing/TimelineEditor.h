#pragma once

#include "ZentavoEditor/Editing/TimelineEditCommand.h"
#include "ZentavoEditor/Editing/TimelineSnapConfiguration.h"
#include "ZentavoEditor/Editing/TimelineTrimEdge.h"
#include "ZentavoEditor/Timeline/EditorTimeline.h"
#include "ZentavoEditor/Timeline/TimelineSelection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::editor {

// The one place where a Studio timeline changes. Every edit builds a complete new timeline,
// commits it (revision + 1, transitions that no longer fit dropped, canonical order, full
// validation) and returns the command with the timeline before and after; the caller keeps
// those commands as its history. A failing edit throws TimelineEditingError,
// TimelineModelError or TimelineTimeError and leaves the editor exactly as it was.
//
// A plain value without locks; copies are independent editors.
class TimelineEditor {
public:
    // Throws the timeline's TimelineModelError; the selection keeps only what the timeline holds.
    TimelineEditor(EditorTimeline timeline, TimelineSelection selection, TimelineSnapConfiguration snapConfiguration);

    [[nodiscard]] const EditorTimeline& timeline() const { return *timeline_; }
    [[nodiscard]] const TimelineSelection& selection() const { return selection_; }
    // Stored as given; never changed by edits or replay, and undo does not restore it.
    [[nodiscard]] const TimelineSnapConfiguration& snapConfiguration() const { return snapConfiguration_; }
    void setSnapConfiguration(const TimelineSnapConfiguration& configuration) { snapConfiguration_ = configuration; }

    // Stores the selection without what the timeline lacks; no command.
    void select(const TimelineSelection& selection);
    // Redo: the timeline must equal the command's `before`, else StaleCommand.
    void apply(const TimelineEditCommand& command);
    // The timeline must equal the command's `after`, else StaleCommand.
    void undo(const TimelineEditCommand& command);

    // Tracks. The index of addTrack defaults to the end; 0 ≤ index ≤ count. moveTrack's
    // destination is a position in the final list, 0 ≤ destination < count; it ignores locks.
    TimelineEditOutcome addTrack(TimelineTrack track, std::optional<std::int64_t> index = std::nullopt);
    TimelineEditOutcome removeTrack(const TrackID& id);
    TimelineEditOutcome moveTrack(const TrackID& id, std::int64_t destination);

    // Placement. Only an item's duration, source range, content and link group are taken from
    // the given item; its start comes from the track end or the (snapped) requested time.
    // A ripple insert pushes everything starting at or after the insertion time right by the
    // item's duration on every unlocked track; markers stay.
    TimelineEditOutcome append(const TimelineItem& item, const TrackID& trackID);
    TimelineEditOutcome insert(const TimelineItem& item, TimelineTime time, const TrackID& trackID, bool ripple, bool useSnapping);
    // Moves the item (and with includeLinked its link group, by the same delta) so the item
    // starts at `time`; only the item itself may change track.
    TimelineEditOutcome move(const TimelineItemID& itemID, TimelineTime time, const std::optional<TrackID>& targetTrackID,
                             bool includeLinked, bool useSnapping);
    // The nearest snapping candidate within tolerance (the earlier one on a tie), or the time.
    [[nodiscard]] TimelineTime snappedTime(TimelineTime time, const std::vector<TimelineItemID>& excluding) const;

    // Split and trim keep every surviving instant showing the same instant of its source.
    TimelineEditOutcome split(const TimelineItemID& itemID, TimelineTime time, bool includeLinked);
    TimelineEditOutcome trim(const TimelineItemID& itemID, TimelineTrimEdge edge, TimelineTime time, bool includeLinked);

    // Copies go `offset` later on the copied item's own track, in a new link group per group.
    TimelineEditOutcome duplicate(const TimelineItemID& itemID, TimelineTime offset, bool includeLinked);
    // Leaves a gap.
    TimelineEditOutcome deleteItem(const TimelineItemID& itemID, bool includeLinked);
    // Closes the gap: every unlocked track's items from the removed span's end on move left by it.
    TimelineEditOutcome rippleDelete(const TimelineItemID& itemID, bool includeLinked);

    TimelineEditOutcome link(const std::vector<TimelineItemID>& itemIDs);
    TimelineEditOutcome unlink(const std::vector<TimelineItemID>& itemIDs);

    TimelineEditOutcome addMarker(TimelineMarker marker);
    TimelineEditOutcome removeMarker(const MarkerID& id);
    // Unlike every other edit, the transition edits never drop a misplaced transition: the
    // timeline's validation refuses it.
    TimelineEditOutcome addTransition(TimelineTransition transition);
    TimelineEditOutcome removeTransition(const TransitionID& id);

private:
    [[nodiscard]] std::optional<std::size_t> trackIndex(const TrackID& id) const;
    // Throws TrackNotFound or TrackLocked.
    [[nodiscard]] std::size_t editableTrackIndex(const TrackID& id) const;
    [[nodiscard]] std::vector<TimelineItemID> linkedItemIDs(const TimelineItemID& id) const;
    TimelineEditOutcome insertWithoutRipple(const TimelineItem& placed, const TrackID& trackID, std::string label);
    TimelineEditOutcome commit(std::vector<TimelineTrack> tracks, std::optional<std::vector<TimelineTransition>> transitions,
                               std::optional<std::vector<TimelineMarker>> markers, std::string label,
                               std::vector<TimelineItemID> affectedItemIDs);

    // Immutable and shared with the commands, so a copy of the editor stays independent.
    std::shared_ptr<const EditorTimeline> timeline_;
    TimelineSelection selection_;
    TimelineSnapConfiguration snapConfiguration_;
};

// The transitions that still join two touching neighbours of one primary video track, no
// longer than either; the others are left out, in order.
[[nodiscard]] std::vector<TimelineTransition> validTransitions(const std::vector<TimelineTransition>& transitions,
                                                               const std::vector<TimelineTrack>& tracks);

}  // namespace zentavo::editor
