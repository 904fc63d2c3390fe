/*
 * Builds, checks, edits and stores the timeline value of a project. The constructor is the one
 * gate: empty(), replacing() and decode() all end in it, and it sorts, then validates, and throws
 * TimelineModelError instead of yielding a timeline that breaks a rule. Edits leave the current
 * timeline alone and produce another through replacing(). Validation first indexes the items of
 * the tracks, then checks transitions against that index.
 */
#include "ZentavoEditor/Timeline/EditorTimeline.h"

#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Timeline/TimelineModelError.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace zentavo::editor {
namespace {

using ModelError = TimelineModelError;

// Equality compares the lists element by element, so a fixed order makes the same transitions and
// markers equal however the caller listed them. Tracks are left out because their position carries
// meaning.
void sortCanonically(std::vector<TimelineTransition>& transitions, std::vector<TimelineMarker>& markers) {
    std::stable_sort(transitions.begin(), transitions.end(),
                     [](const TimelineTransition& a, const TimelineTransition& b) { return a.id() < b.id(); });
    std::stable_sort(markers.begin(), markers.end(), [](const TimelineMarker& a, const TimelineMarker& b) {
        // The identifier breaks ties in time: markers (5, b), (2, c), (5, a) end up as (2, c), (5,
        // a), (5, b).
        if (a.time != b.time) return a.time < b.time;
        return a.id < b.id;
    });
}

}  // namespace

EditorTimeline::EditorTimeline(std::uint64_t revision, std::vector<TimelineTrack> tracks,
                               std::vector<TimelineTransition> transitions, std::vector<TimelineMarker> markers)
    : revision_(revision), tracks_(std::move(tracks)), transitions_(std::move(transitions)), markers_(std::move(markers)) {
    // Works on the members, since the parameters have already been moved from.
    sortCanonically(transitions_, markers_);
    validate();
}

EditorTimeline EditorTimeline::empty() { return EditorTimeline(0, {}, {}, {}); }

void EditorTimeline::validate() const {
    std::unordered_set<TrackID> trackIDs;
    // Where each item sits, so placing a transition is a lookup rather than a scan of every
    // track; it answers what item(id:) answers, since identifiers are unique once this loop passed.
    ItemPositions positions;
    // All tracks must be indexed before the first transition is checked, as a transition may name
    // an item of any of them.
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
        const TimelineTrack& track = tracks_[t];
        if (!trackIDs.insert(track.id()).second) throw ModelError(ModelError::DuplicateTrackID{track.id()});
        track.validate();
        for (std::size_t i = 0; i < track.items().size(); ++i) {
            const TimelineItem& item = track.items()[i];
            // emplace keeps the earlier entry and reports false when the identifier is taken,
            // whether by this track or a previous one.
            if (!positions.emplace(item.id(), ItemPosition{t, i}).second) throw ModelError(ModelError::DuplicateItemID{item.id()});
        }
    }
    std::unordered_set<TransitionID> transitionIDs;
    for (const TimelineTransition& transition : transitions_) {
        if (!transitionIDs.insert(transition.id()).second) throw ModelError(ModelError::DuplicateTransitionID{transition.id()});
        validatePlacement(transition, positions);
    }
    std::unordered_set<MarkerID> markerIDs;
    for (const TimelineMarker& marker : markers_) {
        if (!markerIDs.insert(marker.id).second) throw ModelError(ModelError::DuplicateMarkerID{marker.id});
        if (marker.color && !marker.color->isValid()) throw ModelError(ModelError::InvalidMarker{marker.id});
    }
}

// Expects positions to be built from the current tracks_, because its indices are used without
// bounds checks. The order of the checks decides which error is thrown: references, then
// adjacency, then duration.
void EditorTimeline::validatePlacement(const TimelineTransition& transition, const ItemPositions& positions) const {
    const auto from = positions.find(transition.fromItemID());
    if (from == positions.end()) throw ModelError(ModelError::InvalidTransitionReferences{transition.id()});
    const auto to = positions.find(transition.toItemID());
    if (to == positions.end()) throw ModelError(ModelError::InvalidTransitionReferences{transition.id()});
    if (tracks_[from->second.track].id() != tracks_[to->second.track].id()) throw ModelError(ModelError::InvalidTransitionReferences{transition.id()});
    const TimelineTrack& track = tracks_[from->second.track];
    if (track.kind() != TimelineTrackKind::primaryVideo) throw ModelError(ModelError::InvalidTransitionReferences{transition.id()});

    const auto& items = track.items();
    // The direction matters: toItem must come right after fromItem. With three items and fromItem
    // at index 2, next is 3, and the size test stops items[3] from being read.
    const std::size_t next = from->second.item + 1;
    if (next == items.size() || items[next].id() != transition.toItemID()) throw ModelError(ModelError::TransitionItemsNotAdjacent{transition.id()});
    const TimelineItem& fromItem = items[from->second.item];
    const TimelineItem& toItem = items[next];
    // Neighbours in the list may still have a gap between them: ranges 0 to 10 and 12 to 16 are
    // refused, 0 to 10 and 10 to 14 pass.
    if (fromItem.range().end() != toItem.range().start()) throw ModelError(ModelError::TransitionItemsNotAdjacent{transition.id()});
    // Equal length is allowed: between items lasting 10 and 4, a transition of 4 passes and one of
    // 5 throws.
    if (transition.duration() > fromItem.range().duration() || transition.duration() > toItem.range().duration()) {
        throw ModelError(ModelError::InvalidTransitionDuration{});
    }
}

EditorTimeline EditorTimeline::replacing(std::optional<std::vector<TimelineTrack>> tracks,
                                         std::optional<std::vector<TimelineTransition>> transitions,
                                         std::optional<std::vector<TimelineMarker>> markers, bool incrementRevision) const {
    std::uint64_t revision = revision_;
    if (incrementRevision) {
        if (revision == std::numeric_limits<std::uint64_t>::max()) throw ModelError(ModelError::RevisionOverflow{});
        ++revision;
    }
    // An absent list is copied from this timeline, while an empty one clears it. The combination
    // is validated as a whole, so removing an item that a kept transition names throws; pass the
    // new tracks and transitions together.
    return EditorTimeline(revision, tracks ? std::move(*tracks) : tracks_, transitions ? std::move(*transitions) : transitions_,
                          markers ? std::move(*markers) : markers_);
}

std::vector<TimelineItem> EditorTimeline::allItems() const {
    std::vector<TimelineItem> items;
    for (const TimelineTrack& track : tracks_) items.insert(items.end(), track.items().begin(), track.items().end());
    return items;
}

// Both loops bind by reference because the addresses are returned; they hold only while this
// timeline lives and its tracks are not replaced.
std::optional<TimelineItemLocation> EditorTimeline::item(const TimelineItemID& id) const {
    for (const TimelineTrack& track : tracks_) {
        for (const TimelineItem& candidate : track.items()) {
            if (candidate.id() == id) return TimelineItemLocation{&track, &candidate};
        }
    }
    return std::nullopt;
}

TimelineTime EditorTimeline::duration() const {
    // Starting from zero gives an empty timeline a duration of zero; track ends of 8, 12 and 5
    // give 12.
    TimelineTime latest = TimelineTime::zero;
    for (const TimelineTrack& track : tracks_) latest = std::max(latest, track.end());
    return latest;
}

// The keys must stay the same as in decode(), which would take a renamed one for absent and fall
// back to its default.
void EditorTimeline::encode(json::Encoder& encoder) const {
    encoder.encode("revision", revision_);
    encoder.encode("tracks", tracks_);
    encoder.encode("transitions", transitions_);
    encoder.encode("markers", markers_);
}

EditorTimeline EditorTimeline::decode(const json::Decoder& decoder) {
    const auto revision = decoder.decodeIfPresent<std::uint64_t>("revision");
    auto tracks = decoder.decodeIfPresent<std::vector<TimelineTrack>>("tracks");
    auto transitions = decoder.decodeIfPresent<std::vector<TimelineTransition>>("transitions");
    auto markers = decoder.decodeIfPresent<std::vector<TimelineMarker>>("markers");
    // Stored data passes the same sorting and checks as an edit, so transitions without any tracks
    // are refused: their items cannot be found.
    return EditorTimeline(revision.value_or(0), tracks ? std::move(*tracks) : std::vector<TimelineTrack>{},
                          transitions ? std::move(*transitions) : std::vector<TimelineTransition>{},
                          markers ? std::move(*markers) : std::vector<TimelineMarker>{});
}

}  // namespace zentavo::editor
