/*
 * Keeps lists of selected item and track identifiers and trims them to what a timeline still
 * holds. The public constructor sorts and deduplicates both lists, while decode() takes a private
 * constructor that leaves them untouched. normalized() goes through the public one, so it also
 * brings a decoded selection into order.
 */
#include "ZentavoEditor/Timeline/TimelineSelection.h"

#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Timeline/EditorTimeline.h"

#include <algorithm>
#include <unordered_set>

namespace zentavo::editor {
namespace {

template <typename ID>
std::vector<ID> sortedUnique(std::vector<ID> ids) {
    // Sorting must come first because std::unique drops only adjacent repeats: b, a, b becomes a,
    // b, b and then a, b.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace

TimelineSelection::TimelineSelection(std::vector<TimelineItemID> itemIDs, std::vector<TrackID> trackIDs)
    : itemIDs_(sortedUnique(std::move(itemIDs))), trackIDs_(sortedUnique(std::move(trackIDs))) {}

TimelineSelection TimelineSelection::normalized(const EditorTimeline& timeline) const {
    // The identifiers are gathered from all tracks once, so each selected one costs a hash lookup,
    // not a walk over the timeline.
    std::unordered_set<TimelineItemID> items;
    std::unordered_set<TrackID> tracks;
    for (const TimelineTrack& track : timeline.tracks()) {
        tracks.insert(track.id());
        for (const TimelineItem& item : track.items()) items.insert(item.id());
    }
    std::vector<TimelineItemID> keptItems;
    std::copy_if(itemIDs_.begin(), itemIDs_.end(), std::back_inserter(keptItems), [&](const auto& id) { return items.contains(id); });
    std::vector<TrackID> keptTracks;
    std::copy_if(trackIDs_.begin(), trackIDs_.end(), std::back_inserter(keptTracks), [&](const auto& id) { return tracks.contains(id); });
    return TimelineSelection(std::move(keptItems), std::move(keptTracks));
}

void TimelineSelection::encode(json::Encoder& encoder) const {
    encoder.encode("itemIDs", itemIDs_);
    encoder.encode("trackIDs", trackIDs_);
}

TimelineSelection TimelineSelection::decode(const json::Decoder& decoder) {
    auto items = decoder.decode<std::vector<TimelineItemID>>("itemIDs");
    auto tracks = decoder.decode<std::vector<TrackID>>("trackIDs");
    // The tag selects the private constructor, so order and repeats survive a read followed by a
    // write. Equality compares the lists as they stand, so such a selection can differ from a
    // sorted one with the same members.
    return TimelineSelection(std::move(items), std::move(tracks), AsStored{});
}

}  // namespace zentavo::editor
