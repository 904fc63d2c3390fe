/*
 * Writes the five snap settings to JSON and reads them back under the same keys. Neither direction
 * checks or adjusts a value, so a tolerance comes back as it was stored.
 */
#include "ZentavoEditor/Editing/TimelineSnapConfiguration.h"

#include "Foundation/Json/Json.h"

namespace zentavo::editor {

void TimelineSnapConfiguration::encode(json::Encoder& encoder) const {
    encoder.encode("isEnabled", isEnabled);
    encoder.encode("tolerance", tolerance);
    encoder.encode("snapsToItemEdges", snapsToItemEdges);
    encoder.encode("snapsToMarkers", snapsToMarkers);
    encoder.encode("snapsToTimelineStart", snapsToTimelineStart);
}

TimelineSnapConfiguration TimelineSnapConfiguration::decode(const json::Decoder& decoder) {
    const bool enabled = decoder.decode<bool>("isEnabled");
    const auto tolerance = decoder.decode<TimelineTime>("tolerance");
    const bool itemEdges = decoder.decode<bool>("snapsToItemEdges");
    const bool markers = decoder.decode<bool>("snapsToMarkers");
    const bool start = decoder.decode<bool>("snapsToTimelineStart");
    // The braces fill the members in declaration order. Four of them are bool, so reordering the
    // struct would still compile but mix up the switches.
    return {enabled, tolerance, itemEdges, markers, start};
}

}  // namespace zentavo::editor
