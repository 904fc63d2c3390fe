// Split and trim: both keep each surviving instant on the same instant of its source media.
#include "ZentavoEditor/Editing/TimelineEditor.h"

#include "ZentavoEditor/Document/TimelineTimeError.h"
#include "ZentavoEditor/Editing/TargetedItemRewrite.h"
#include "ZentavoEditor/Editing/TimelineEditingError.h"

#include <algorithm>
#include <map>

namespace zentavo::editor {
namespace {

using EditingError = TimelineEditingError;

bool isTargeted(const std::vector<TimelineItemID>& targeted, const TimelineItemID& id) {
    return std::find(targeted.begin(), targeted.end(), id) != targeted.end();
}

// Signed overflow is undefined in C++, so ticks are added through the builtin, which reports a
// wrap before the result is used.
std::int64_t checkedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) throw TimelineTimeError::overflow();
    return sum;
}

// Needed for lengths: moving a start edge earlier passes a negative delta, and subtracting that
// makes the length grow.
std::int64_t checkedDifference(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) throw TimelineTimeError::overflow();
    return difference;
}

// The item with one edge moved by `delta` ticks. A start edge with a source range may only
// move later: how much media lies before the source start is unknown here, so lengthening an
// item at its start is refused rather than guessed.
TimelineItem trimming(const TimelineItem& item, TimelineTrimEdge edge, std::int64_t delta) {
    // Example for the steps below: an item at 100 with length 50 ends at 150.
    const std::int64_t start = item.range().start().ticks();
    const std::int64_t length = item.range().duration().ticks();
    std::int64_t newStart = start;
    std::int64_t newLength = 0;
    if (edge == TimelineTrimEdge::end) {
        // Only the length changes: delta -20 turns 100..150 into 100..130.
        newLength = checkedSum(length, delta);
    } else {
        // Start and length change by opposite amounts, which holds the end in place: delta 20
        // gives start 120 and length 30, still ending at 150.
        newStart = checkedSum(start, delta);
        newLength = checkedDifference(length, delta);
    }
    if (newStart < 0) throw TimelineTimeError::negativeTime(newStart);
    // Dragging an edge past the opposite one is reported as a negative time, landing exactly on it
    // as a non-positive duration: with length 50, an end delta of -60 gives -10 and one of -50
    // gives 0.
    if (newLength < 0) throw TimelineTimeError::negativeTime(newLength);
    if (newLength == 0) throw TimelineTimeError::nonPositiveDuration();
    (void)checkedSum(newStart, newLength);

    // An item without a source range keeps none. It skips the source check below, so it can also
    // be lengthened at its start.
    std::optional<TimelineRange> source;
    if (const auto& old = item.sourceRange()) {
        const std::int64_t sourceStart = old->start().ticks();
        if (edge == TimelineTrimEdge::end) {
            // The first source instant stays and the source length follows the item: a source at
            // 10 with length 50 becomes 10 with length 30 for delta -20.
            source = TimelineRange(old->start(), TimelineTime(newLength));
        } else {
            (void)checkedSum(sourceStart, std::max<std::int64_t>(delta, 0));
            if (delta < 0) throw EditingError(EditingError::TrimExceedsSource{item.id()});
            // Source and timeline start move by the same delta. With item start 100 and source
            // start 10, timeline instant 120 shows source 30 before the trim, and after delta 20
            // the item starts at 120 with source 30.
            source = TimelineRange(TimelineTime(sourceStart + delta), TimelineTime(newLength));
        }
    }
    return TimelineItem(item.id(), TimelineRange(TimelineTime(newStart), TimelineTime(newLength)), source, item.content(),
                        item.linkGroupID());
}

}  // namespace

TimelineEditOutcome TimelineEditor::split(const TimelineItemID& itemID, TimelineTime time, bool includeLinked) {
    if (!timeline_->item(itemID)) throw EditingError(EditingError::ItemNotFound{itemID});
    const std::vector<TimelineItemID> targeted = includeLinked ? linkedItemIDs(itemID) : std::vector<TimelineItemID>{itemID};

    // Right parts cut from one group share one new group, so the cut-off halves stay linked
    // with each other and not with the halves they were cut from.
    std::map<LinkGroupID, LinkGroupID> rightGroups;
    std::vector<TimelineItemID> affected;
    // All changes go into this copy, so a throw on a later track leaves the editor's timeline as
    // it was.
    std::vector<TimelineTrack> tracks = timeline_->tracks();
    for (TimelineTrack& track : tracks) {
        if (track.isLocked()) {
            // A locked track refuses the split only if a targeted item on it contains the time;
            // linked items elsewhere on the track do not matter.
            for (const TimelineItem& item : track.items()) {
                if (isTargeted(targeted, item.id()) && item.range().contains(time)) throw EditingError(EditingError::TrackLocked{track.id()});
            }
            continue;
        }
        bool changed = false;
        std::vector<TimelineItem> items;
        items.reserve(track.items().size() + 1);
        for (const TimelineItem& item : track.items()) {
            const TimelineTime start = item.range().start();
            const TimelineTime end = item.range().end();
            // Both comparisons include the edges, because a cut exactly at a start or end would
            // leave a part of zero length. Linked items that do not reach the time pass through
            // whole.
            if (!isTargeted(targeted, item.id()) || time <= start || time >= end) {
                items.push_back(item);
                continue;
            }
            // Cutting 100..150 at 120 gives lengths 20 and 30. With a source start of 10, the left
            // part shows source from 10 and the right part from 30, exactly where the left one
            // stops.
            const TimelineTime leftLength = time.subtracting(start);
            const TimelineTime rightLength = end.subtracting(time);
            std::optional<TimelineRange> leftSource;
            std::optional<TimelineRange> rightSource;
            if (const auto& source = item.sourceRange()) {
                leftSource = TimelineRange(source->start(), leftLength);
                rightSource = TimelineRange(source->start().adding(leftLength), rightLength);
            }
            std::optional<LinkGroupID> rightGroup;
            // try_emplace makes a new group only the first time an old group is met; later items
            // of that group, also on other tracks, get the same one back.
            if (const auto& group = item.linkGroupID()) rightGroup = rightGroups.try_emplace(*group).first->second;
            // The left part keeps the id and link group, so whatever refers to the item now means
            // its left part; the right part gets a new id.
            TimelineItem left(item.id(), TimelineRange(start, leftLength), leftSource, item.content(), item.linkGroupID());
            TimelineItem right(TimelineItemID(), TimelineRange(time, rightLength), rightSource, item.content(), rightGroup);
            // The ids are read before both parts are moved into the list.
            affected.push_back(left.id());
            affected.push_back(right.id());
            items.push_back(std::move(left));
            items.push_back(std::move(right));
            changed = true;
        }
        if (changed) track = track.replacingItems(std::move(items));
    }
    // After every track, so a locked track is reported rather than "nothing to split".
    if (affected.empty()) throw EditingError(EditingError::SplitOutsideItem{itemID, time});
    return commit(std::move(tracks), std::nullopt, std::nullopt, "Split Item", std::move(affected));
}

// The time becomes a distance from the named item's edge, and every targeted item is trimmed by
// that distance, not to that time. If linked items end at 150 and 160, trimming the first to 130
// gives 130 and 140.
TimelineEditOutcome TimelineEditor::trim(const TimelineItemID& itemID, TimelineTrimEdge edge, TimelineTime time, bool includeLinked) {
    const auto location = timeline_->item(itemID);
    if (!location) throw EditingError(EditingError::ItemNotFound{itemID});
    std::vector<TimelineItemID> targeted = includeLinked ? linkedItemIDs(itemID) : std::vector<TimelineItemID>{itemID};
    const TimelineRange& range = location->item->range();
    // Both times are non-negative, so the difference fits.
    const std::int64_t delta = time.ticks() - (edge == TimelineTrimEdge::end ? range.end() : range.start()).ticks();

    std::vector<TimelineTrack> tracks = timeline_->tracks();
    // If one linked item cannot take the delta, trimming throws before the commit, so the group is
    // trimmed as a whole or not at all.
    rewriteTargetedItems(
        tracks, [&](const TimelineItemID& id) { return isTargeted(targeted, id); },
        [&](const TimelineItem& item, std::vector<TimelineItem>& items) {
            items.push_back(trimming(item, edge, delta));
            return true;
        });
    return commit(std::move(tracks), std::nullopt, std::nullopt, "Trim Item", std::move(targeted));
}

}  // namespace zentavo::editor
