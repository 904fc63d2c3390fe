#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Json/Coding.h"

namespace zentavo::core {

// An application named by its bundle identifier, or by its name when it has none. Process IDs
// change on every launch; this identity does not.
struct ApplicationIdentity {
    // Normalized; absent when the application has none.
    std::optional<std::string> bundleIdentifier;
    // Trimmed, letter case kept.
    std::string nameFallback;

    // Memberwise, without any clean-up; what a decoder produces.
    ApplicationIdentity() = default;
    // Normalizes the bundle identifier (blank becomes absent) and trims the name (blank becomes
    // "Unknown Application").
    ApplicationIdentity(std::optional<std::string_view> bundle, std::string_view name);
    // As a window list or the workspace reports an application, where an application without a
    // bundle identifier reports an empty one; cleaned up as by the constructor.
    [[nodiscard]] static ApplicationIdentity reported(std::string_view bundleIdentifier, std::string_view name);

    // "bundle:<identifier as stored>" or "name:<normalized name>"; the text applications are
    // compared by everywhere.
    [[nodiscard]] std::string id() const;

    // JSON object with the field names as keys; an absent bundle identifier is left out and
    // reads back from a missing key or null. Decoding keeps both texts as stored, so an
    // identity saved by hand in upper case does not equal the normalized one.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static ApplicationIdentity decode(const json::Decoder& decoder);

    friend bool operator==(const ApplicationIdentity& left, const ApplicationIdentity& right) {
        return left.id() == right.id();
    }
};

}  // namespace zentavo::core

template <>
struct std::hash<zentavo::core::ApplicationIdentity> {
    std::size_t operator()(const zentavo::core::ApplicationIdentity& identity) const noexcept;
};
