#pragma once

#include "Foundation/Json/Coding.h"
#include <cstdint>
#include <optional>

#include "ZentavoMeeting/Contracts/MediaTimestamp.h"

namespace zentavo::meeting {

// A span of a recording, both ends counted as inside it. end is never before start; a range
// whose end equals its start is allowed and called empty. There is no ordering on ranges.
class MediaTimeRange {
public:
    constexpr MediaTimeRange() = default;
    // Throws MeetingContractError::invalidTimeRange when end is before start.
    MediaTimeRange(MediaTimestamp start, MediaTimestamp end);

    [[nodiscard]] constexpr MediaTimestamp start() const { return start_; }
    [[nodiscard]] constexpr MediaTimestamp end() const { return end_; }

    [[nodiscard]] constexpr std::int64_t durationMilliseconds() const { return end_.milliseconds() - start_.milliseconds(); }
    [[nodiscard]] constexpr bool isEmpty() const { return end_ == start_; }
    // Each range starts before the other ends: ranges that only touch do not overlap.
    [[nodiscard]] constexpr bool overlaps(const MediaTimeRange& other) const { return start_ < other.end_ && other.start_ < end_; }
    [[nodiscard]] constexpr bool contains(MediaTimestamp t) const { return start_ <= t && t <= end_; }
    [[nodiscard]] constexpr bool contains(const MediaTimeRange& other) const { return start_ <= other.start_ && other.end_ <= end_; }
    // Ranges that touch intersect in an empty range.
    [[nodiscard]] std::optional<MediaTimeRange> intersection(const MediaTimeRange& other) const;
    // The smallest range covering both, a gap between them included.
    [[nodiscard]] MediaTimeRange unionHull(const MediaTimeRange& other) const;

    friend constexpr bool operator==(const MediaTimeRange&, const MediaTimeRange&) = default;


    void encode(json::Encoder& encoder) const;

    static MediaTimeRange decode(const json::Decoder& decoder);

private:
    MediaTimestamp start_;
    MediaTimestamp end_;
};

}  // namespace zentavo::meeting

template <>
struct std::hash<zentavo::meeting::MediaTimeRange> {
    std::size_t operator()(const zentavo::meeting::MediaTimeRange& r) const noexcept {
        const std::hash<zentavo::meeting::MediaTimestamp> hash;
        return hash(r.start()) * 31u + hash(r.end());
    }
};
