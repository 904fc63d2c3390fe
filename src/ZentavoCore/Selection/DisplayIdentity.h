#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Json/Coding.h"

namespace zentavo::core {

// A display named by its persistent identifier, with the system number it had when the
// identity was taken. Numbers change across reconnections; the identifier is what is trusted.
struct DisplayIdentity {
    std::string persistentIdentifier;
    std::optional<std::uint32_t> lastKnownDisplayID;

    DisplayIdentity() = default;
    // Normalizes the identifier; an empty one stays empty.
    DisplayIdentity(std::string_view identifier, std::optional<std::uint32_t> displayID);

    [[nodiscard]] const std::string& id() const { return persistentIdentifier; }
    [[nodiscard]] bool hasStableHardwareIdentifier() const;

    // True for a non-empty identifier (after normalizing) that is none of the generated
    // "cgdisplay:", "fallback:" or "disconnected:" forms: only such identifiers may recognize
    // a display again after its number changed.
    [[nodiscard]] static bool isStableHardwareIdentifier(std::string_view identifier);

    // JSON object with the field names as keys; an absent number is left out and reads back
    // from a missing key or null. Decoding keeps every value as stored, without clean-up.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static DisplayIdentity decode(const json::Decoder& decoder);

    friend bool operator==(const DisplayIdentity&, const DisplayIdentity&) = default;
};

}  // namespace zentavo::core

template <>
struct std::hash<zentavo::core::DisplayIdentity> {
    std::size_t operator()(const zentavo::core::DisplayIdentity& identity) const noexcept;
};
