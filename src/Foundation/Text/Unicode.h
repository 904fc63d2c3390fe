#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo {

// UTF-8 is the text of this code base; UTF-16 is what some interfaces count in. Invalid
// UTF-8 sequences decode as U+FFFD, so every function here accepts any bytes.
[[nodiscard]] std::u16string toUtf16(std::string_view utf8);
[[nodiscard]] std::string toUtf8(std::u16string_view utf16);
[[nodiscard]] std::string toUtf8(char32_t scalar);
[[nodiscard]] std::vector<char32_t> unicodeScalars(std::string_view utf8);
[[nodiscard]] bool isValidUtf8(std::string_view bytes);

// Counts of unicode scalars, of UTF-16 code units and of user-perceived characters
// (extended grapheme clusters: "e" + U+0301 is one character, a flag is one).
[[nodiscard]] std::size_t unicodeScalarCount(std::string_view utf8);
[[nodiscard]] std::size_t utf16Count(std::string_view utf8);
[[nodiscard]] std::size_t characterCount(std::string_view utf8);

// Sets of scalars by Unicode property, with the memberships of the platform's standard
// character sets.
enum class CharacterClass {
    whitespaces,              // general category Zs and U+0009
    newlines,                 // U+000A to U+000D, U+0085, U+2028, U+2029
    whitespacesAndNewlines,   // the union of the two
    letters,                  // categories L* and M*
    lowercaseLetters,         // Ll
    uppercaseLetters,         // Lu and Lt
    decimalDigits,            // Nd
    alphanumerics,            // L*, M* and N*
    punctuation,              // P*
    symbols,                  // S*
    controls,                 // Cc and Cf
    nonBaseCharacters,        // M*
};

[[nodiscard]] bool isMember(CharacterClass set, char32_t scalar);
[[nodiscard]] bool allScalarsAreMembers(CharacterClass set, std::string_view utf8);
[[nodiscard]] bool anyScalarIsMember(CharacterClass set, std::string_view utf8);

}  // namespace zentavo
