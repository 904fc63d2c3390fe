/*
 * Enforces the 0 to 1 range of UnitConfidence in its constructor, and sends JSON decoding through
 * that constructor so stored numbers meet the same check.
 */
#include "ZentavoMeeting/Contracts/UnitConfidence.h"

#include <cmath>

#include "ZentavoMeeting/Contracts/MeetingContractError.h"

namespace zentavo::meeting {

UnitConfidence::UnitConfidence(double value) : value_(value) {
    // The isfinite test catches not-a-number, for which both range comparisons are false.
    if (!std::isfinite(value) || value < 0.0 || value > 1.0) throw MeetingContractError::invalidConfidence(value);
}

}  // namespace zentavo::meeting

#include "Foundation/Json/Json.h"

namespace zentavo::meeting {

void encodeJson(json::Encoder& encoder, UnitConfidence value) { encoder.setDouble(value.value()); }

UnitConfidence decodeJson(const json::Decoder& decoder, json::Tag<UnitConfidence>) {
    return UnitConfidence(decoder.decodeValue<double>());
}

}  // namespace zentavo::meeting
