#include "ZentavoMeeting/Contracts/MediaTimestamp.h"

#include <cmath>
#include <limits>

#include "ZentavoMeeting/Contracts/MeetingContractError.h"

namespace zentavo::meeting {

MediaTimestamp::MediaTimestamp(std::int64_t milliseconds) : milliseconds_(milliseconds) {
    if (milliseconds < 0) throw MeetingContractError::invalidTimestamp(milliseconds);
}

MediaTimestamp MediaTimestamp::fromSeconds(double seconds) {
    // 2^63 exactly; the product must stay below it so the rounded count fits in 64 bits.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(seconds) || seconds < 0.0) throw MeetingContractError::invalidTimestamp(-1);
    const double product = seconds * 1000.0;
    if (!(product < limit)) throw MeetingContractError::invalidTimestamp(-1);
    const double rounded = std::round(product);  // halves away from zero
    if (!(rounded < limit)) throw MeetingContractError::invalidTimestamp(-1);
    return MediaTimestamp(static_cast<std::int64_t>(rounded));
}

MediaTimestamp MediaTimestamp::advanced(std::int64_t by) const {
    std::int64_t result = 0;
    if (__builtin_add_overflow(milliseconds_, by, &result)) {
        // Overflow can only happen upwards since milliseconds_ is never negative.
        result = std::numeric_limits<std::int64_t>::max();
    }
    MediaTimestamp stepped;
    stepped.milliseconds_ = result < 0 ? 0 : result;
    return stepped;
}

}  // namespace zentavo::meeting

#include "Foundation/Json/Json.h"

namespace zentavo::meeting {

void encodeJson(json::Encoder& encoder, MediaTimestamp value) { encoder.setSigned(value.milliseconds()); }

MediaTimestamp decodeJson(const json::Decoder& decoder, json::Tag<MediaTimestamp>) {
    return MediaTimestamp(decoder.decodeValue<std::int64_t>());
}

}  // namespace zentavo::meeting
