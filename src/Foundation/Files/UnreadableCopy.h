#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace zentavo {

// Copies of stored files that could not be read are kept beside them for the user to recover,
// and an earlier copy is never replaced: the first is "<stem>.unreadable<extension>", the next
// "<stem>.unreadable-2<extension>", then "-3", and so on.
[[nodiscard]] std::filesystem::path unreadableCopyPath(const std::filesystem::path& folder, std::string_view stem,
                                                       std::string_view extension, int number);

// Writes `bytes` as the next numbered copy in `folder` (which must exist), unless one of the
// copies already holds exactly these bytes. Returns the copy's path. Throws FileError.
std::filesystem::path keepUnreadableCopy(const std::filesystem::path& folder, std::string_view stem,
                                         std::string_view extension, std::span<const std::uint8_t> bytes,
                                         mode_t mode = 0600);

// Moves `file` aside as the next numbered copy beside it ("<file>.unreadable", then
// "<file>.unreadable-2", …), never replacing an existing copy. Returns the copy's path.
// Throws FileError; the file stays where it was then.
std::filesystem::path moveAsideAsUnreadable(const std::filesystem::path& file);

}  // namespace zentavo
