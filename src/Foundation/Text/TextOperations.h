#pragma once

#include "Foundation/Text/Unicode.h"

#include <string>
#include <string_view>

namespace zentavo {

// `text` without the scalars of `set` at either end; the bytes in between are kept as
// they are. An ill-formed UTF-8 sequence is never a member, so it is always kept.
[[nodiscard]] std::string trimming(std::string_view text, CharacterClass set = CharacterClass::whitespacesAndNewlines);
// The same, as a view into `text`: for parsers that walk a buffer they own (key files, HTTP
// headers) and keep only what they need of it.
[[nodiscard]] std::string_view trimmedView(std::string_view text, CharacterClass set = CharacterClass::whitespacesAndNewlines);

// Full case mappings that do not depend on the user's locale ("Straße" upper-cases to
// "STRASSE", "İ" lower-cases to "i" + U+0307).
[[nodiscard]] std::string lowercased(std::string_view text);
[[nodiscard]] std::string uppercased(std::string_view text);
// Only the ASCII letters A-Z lower-cased, every other byte kept: for identifiers that are
// compared that way by their format (desktop-file IDs, WM_CLASS values), never for user text.
[[nodiscard]] std::string asciiLowercased(std::string_view text);

// Unicode normalization forms C (composed) and D (decomposed).
[[nodiscard]] std::string normalizedNfc(std::string_view text);
[[nodiscard]] std::string normalizedNfd(std::string_view text);

// Equality and order of strings as the platform's string type has them: under
// canonical equivalence ("é" precomposed equals "e" + U+0301), ordered by the unicode
// scalars of the composed form. Not a linguistic order: see Collator for that.
[[nodiscard]] bool canonicallyEquivalent(std::string_view a, std::string_view b);
// -1, 0 or 1.
[[nodiscard]] int canonicalCompare(std::string_view a, std::string_view b);

}  // namespace zentavo
