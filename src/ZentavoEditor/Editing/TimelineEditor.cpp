/*
 * Runs edits on an immutable, shared timeline. An edit copies the parts it changes, alters the
 * copies and passes them to commit(), which builds the next timeline, records the command, brings
 * the selection in line and only then replaces the editor's state. Refusals are thrown before that
 * point, so a failed edit leaves the current timeline in place. Undo and redo go through undo()
 * and apply(), which adopt a timeline held by the command instead of computing one.
 */
#include "ZentavoEditor/Editing/TimelineEditor.h"

#include "ZentavoEditor/Editing/TargetedItemRewrite.h"
#include "ZentavoEditor/Editing/TimelineEditingError.h"

#include <algorithm>
#include <unordered_map>

namespace zentavo::editor {
namespace {

using EditingError = TimelineEditingError;

// Gives the identifiers in track order; TimelineEditOutcome sorts them later.
std::vector<TimelineItemID> itemIDsOf(const TimelineTrack& track) {
    std::vector<TimelineItemID> ids;
    ids.reserve(track.items().size());
    for (const TimelineItem& item : track.items()) ids.push_back(item.id());
    return ids;
}

// Normalizing walks the whole timeline; an empty selection stays empty anyway.
TimelineSelection normalizedSelection(const TimelineSelection& selection, const EditorTimeline& timeline) {
    if (selection.itemIDs().empty() && selection.trackIDs().empty()) return selection;
    return selection.normalized(timeline);
}

std::vector<TimelineItemID> sortedUnique(std::vector<TimelineItemID> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Only correct on a sorted list, so pass the result of sortedUnique().
bool containsSorted(const std::vector<TimelineItemID>& sorted, const TimelineItemID& id) {
    return std::binary_search(sorted.begin(), sorted.end(), id);
}

}  // namespace

// Keeps the transitions that still join two adjoining items after an edit, in their old order, and
// silently drops the others. commit() uses it when an edit brings no transition list of its own,
// so moving or removing tracks needs no transition handling there.
std::vector<TimelineTransition> validTransitions(const std::vector<TimelineTransition>& transitions,
                                                 const std::vector<TimelineTrack>& tracks) {
    if (transitions.empty()) return {};
    // The first position of each identifier per track. The tracks have not been validated
    // yet, so an identifier may still stand on several tracks; the first track holding both
    // items decides, as a plain scan would.
    std::vector<std::unordered_map<TimelineItemID, std::size_t>> positions(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const auto& items = tracks[t].items();
        positions[t].reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) positions[t].emplace(items[i].id(), i);
    }
    std::vector<TimelineTransition> kept;
    for (const TimelineTransition& transition : transitions) {
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            const auto from = positions[t].find(transition.fromItemID());
            const auto to = positions[t].find(transition.toItemID());
            // A track that holds just one of the two items does not decide anything; the search
            // goes on with the next track.
            if (from == positions[t].end() || to == positions[t].end()) continue;
            const TimelineTrack& track = tracks[t];
            const auto& items = track.items();
            // The target has to be the direct successor: with the first item at position 2, only
            // position 3 counts.
            const std::size_t next = from->second + 1;
            // The bounds test must precede the uses of items[next]. The items must meet exactly,
            // so a gap of one tick drops the transition. For items at 0 to 5000 and 5000 to 8000
            // ticks, a duration of 3000 is kept and 3001 is dropped, as it exceeds the second
            // item.
            const bool fits = track.kind() == TimelineTrackKind::primaryVideo && next < items.size() &&
                              items[next].id() == transition.toItemID() &&
                              items[from->second].range().end() == items[next].range().start() &&
                              transition.duration() <= items[from->second].range().duration() &&
                              transition.duration() <= items[next].range().duration();
            if (fits) kept.push_back(transition);
            // Stops at the first track with both items, whether or not the transition fitted
            // there.
            break;
        }
    }
    return kept;
}

// Members are initialized in declaration order, so timeline_ has to be declared ahead of
// selection_, whose initializer reads it. Validation runs last, and if it throws, no editor comes
// into being.
TimelineEditor::TimelineEditor(EditorTimeline timeline, TimelineSelection selection, TimelineSnapConfiguration snapConfiguration)
    : timeline_(std::make_shared<const EditorTimeline>(std::move(timeline))),
      selection_(selection.normalized(*timeline_)),
      snapConfiguration_(snapConfiguration) {
    timeline_->validate();
}

void TimelineEditor::select(const TimelineSelection& selection) { selection_ = selection.normalized(*timeline_); }

// The first call is made only for its staleness check. The command's shared pointer is then
// adopted, so no timeline is copied and a later undo can match by address. The selection is
// normalized before timeline_ changes, against the timeline about to become current.
void TimelineEditor::apply(const TimelineEditCommand& command) {
    (void)command.applying(*timeline_);
    selection_ = normalizedSelection(selection_, command.after());
    timeline_ = command.sharedAfter();
}

// Mirrors apply() with the sides exchanged. The selection is only fitted to the restored timeline;
// what was selected before the edit does not come back.
void TimelineEditor::undo(const TimelineEditCommand& command) {
    (void)command.undoing(*timeline_);
    selection_ = normalizedSelection(selection_, command.before());
    timeline_ = command.sharedBefore();
}

std::optional<std::size_t> TimelineEditor::trackIndex(const TrackID& id) const {
    const auto& tracks = timeline_->tracks();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].id() == id) return i;
    }
    return std::nullopt;
}

// A missing track is reported before a locked one. The index belongs to the current timeline and
// should not be kept across a commit, which may reorder tracks.
std::size_t TimelineEditor::editableTrackIndex(const TrackID& id) const {
    const auto index = trackIndex(id);
    if (!index) throw EditingError(EditingError::TrackNotFound{id});
    if (timeline_->tracks()[*index].isLocked()) throw EditingError(EditingError::TrackLocked{id});
    return *index;
}

// An unknown or unlinked item yields just the identifier passed in, so the result is never empty
// and does not prove that the item exists. For a linked item the scan covers all tracks and finds
// the item itself along with its partners.
std::vector<TimelineItemID> TimelineEditor::linkedItemIDs(const TimelineItemID& id) const {
    const auto location = timeline_->item(id);
    if (!location || !location->item->linkGroupID()) return {id};
    const LinkGroupID& group = *location->item->linkGroupID();
    std::vector<TimelineItemID> ids;
    for (const TimelineTrack& track : timeline_->tracks()) {
        for (const TimelineItem& item : track.items()) {
            if (item.linkGroupID() == group) ids.push_back(item.id());
        }
    }
    return sortedUnique(std::move(ids));
}

// The common end of the edits here. Without a transition list, the current transitions are
// filtered against the new tracks; a given list is passed on unfiltered. The new timeline, the
// command and the selection are all built before any member changes, so an exception from those
// steps leaves the editor as it was.
TimelineEditOutcome TimelineEditor::commit(std::vector<TimelineTrack> tracks, std::optional<std::vector<TimelineTransition>> transitions,
                                           std::optional<std::vector<TimelineMarker>> markers, std::string label,
                                           std::vector<TimelineItemID> affectedItemIDs) {
    // Must come before the next line, which moves the tracks away while this filter still needs
    // them.
    std::vector<TimelineTransition> kept = transitions ? std::move(*transitions) : validTransitions(timeline_->transitions(), tracks);
    auto next = std::make_shared<const EditorTimeline>(timeline_->replacing(std::move(tracks), std::move(kept), std::move(markers), true));
    // The revisions differ, so the command cannot refuse the pair.
    TimelineEditCommand command(CommandID(), std::move(label), timeline_, next);
    TimelineSelection selection = normalizedSelection(selection_, *next);
    // The command already shares both timelines by now, so the previous one stays alive for undo
    // after this assignment.
    timeline_ = std::move(next);
    selection_ = std::move(selection);
    return TimelineEditOutcome(std::move(command), std::move(affectedItemIDs));
}

// Tracks.

TimelineEditOutcome TimelineEditor::addTrack(TimelineTrack track, std::optional<std::int64_t> index) {
    std::vector<TimelineTrack> tracks = timeline_->tracks();
    const auto count = static_cast<std::int64_t>(tracks.size());
    std::int64_t position = count;
    if (index) {
        // An index equal to the count is allowed and appends: with three tracks, 0 to 3 are valid.
        if (*index < 0 || *index > count) throw EditingError(EditingError::InvalidTrackIndex{*index});
        position = *index;
    }
    // Collected before the insert, which moves the track away.
    std::vector<TimelineItemID> affected = itemIDsOf(track);
    tracks.insert(tracks.begin() + position, std::move(track));
    return commit(std::move(tracks), std::nullopt, std::nullopt, "Add Track", std::move(affected));
}

// Transitions that no longer find both of their items on one track are dropped by commit().
TimelineEditOutcome TimelineEditor::removeTrack(const TrackID& id) {
    const auto index = trackIndex(id);
    if (!index) throw EditingError(EditingError::TrackNotFound{id});
    std::vector<TimelineTrack> tracks = timeline_->tracks();
    if (tracks[*index].isLocked()) throw EditingError(EditingError::TrackLocked{id});
    std::vector<TimelineItemID> affected = itemIDsOf(tracks[*index]);
    tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(*index));
    return commit(std::move(tracks), std::nullopt, std::nullopt, "Remove Track", std::move(affected));
}

// The destination is the track's final index, counted after it was taken out: moving index 0 of A,
// B, C to 2 gives B, C, A. The count itself is therefore out of range here, although addTrack()
// accepts it.
TimelineEditOutcome TimelineEditor::moveTrack(const TrackID& id, std::int64_t destination) {
    const auto index = trackIndex(id);
    if (!index) throw EditingError(EditingError::TrackNotFound{id});
    std::vector<TimelineTrack> tracks = timeline_->tracks();
    if (destination < 0 || destination >= static_cast<std::int64_t>(tracks.size())) throw EditingError(EditingError::InvalidTrackIndex{destination});
    TimelineTrack moved = std::move(tracks[*index]);
    tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(*index));
    // Read from the moved track, because its old slot is already erased.
    std::vector<TimelineItemID> affected = itemIDsOf(moved);
    tracks.insert(tracks.begin() + destination, std::move(moved));
    return commit(std::move(tracks), std::nullopt, std::nullopt, "Reorder Track", std::move(affected));
}

// Links.

TimelineEditOutcome TimelineEditor::link(const std::vector<TimelineItemID>& itemIDs) {
    const std::vector<TimelineItemID> ids = sortedUnique(itemIDs);
    // Tested on the list without duplicates, so the same item given twice is refused.
    if (ids.size() < 2) throw EditingError(EditingError::LinkRequiresMultipleItems{});
    for (const TimelineItemID& id : ids) {
        // The rewrite below only visits items that exist and would pass over an unknown
        // identifier, so each one is looked up first.
        if (!timeline_->item(id)) throw EditingError(EditingError::ItemNotFound{id});
    }
    // Created once, outside the rewrite, so that all members share one group.
    const LinkGroupID group;
    std::vector<TimelineTrack> tracks = timeline_->tracks();
    // Every member is rewritten into the new group, so its track counts as changed.
    rewriteTargetedItems(
        tracks, [&](const TimelineItemID& id) { return containsSorted(ids, id); },
        [&](const TimelineItem& item, std::vector<TimelineItem>& items) {
            // A member that was in another group leaves it; partners not named in this call keep
            // the old group.
            items.emplace_back(item.id(), item.range(), item.sourceRange(), item.content(), group);
            return true;
        });
    return commit(std::move(tracks), std::nullopt, std::nullopt, "Link Items", ids);
}

// Unknown identifiers are not reported; they merely clear nothing. If at least one named item was
// linked, the edit goes through and lists all the given identifiers as affected, including items
// that had no link.
TimelineEditOutcome TimelineEditor::unlink(const std::vector<TimelineItemID>& itemIDs) {
    const std::vector<TimelineItemID> ids = sortedUnique(itemIDs);
    if (ids.empty() || timeline_->tracks().empty()) throw EditingError(EditingError::NoChanges{});
    std::vector<TimelineTrack> tracks = timeline_->tracks();
    const bool cleared = rewriteTargetedItems(
        tracks, [&](const TimelineItemID& id) { return containsSorted(ids, id); },
        [](const TimelineItem& item, std::vector<TimelineItem>& items) {
            // Returning false for an item without a link keeps its track from being rebuilt on its
            // account.
            if (!item.linkGroupID()) {
                items.push_back(item);
                return false;
            }
            items.emplace_back(item.id(), item.range(), item.sourceRange(), item.content(), std::nullopt);
            return true;
        });
    // Without this test, commit() would record an edit that differs only in its revision.
    if (!cleared) throw EditingError(EditingError::NoChanges{});
    return commit(std::move(tracks), std::nullopt, std::nullopt, "Unlink Items", ids);
}

// Markers and transitions.

TimelineEditOutcome TimelineEditor::addMarker(TimelineMarker marker) {
    std::vector<TimelineMarker> markers = timeline_->markers();
    markers.push_back(std::move(marker));
    // The tracks are passed on unchanged, and no item counts as affected by a marker.
    return commit(timeline_->tracks(), std::nullopt, std::move(markers), "Add Marker", {});
}

TimelineEditOutcome TimelineEditor::removeMarker(const MarkerID& id) {
    std::vector<TimelineMarker> markers = timeline_->markers();
    // Searches the copy, so the iterator can be used directly for the erase.
    const auto found = std::find_if(markers.begin(), markers.end(), [&](const TimelineMarker& m) { return m.id == id; });
    if (found == markers.end()) throw EditingError(EditingError::MarkerNotFound{id});
    markers.erase(found);
    return commit(timeline_->tracks(), std::nullopt, std::move(markers), "Remove Marker", {});
}

TimelineEditOutcome TimelineEditor::addTransition(TimelineTransition transition) {
    // The identifiers are copied before the transition is moved into the list.
    std::vector<TimelineItemID> affected{transition.fromItemID(), transition.toItemID()};
    std::vector<TimelineTransition> transitions = timeline_->transitions();
    transitions.push_back(std::move(transition));
    // The list is handed over explicitly; with std::nullopt commit() would start from the current
    // transitions and the new one would be missing.
    return commit(timeline_->tracks(), std::move(transitions), std::nullopt, "Add Transition", std::move(affected));
}

TimelineEditOutcome TimelineEditor::removeTransition(const TransitionID& id) {
    std::vector<TimelineTransition> transitions = timeline_->transitions();
    const auto found = std::find_if(transitions.begin(), transitions.end(), [&](const TimelineTransition& t) { return t.id() == id; });
    if (found == transitions.end()) throw EditingError(EditingError::TransitionNotFound{id});
    // Has to be read before the erase, after which found no longer refers to the removed
    // transition.
    std::vector<TimelineItemID> affected{found->fromItemID(), found->toItemID()};
    transitions.erase(found);
    return commit(timeline_->tracks(), std::move(transitions), std::nullopt, "Remove Transition", std::move(affected));
}

}  // namespace zentavo::editor
