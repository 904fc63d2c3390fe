#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace zentavo::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// The digest as 64 lower-case hexadecimal digits, two per byte in byte order.
[[nodiscard]] std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace zentavo::platform
