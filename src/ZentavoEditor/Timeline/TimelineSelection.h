#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"

#include <vector>

namespace zentavo::editor {

class EditorTimeline;

// The selected items and tracks beside the timeline.
class TimelineSelection {
public:
    TimelineSelection() = default;
    // Each identifier once, in ascending order.
    TimelineSelection(std::vector<TimelineItemID> itemIDs, std::vector<TrackID> trackIDs);

    // Without the identifiers the timeline does not hold.
    [[nodiscard]] TimelineSelection normalized(const EditorTimeline& timeline) const;

    [[nodiscard]] const std::vector<TimelineItemID>& itemIDs() const { return itemIDs_; }
    [[nodiscard]] const std::vector<TrackID>& trackIDs() const { return trackIDs_; }

    friend bool operator==(const TimelineSelection&, const TimelineSelection&) = default;
    // Read as stored: neither deduplicated nor sorted.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static TimelineSelection decode(const json::Decoder& decoder);

private:
    struct AsStored {};
    TimelineSelection(std::vector<TimelineItemID> itemIDs, std::vector<TrackID> trackIDs, AsStored)
        : itemIDs_(std::move(itemIDs)), trackIDs_(std::move(trackIDs)) {}

    std::vector<TimelineItemID> itemIDs_;
    std::vector<TrackID> trackIDs_;
};

}  // namespace zentavo::editor
