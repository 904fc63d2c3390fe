/*
 * Writes and reads a marker as a JSON object with fixed keys, leaving its values unchecked.
 */
#include "ZentavoEditor/Timeline/TimelineMarker.h"

#include "Foundation/Json/Json.h"

namespace zentavo::editor {

void TimelineMarker::encode(json::Encoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("time", time);
    encoder.encode("title", title);
    encoder.encode("color", color);
}

TimelineMarker TimelineMarker::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<MarkerID>("id");
    const auto time = decoder.decode<TimelineTime>("time");
    auto title = decoder.decode<std::string>("title");
    // Only the colour may be missing; the marker then has none. The other three fields are read as
    // required.
    return {std::move(id), time, std::move(title), decoder.decodeIfPresent<RGBAColor>("color")};
}

}  // namespace zentavo::editor
