#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo {

namespace json {
class Encoder;
class Decoder;
}  // namespace json

// A 128-bit universally unique identifier. Default-constructed it is the nil identifier;
// Uuid::random() makes a version 4 identifier from the system's random source.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default;
    constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    [[nodiscard]] static Uuid random();
    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" in either letter case; anything else is nullopt.
    [[nodiscard]] static std::optional<Uuid> fromString(std::string_view text);

    // Upper-case text with hyphens, as stored documents write identifiers.
    [[nodiscard]] std::string uuidString() const;
    [[nodiscard]] std::string lowercaseString() const;
    [[nodiscard]] constexpr const Bytes& bytes() const { return bytes_; }
    [[nodiscard]] constexpr bool isNil() const { return bytes_ == Bytes{}; }

    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

    // JSON: the upper-case text; an unreadable text is dataCorrupted.
    void encode(json::Encoder& encoder) const;
    static Uuid decode(const json::Decoder& decoder);

private:
    Bytes bytes_{};
};

}  // namespace zentavo

template <>
struct std::hash<zentavo::Uuid> {
    std::size_t operator()(const zentavo::Uuid& uuid) const noexcept;
};
