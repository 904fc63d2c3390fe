#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zentavo::xdg {

// The freedesktop key-file format that desktop entries and icon theme indexes are written in:
// `[Group]` header lines, `Key=Value` lines, `#` comments and blank lines. Lines may end in CR LF
// and may be indented; space around the `=` belongs to neither the key nor the value. A line that
// is none of these is skipped, and a header without its `]` ends the current group, so the keys
// after it are never taken for the group before. Localized keys arrive as written ("Name[de]"):
// a caller that does not ask for them ignores them.
//
// Calls `visit(group, key, value)` for each key in file order, with the raw value (see
// unescapedValue()); a key before any header has an empty group. `visit` returns false to stop
// reading. The views point into `text`.
void forEachKeyFileValue(std::string_view text,
                         const std::function<bool(std::string_view group, std::string_view key, std::string_view value)>& visit);

// A string value as it reads after the format's escapes: \s, \n, \t, \r and \\. An unknown escape
// is kept as written.
[[nodiscard]] std::string unescapedValue(std::string_view raw);

}  // namespace zentavo::xdg
