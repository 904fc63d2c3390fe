#pragma once

#include <string_view>

namespace zentavo {

// Whether `text` contains `query` when letter case is ignored (full case folding, so "STRASSE"
// is found in "Straße") and canonically equivalent spellings count as the same; accents still
// count. An empty query is contained in every text. For search fields a person types into.
[[nodiscard]] bool localizedCaseInsensitiveContains(std::string_view text, std::string_view query);

}  // namespace zentavo
