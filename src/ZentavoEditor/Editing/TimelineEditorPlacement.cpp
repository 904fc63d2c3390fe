// Append, insert (with ripple and snapping) and move.
#include "ZentavoEditor/Editing/TimelineEditor.h"

#include "ZentavoEditor/Editing/TargetedItemRewrite.h"
#include "ZentavoEditor/Editing/TimelineEditingError.h"

#include <algorithm>
#include <unordered_set>

namespace zentavo::editor {
namespace {

using EditingError = TimelineEditingError;

// The given item at `start`: its own start is never used, only its length and the rest.
TimelineItem placedAt(const TimelineItem& item, TimelineTime start) {
    // The id is kept too, so the id the caller passed in is the one reported as affected. An item
    // of 40..70 placed at 100 becomes 100..130 with the same source range.
    return TimelineItem(item.id(), TimelineRange(start, item.range().duration()), item.sourceRange(), item.content(), item.linkGroupID());
}

// Ripple insert passes the new item's length as delta; move passes either sign, negative meaning
// earlier.
TimelineItem shifted(const TimelineItem& item, std::int64_t delta) {
    return item.replacing(std::nullopt, item.range().shifted(delta), std::nullopt, std::nullopt);
}

}  // namespace

// Every candidate goes through one filter that remembers the best so far. With time 100 and
// tolerance 5, edges at 97 and 103 are both 3 away and 97 wins, while 106 is out of reach.
TimelineTime TimelineEditor::snappedTime(TimelineTime time, const std::vector<TimelineItemID>& excluding) const {
    const TimelineSnapConfiguration& snap = snapConfiguration_;
    if (!snap.isEnabled) return time;
    std::optional<TimelineTime> best;
    // Has a meaning only once `best` is set, which is why the comparison below tests `best` first.
    std::int64_t bestDistance = 0;
    const auto consider = [&](TimelineTime candidate) {
        const std::int64_t distance = time.distance(candidate);
        // The tolerance is inclusive: a candidate exactly that far away still attracts.
        if (distance > snap.tolerance.ticks()) return;
        // On a tie the earlier candidate wins, so the choice never depends on list order.
        if (!best || distance < bestDistance || (distance == bestDistance && candidate < *best)) {
            best = candidate;
            bestDistance = distance;
        }
    };
    if (snap.snapsToTimelineStart) consider(TimelineTime::zero);
    if (snap.snapsToMarkers) {
        for (const TimelineMarker& marker : timeline_->markers()) consider(marker.time);
    }
    if (snap.snapsToItemEdges) {
        const std::unordered_set<TimelineItemID> excluded(excluding.begin(), excluding.end());
        // Locked tracks attract as well, since snapping only reads their edges.
        for (const TimelineTrack& track : timeline_->tracks()) {
            for (const TimelineItem& item : track.items()) {
                if (excluded.contains(item.id())) continue;
                consider(item.range().start());
                consider(item.range().end());
            }
        }
    }
    // With no candidate in reach the requested time comes back unchanged.
    return best.value_or(time);
}

// Shared last step of append and plain insert. It does not test whether the place is free; the
// result is left to the validation in commit.
TimelineEditOutcome TimelineEditor::insertWithoutRipple(const TimelineItem& placed, const TrackID& trackID, std::string label) {
    const std::size_t index = editableTrackIndex(trackID);
    std::vector<TimelineTrack> tracks = timeline_->tracks();
    std::vector<TimelineItem> items = tracks[index].items();
    // Goes to the back whatever its start, as commit brings the items into canonical order.
    items.push_back(placed);
    tracks[index] = tracks[index].replacingItems(std::move(items));
    return commit(std::move(tracks), std::nullopt, std::nullopt, std::move(label), {placed.id()});
}

TimelineEditOutcome TimelineEditor::append(const TimelineItem& item, const TrackID& trackID) {
    // Comes before the track is read, so an unknown or locked track throws instead of being
    // indexed.
    const std::size_t index = editableTrackIndex(trackID);
    return insertWithoutRipple(placedAt(item, timeline_->tracks()[index].end()), trackID, "Append Item");
}

// The track check must come first: the ripple loop skips locked tracks without an error, so a
// locked target would otherwise still receive the item.
TimelineEditOutcome TimelineEditor::insert(const TimelineItem& item, TimelineTime time, const TrackID& trackID, bool ripple,
                                           bool useSnapping) {
    (void)editableTrackIndex(trackID);
    // Only the start snaps; the end follows from the item's length.
    const TimelineTime start = useSnapping ? snappedTime(time, {}) : time;
    const TimelineItem placed = placedAt(item, start);
    if (!ripple) return insertWithoutRipple(placed, trackID, "Insert Item");

    // Example: inserting length 30 at 100 moves items starting at 100 and 140 to 130 and 170. An
    // item of 80..120 stays, because only the start decides.
    const std::int64_t length = placed.range().duration().ticks();
    std::vector<TimelineTrack> tracks = timeline_->tracks();
    for (TimelineTrack& track : tracks) {
        if (track.isLocked()) continue;
        bool pushed = false;
        std::vector<TimelineItem> items;
        items.reserve(track.items().size() + 1);
        for (const TimelineItem& existing : track.items()) {
            // An item starting exactly at the insertion time must move too, as the new item takes
            // its place.
            if (existing.range().start() >= start) {
                items.push_back(shifted(existing, length));
                pushed = true;
            } else {
                items.push_back(existing);
            }
        }
        if (pushed) track = track.replacingItems(std::move(items));
    }
    // The new item joins only after the loop; it starts at the insertion time itself and would
    // otherwise be pushed by its own length.
    const auto target = std::find_if(tracks.begin(), tracks.end(), [&](const TimelineTrack& t) { return t.id() == trackID; });
    if (target == tracks.end()) throw EditingError(EditingError::TrackNotFound{trackID});
    std::vector<TimelineItem> targetItems = target->items();
    targetItems.push_back(placed);
    *target = target->replacingItems(std::move(targetItems));

    // Locked tracks' later items are reported too, although they stayed where they were.
    std::vector<TimelineItemID> affected{placed.id()};
    // Runs over the pushed tracks; a pushed item only starts later than before, so the same
    // comparison still finds it.
    for (const TimelineTrack& track : tracks) {
        for (const TimelineItem& existing : track.items()) {
            if (existing.range().start() >= start) affected.push_back(existing.id());
        }
    }
    return commit(std::move(tracks), std::nullopt, std::nullopt, "Ripple Insert Item", std::move(affected));
}

TimelineEditOutcome TimelineEditor::move(const TimelineItemID& itemID, TimelineTime time, const std::optional<TrackID>& targetTrackID,
                                         bool includeLinked, bool useSnapping) {
    const auto location = timeline_->item(itemID);
    if (!location) throw EditingError(EditingError::ItemNotFound{itemID});
    const TrackID sourceTrackID = location->track->id();
    const TimelineTime oldStart = location->item->range().start();
    // Without a target the item stays on its own track. Source and target must both be editable,
    // since one loses the item and the other gains it.
    const TrackID targetID = targetTrackID.value_or(sourceTrackID);
    (void)editableTrackIndex(sourceTrackID);
    (void)editableTrackIndex(targetID);

    std::vector<TimelineItemID> movedIDs = includeLinked ? linkedItemIDs(itemID) : std::vector<TimelineItemID>{itemID};
    // The moved items' own edges must not attract, or a small drag would stick in place.
    const TimelineTime start = useSnapping ? snappedTime(time, movedIDs) : time;
    // Taken from the named item after snapping and applied to the whole group: moving an item from
    // 100 to 130 takes a linked one from 110 to 140.
    const std::int64_t delta = start.ticks() - oldStart.ticks();
    const bool changesTrack = targetID != sourceTrackID;

    // Holds the item between tracks, because the target may come before or after the source in the
    // list.
    std::optional<TimelineItem> carried;
    std::vector<TimelineTrack> tracks = timeline_->tracks();
    rewriteTargetedItems(
        tracks, [&](const TimelineItemID& id) { return std::find(movedIDs.begin(), movedIDs.end(), id) != movedIDs.end(); },
        [&](const TimelineItem& item, std::vector<TimelineItem>& items) {
            TimelineItem moved = shifted(item, delta);
            // Linked items take the other branch and stay on their own tracks, only shifted.
            if (changesTrack && item.id() == itemID) {
                carried = std::move(moved);
            } else {
                items.push_back(std::move(moved));
            }
            return true;
        });
    if (carried) {
        const auto target = std::find_if(tracks.begin(), tracks.end(), [&](const TimelineTrack& t) { return t.id() == targetID; });
        if (target == tracks.end()) throw EditingError(EditingError::TrackNotFound{targetID});
        // Read from the rewritten tracks, not from the timeline, so linked items already shifted
        // on the target track keep their new position.
        std::vector<TimelineItem> targetItems = target->items();
        targetItems.push_back(std::move(*carried));
        *target = target->replacingItems(std::move(targetItems));
    }
    // The ids are given away only here, since the rewrite above still looks them up.
    return commit(std::move(tracks), std::nullopt, std::nullopt, "Move Item", std::move(movedIDs));
}

}  // namespace zentavo::editor
