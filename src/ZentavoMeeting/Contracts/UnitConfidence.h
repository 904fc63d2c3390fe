#pragma once

#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Json/Coding.h"
#include <bit>
#include <compare>
#include <cstdint>
#include <functional>

namespace zentavo::meeting {

// A confidence, score or fraction from 0 to 1, both included; never not-a-number.
class UnitConfidence {
public:
    constexpr UnitConfidence() = default;
    // Throws MeetingContractError::invalidConfidence carrying the value as given.
    explicit UnitConfidence(double value);

    [[nodiscard]] constexpr double value() const { return value_; }

    // Numeric comparison: 0 and negative zero are equal.
    friend constexpr bool operator==(UnitConfidence a, UnitConfidence b) { return a.value_ == b.value_; }
    friend constexpr std::partial_ordering operator<=>(UnitConfidence a, UnitConfidence b) { return a.value_ <=> b.value_; }

private:
    double value_ = 0.0;
};

// A bare JSON number, checked as on construction.
void encodeJson(json::Encoder& encoder, UnitConfidence value);
UnitConfidence decodeJson(const json::Decoder& decoder, json::Tag<UnitConfidence>);

}  // namespace zentavo::meeting

template <>
struct std::hash<zentavo::meeting::UnitConfidence> {
    std::size_t operator()(zentavo::meeting::UnitConfidence c) const noexcept {
        // + 0.0 turns negative zero into zero so equal values hash alike; keyed, as the value is
        // the bundle's to choose.
        return static_cast<std::size_t>(zentavo::keyedIntegerHash(std::bit_cast<std::uint64_t>(c.value() + 0.0)));
    }
};
