#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Json/Coding.h"

#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Selection/DisplayIdentity.h"
#include "ZentavoCore/Selection/Geometry.h"

namespace zentavo::core {

// One display as the saved settings remember it: enough of its appearance to recognize it
// again when it returns without a hardware identifier, and the user's allow/exclude choice.
struct PersistedDisplaySelection {
    std::string persistentIdentifier;
    std::optional<std::uint32_t> lastKnownDisplayID;
    std::string lastKnownName;
    std::int64_t lastKnownPixelWidth = 0;
    std::int64_t lastKnownPixelHeight = 0;
    double lastKnownScaleFactor = 0;
    double lastKnownRotationDegrees = 0;
    bool isAllowed = false;
    bool isConnected = false;

    // Memberwise, without any clean-up; what a decoder produces.
    PersistedDisplaySelection() = default;

    // Normalizes the identifier (a blank one becomes the "fallback:" form of number and name),
    // raises negative sizes and negative or NaN scales to 0 and reduces the rotation.
    PersistedDisplaySelection(std::string_view identifier, std::optional<std::uint32_t> displayID,
                              std::string name, std::int64_t pixelWidth, std::int64_t pixelHeight,
                              double scaleFactor, double rotationDegrees, bool allowed,
                              bool connected);

    // A snapshot of a connected display; `isConnected` is true.
    PersistedDisplaySelection(const DisplayDescriptor& display, bool allowed);

    // "fallback:<number or unknown>:<normalized name>".
    [[nodiscard]] static std::string fallbackIdentifier(std::optional<std::uint32_t> displayID,
                                                        std::string_view name);

    [[nodiscard]] const std::string& id() const { return persistentIdentifier; }
    [[nodiscard]] DisplayIdentity identity() const;
    [[nodiscard]] Size pixelSize() const;

    // JSON object with the field names as keys; an absent number is left out and reads back
    // from a missing key or null. Decoding keeps every value as stored, without clean-up.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static PersistedDisplaySelection decode(const json::Decoder& decoder);

    friend bool operator==(const PersistedDisplaySelection&,
                           const PersistedDisplaySelection&) = default;
};

}  // namespace zentavo::core

template <>
struct std::hash<zentavo::core::PersistedDisplaySelection> {
    std::size_t operator()(const zentavo::core::PersistedDisplaySelection& selection) const noexcept;
};
