#pragma once

#include <filesystem>

namespace zentavo {

// Moves a file to `destination`, never replacing what is already there: an existing entry at
// the destination makes the move fail with EEXIST. Within one file system this is one atomic
// rename. Across file systems the file is copied into a hidden temporary file in the
// destination folder, flushed to disk, given its final name without replacing, and only then
// is the source removed. Whenever the move fails the source stays where it was and no partial
// file is left at the destination. Throws FileError.
void moveFileWithoutReplacing(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace zentavo
