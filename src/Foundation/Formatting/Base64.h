#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo {

// Standard alphabet, "=" padding, no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Strict: the length must be a multiple of four with correct padding, and any character
// outside the alphabet (white space and line breaks included) refuses the whole text.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace zentavo
