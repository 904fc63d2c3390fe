#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Timeline/TimelineMarker.h"
#include "ZentavoEditor/Timeline/TimelineTrack.h"
#include "ZentavoEditor/Timeline/TimelineTransition.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zentavo::editor {

// Where an item lives; the pointers refer into the timeline that answered.
struct TimelineItemLocation {
    const TimelineTrack* track;
    const TimelineItem* item;
};

// The edit of a Studio project: tracks in the caller's order (the renderer stacks them by
// position), transitions sorted by identifier, markers by time then identifier. Built only
// valid; the revision counts committed edits and takes part in equality.
class EditorTimeline {
public:
    // Sorts transitions and markers, then validate().
    EditorTimeline(std::uint64_t revision, std::vector<TimelineTrack> tracks, std::vector<TimelineTransition> transitions,
                   std::vector<TimelineMarker> markers);

    // Revision 0, nothing in it.
    [[nodiscard]] static EditorTimeline empty();

    // Throws TimelineModelError: per track its identifier, its own checks, then item
    // identifiers unique across tracks; per transition its identifier and placement (both
    // items on one primary video track, directly after one another and touching, neither
    // shorter than the transition); per marker its identifier and colour.
    void validate() const;

    // Each given list replaces the current one; the revision rises by one when asked
    // (revisionOverflow at the largest value, before anything else is looked at).
    [[nodiscard]] EditorTimeline replacing(std::optional<std::vector<TimelineTrack>> tracks,
                                           std::optional<std::vector<TimelineTransition>> transitions,
                                           std::optional<std::vector<TimelineMarker>> markers, bool incrementRevision) const;

    [[nodiscard]] std::uint64_t revision() const { return revision_; }
    [[nodiscard]] const std::vector<TimelineTrack>& tracks() const { return tracks_; }
    [[nodiscard]] const std::vector<TimelineTransition>& transitions() const { return transitions_; }
    [[nodiscard]] const std::vector<TimelineMarker>& markers() const { return markers_; }

    // Track by track, each track's items in canonical order.
    [[nodiscard]] std::vector<TimelineItem> allItems() const;
    // The first track, in track order, holding an item with this identifier.
    [[nodiscard]] std::optional<TimelineItemLocation> item(const TimelineItemID& id) const;
    // The latest track end; markers and transitions do not count.
    [[nodiscard]] TimelineTime duration() const;

    friend bool operator==(const EditorTimeline&, const EditorTimeline&) = default;
    // Every key is optional when read: revision 0 and empty lists.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static EditorTimeline decode(const json::Decoder& decoder);

private:
    struct ItemPosition {
        std::size_t track;
        std::size_t item;
    };
    using ItemPositions = std::unordered_map<TimelineItemID, ItemPosition>;
    void validatePlacement(const TimelineTransition& transition, const ItemPositions& positions) const;

    std::uint64_t revision_;
    std::vector<TimelineTrack> tracks_;
    std::vector<TimelineTransition> transitions_;
    std::vector<TimelineMarker> markers_;
};

}  // namespace zentavo::editor
