#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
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

// Gives `file` a second name as the next numbered copy beside it, never replacing an existing
// copy, and leaves it where it is. A hard link needs no room for the bytes, so a full disk keeps
// a file of any size this way. Returns the copy's path. Throws FileError (a file system without
// hard links refuses with EPERM or ENOTSUP).
std::filesystem::path linkAsUnreadable(const std::filesystem::path& file);

// Keeps `file` as the next numbered copy beside it: a second name when the file system allows,
// otherwise by moving it aside. Meant to run just before the file is replaced. Returns the
// copy's path, or nothing when the file is gone. Throws FileError; the file is where it was then.
std::optional<std::filesystem::path> keepAsideBeforeReplacing(const std::filesystem::path& file);

}  // namespace zentavo
