#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Document/EditorGeometry.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"
#include "ZentavoEditor/Document/TimelineTime.h"

#include <optional>
#include <string>

namespace zentavo::editor {

// A point of interest at any time, also after the last item. Its colour is checked by the
// timeline that holds it.
struct TimelineMarker {
    MarkerID id;
    TimelineTime time = TimelineTime::zero;
    std::string title;
    std::optional<RGBAColor> color;

    friend bool operator==(const TimelineMarker&, const TimelineMarker&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static TimelineMarker decode(const json::Decoder& decoder);
};

}  // namespace zentavo::editor
