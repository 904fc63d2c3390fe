#pragma once

#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Json/Coding.h"
#include <compare>
#include <cstdint>
#include <functional>

namespace zentavo::meeting {

// A point in a recording, in whole milliseconds from its start; never negative.
class MediaTimestamp {
public:
    constexpr MediaTimestamp() = default;
    // Throws MeetingContractError::invalidTimestamp when negative.
    explicit MediaTimestamp(std::int64_t milliseconds);
    // Rounds to the nearest millisecond, halves away from zero. Every rejected input
    // (not finite, negative, too large) reports -1 milliseconds.
    static MediaTimestamp fromSeconds(double seconds);

    static constexpr MediaTimestamp zero() { return MediaTimestamp(); }

    [[nodiscard]] constexpr std::int64_t milliseconds() const { return milliseconds_; }
    [[nodiscard]] constexpr double seconds() const { return static_cast<double>(milliseconds_) / 1000.0; }

    // Saturating step: never below 0 and never above the largest 64-bit value.
    [[nodiscard]] MediaTimestamp advanced(std::int64_t by) const;
    // other minus this, in milliseconds.
    [[nodiscard]] constexpr std::int64_t distance(MediaTimestamp to) const { return to.milliseconds_ - milliseconds_; }

    friend constexpr bool operator==(MediaTimestamp, MediaTimestamp) = default;
    friend constexpr auto operator<=>(MediaTimestamp, MediaTimestamp) = default;

private:
    std::int64_t milliseconds_ = 0;
};

// A bare JSON integer; a negative one fails with invalidTimestamp.
void encodeJson(json::Encoder& encoder, MediaTimestamp value);
MediaTimestamp decodeJson(const json::Decoder& decoder, json::Tag<MediaTimestamp>);

}  // namespace zentavo::meeting

template <>
struct std::hash<zentavo::meeting::MediaTimestamp> {
    // Keyed: times are the bundle's to choose.
    std::size_t operator()(zentavo::meeting::MediaTimestamp t) const noexcept {
        return static_cast<std::size_t>(zentavo::keyedIntegerHash(static_cast<std::uint64_t>(t.milliseconds())));
    }
};
