#pragma once

#include <string>
#include <string_view>

// The meeting engine's text rules, over the Foundation's Unicode functions.
namespace zentavo::meeting::detail {

// Empty after trimming white space and line breaks at both ends (U+0009 to U+000D, U+0085 and
// the separators of general category Z; `trimming` in Foundation/Text).
[[nodiscard]] bool isBlank(std::string_view text);
// Full Unicode lower-casing.
[[nodiscard]] std::string lowercased(std::string_view text);
[[nodiscard]] bool isAscii(std::string_view text);
// Unicode canonical equivalence, and the normalized form that equivalent texts share.
[[nodiscard]] bool canonicallyEquivalent(std::string_view a, std::string_view b);
[[nodiscard]] std::string canonicalForm(std::string_view text);
// A new random (version 4) UUID in its 36-character form, lower-cased.
[[nodiscard]] std::string randomLowercaseUuidText();

}  // namespace zentavo::meeting::detail
