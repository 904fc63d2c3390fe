/*
 * Enforces the lower limit on picture sizes and serialises them. Both direct creation and decoding
 * pass through the checking constructor.
 */
#include "ZentavoMeeting/Contracts/MediaDimensions.h"

#include "ZentavoMeeting/Contracts/MeetingContractError.h"

namespace zentavo::meeting {

// Sides of 0 or below throw, so 1 by 1 is the smallest size; no upper limit is set. The error
// carries both sides, even if only one is wrong.
MediaDimensions::MediaDimensions(std::int64_t width, std::int64_t height) : width_(width), height_(height) {
    if (width < 1 || height < 1) throw MeetingContractError::invalidDimensions(width, height);
}

}  // namespace zentavo::meeting

#include "Foundation/Json/Json.h"

namespace zentavo::meeting {

void MediaDimensions::encode(json::Encoder& encoder) const {
    encoder.encode("width", width_);
    encoder.encode("height", height_);
}

MediaDimensions MediaDimensions::decode(const json::Decoder& decoder) {
    const auto width = decoder.decode<std::int64_t>("width");
    const auto height = decoder.decode<std::int64_t>("height");
    return MediaDimensions(width, height);
}

}  // namespace zentavo::meeting
