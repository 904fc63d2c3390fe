#pragma once

#include "Foundation/Json/Coding.h"
#include <compare>
#include <cstdint>

namespace zentavo::meeting {

// The version of the meeting data contract a persisted record was written in. Any two
// integers can be held; whether a version is acceptable is decided by whoever reads it.
struct MeetingSchemaVersion {
    std::int64_t major = 1;
    std::int64_t minor = 0;

    static constexpr MeetingSchemaVersion current() { return {1, 0}; }
    [[nodiscard]] constexpr bool isSupported() const { return major == 1; }

    friend constexpr bool operator==(const MeetingSchemaVersion&, const MeetingSchemaVersion&) = default;


    void encode(json::Encoder& encoder) const;

    static MeetingSchemaVersion decode(const json::Decoder& decoder);
    friend constexpr auto operator<=>(const MeetingSchemaVersion&, const MeetingSchemaVersion&) = default;
};

}  // namespace zentavo::meeting
