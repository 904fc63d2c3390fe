#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Document/TimelineTime.h"

namespace zentavo::editor {

// Which times attract an inserted or moved item's start, and from how far. Stored as given;
// every key is required when read.
struct TimelineSnapConfiguration {
    bool isEnabled;
    // A candidate exactly this far away still attracts.
    TimelineTime tolerance;
    bool snapsToItemEdges;
    bool snapsToMarkers;
    bool snapsToTimelineStart;

    friend bool operator==(const TimelineSnapConfiguration&, const TimelineSnapConfiguration&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static TimelineSnapConfiguration decode(const json::Decoder& decoder);
};

}  // namespace zentavo::editor
