#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The few value rules that display and application identities share.
namespace zentavo::core {

// Trimmed of whitespace and newlines at both ends, then lower-cased: the form in which
// identifiers and names are compared.
[[nodiscard]] std::string normalizedIdentifier(std::string_view text);

// Orders two names in the user's locale, ignoring letter case (accents still count): negative,
// zero or positive.
[[nodiscard]] int compareLocalizedCaseInsensitive(std::string_view left, std::string_view right);

// Rotation reduced into [0, 360): the remainder keeps the input's sign and a negative one is
// lifted by 360, so -90 gives 270; a non-finite rotation counts as 0.
[[nodiscard]] double reducedRotationDegrees(double degrees);

// Nearest whole number with halves away from zero; nothing when the value is not finite or
// the result does not fit 64 bits.
[[nodiscard]] std::optional<std::int64_t> roundedToInt64(double value);

}  // namespace zentavo::core
