/*
 * Builds, combines and serialises time ranges while keeping the end from falling before the start.
 * Intersection, hull and decoding all create their result through the checking constructor, so
 * that rule is enforced in one place.
 */
#include "ZentavoMeeting/Contracts/MediaTimeRange.h"

#include <algorithm>

#include "ZentavoMeeting/Contracts/MeetingContractError.h"

namespace zentavo::meeting {

MediaTimeRange::MediaTimeRange(MediaTimestamp start, MediaTimestamp end) : start_(start), end_(end) {
    if (end < start) throw MeetingContractError::invalidTimeRange(start.milliseconds(), end.milliseconds());
}

std::optional<MediaTimeRange> MediaTimeRange::intersection(const MediaTimeRange& other) const {
    const MediaTimestamp s = std::max(start_, other.start_);
    const MediaTimestamp e = std::min(end_, other.end_);
    // Tested first because the constructor would throw for separate ranges. 0–1000 and 1500–2000
    // give s = 1500 and e = 1000, hence nullopt; 0–1000 and 1000–2000 give the empty range
    // 1000–1000.
    if (e < s) return std::nullopt;
    return MediaTimeRange(s, e);
}

// Cannot break the order rule, since the earlier start is never after either end. 0–1000 and
// 1500–2000 give 0–2000.
MediaTimeRange MediaTimeRange::unionHull(const MediaTimeRange& other) const {
    return MediaTimeRange(std::min(start_, other.start_), std::max(end_, other.end_));
}

}  // namespace zentavo::meeting

#include "Foundation/Json/Json.h"

namespace zentavo::meeting {

void MediaTimeRange::encode(json::Encoder& encoder) const {
    encoder.encode("start", start_);
    encoder.encode("end", end_);
}

// Throws invalidTimeRange when the stored end lies before the stored start.
MediaTimeRange MediaTimeRange::decode(const json::Decoder& decoder) {
    const auto start = decoder.decode<MediaTimestamp>("start");
    const auto end = decoder.decode<MediaTimestamp>("end");
    return MediaTimeRange(start, end);
}

}  // namespace zentavo::meeting
