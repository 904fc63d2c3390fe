// Duplicate, delete and ripple delete.
#include "ZentavoEditor/Editing/TimelineEditor.h"

#include "ZentavoEditor/Editing/TimelineEditingError.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace zentavo::editor {
namespace {

using EditingError = TimelineEditingError;

bool listed(const std::vector<TimelineItemID>& ids, const TimelineItemID& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The tracks without the given items, in the same order; a track that loses every item
// stays, empty. A locked track holding one of them refuses the whole removal.
std::vector<TimelineTrack> removing(const std::vector<TimelineItemID>& ids, const std::vector<TimelineTrack>& tracks) {
    // A set, because every item on every track is looked up.
    const std::unordered_set<TimelineItemID> doomed(ids.begin(), ids.end());
    std::vector<TimelineTrack> result;
    result.reserve(tracks.size());
    for (const TimelineTrack& track : tracks) {
        // Tested before the lock, so a locked track that holds none of the items is passed on
        // unchanged and does not block the removal.
        const bool holdsAny =
            std::any_of(track.items().begin(), track.items().end(), [&](const TimelineItem& item) { return doomed.contains(item.id()); });
        if (!holdsAny) {
            result.push_back(track);
            continue;
        }
        // The result is still local here, so no caller sees a partial removal.
        if (track.isLocked()) throw EditingError(EditingError::TrackLocked{track.id()});
        std::vector<TimelineItem> kept;
        std::copy_if(track.items().begin(), track.items().end(), std::back_inserter(kept),
                     [&](const TimelineItem& item) { return !doomed.contains(item.id()); });
        result.push_back(track.replacingItems(std::move(kept)));
    }
    return result;
}

}  // namespace

TimelineEditOutcome TimelineEditor::duplicate(const TimelineItemID& itemID, TimelineTime offset, bool includeLinked) {
    if (!timeline_->item(itemID)) throw EditingError(EditingError::ItemNotFound{itemID});
    const std::vector<TimelineItemID> ids = includeLinked ? linkedItemIDs(itemID) : std::vector<TimelineItemID>{itemID};

    // Copies of one group form a new group of their own: linked with each other, not with
    // the items they copy.
    std::map<LinkGroupID, LinkGroupID> copyGroups;
    std::vector<TimelineItemID> copies;
    std::vector<TimelineTrack> tracks = timeline_->tracks();
    for (TimelineTrack& track : tracks) {
        if (track.isLocked()) {
            for (const TimelineItem& item : track.items()) {
                // One listed item on a locked track refuses the whole duplicate, so a group is
                // never copied in part.
                if (listed(ids, item.id())) throw EditingError(EditingError::TrackLocked{track.id()});
            }
            continue;
        }
        // Copies go into a second list while the loop reads the track's own; growing the list
        // being read would invalidate the iteration.
        std::vector<TimelineItem> items = track.items();
        bool copied = false;
        for (const TimelineItem& item : track.items()) {
            if (!listed(ids, item.id())) continue;
            std::optional<LinkGroupID> group;
            // The first copied item of a group creates the new group and the others look it up. An
            // item without a group gives a copy without one.
            if (item.linkGroupID()) group = copyGroups.try_emplace(*item.linkGroupID()).first->second;
            // Offset 60 turns 100..150 into 160..210; the source range is untouched, so the copy
            // shows the same media.
            const TimelineRange range = item.range().shifted(offset.ticks());
            items.emplace_back(TimelineItemID(), range, item.sourceRange(), item.content(), std::move(group));
            // The new id exists only in the item just built, so it is read back from there. The
            // command reports the copies, not the originals.
            copies.push_back(items.back().id());
            copied = true;
        }
        if (copied) track = track.replacingItems(std::move(items));
    }
    return commit(std::move(tracks), std::nullopt, std::nullopt, "Duplicate Item", std::move(copies));
}

TimelineEditOutcome TimelineEditor::deleteItem(const TimelineItemID& itemID, bool includeLinked) {
    // Without this check an unknown id would remove nothing and still go on to commit.
    if (!timeline_->item(itemID)) throw EditingError(EditingError::ItemNotFound{itemID});
    std::vector<TimelineItemID> ids = includeLinked ? linkedItemIDs(itemID) : std::vector<TimelineItemID>{itemID};
    std::vector<TimelineTrack> tracks = removing(ids, timeline_->tracks());
    return commit(std::move(tracks), std::nullopt, std::nullopt, "Delete Item", std::move(ids));
}

// Example: removing linked items at 100..150 and 90..140 gives the span 90..150 and a gap of 60.
// An item starting at 150 moves to 90, while one starting at 145 stays.
TimelineEditOutcome TimelineEditor::rippleDelete(const TimelineItemID& itemID, bool includeLinked) {
    if (!timeline_->item(itemID)) throw EditingError(EditingError::ItemNotFound{itemID});
    std::vector<TimelineItemID> ids = includeLinked ? linkedItemIDs(itemID) : std::vector<TimelineItemID>{itemID};

    // The span over all tracks at once, so every track closes the same gap and keeps its
    // position relative to the others.
    std::optional<TimelineTime> earliestStart;
    // Zero is the lowest time, so the first end found replaces it or equals it.
    TimelineTime latestEnd = TimelineTime::zero;
    for (const TimelineTrack& track : timeline_->tracks()) {
        for (const TimelineItem& item : track.items()) {
            if (!listed(ids, item.id())) continue;
            if (!earliestStart || item.range().start() < *earliestStart) earliestStart = item.range().start();
            latestEnd = std::max(latestEnd, item.range().end());
        }
    }
    // Reading earliestStart needs at least one listed item in the timeline; the lookup at the top
    // ensures that for a single item, and linkedItemIDs must return at least one that exists.
    const std::int64_t gap = latestEnd.ticks() - earliestStart->ticks();

    // Comes after the span is measured, since the removed items' ranges are gone from these
    // tracks.
    std::vector<TimelineTrack> tracks = removing(ids, timeline_->tracks());
    for (TimelineTrack& track : tracks) {
        // Locked tracks stay as they are, so their later items do not follow the others.
        if (track.isLocked()) continue;
        bool pulled = false;
        std::vector<TimelineItem> items;
        items.reserve(track.items().size());
        for (const TimelineItem& item : track.items()) {
            // Compared with the end of the span, not its start: a surviving item that starts
            // inside the span keeps its place.
            if (item.range().start() >= latestEnd) {
                // Starts at or after the latest end and the gap never exceeds it, so this cannot fail.
                items.push_back(item.replacing(std::nullopt, item.range().shifted(-gap), std::nullopt, std::nullopt));
                pulled = true;
            } else {
                items.push_back(item);
            }
        }
        // A track with nothing after the span keeps its value from the removal.
        if (pulled) track = track.replacingItems(std::move(items));
    }
    // Only the removed items are reported, not those pulled left; ripple insert, in contrast, also
    // lists the items from the insertion time on.
    return commit(std::move(tracks), std::nullopt, std::nullopt, "Ripple Delete Item", std::move(ids));
}

}  // namespace zentavo::editor
