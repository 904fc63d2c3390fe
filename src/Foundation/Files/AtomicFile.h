#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace zentavo {

// Replaces the file at `path` so that readers see either the old or the new contents, never a
// mix, even across a crash: the bytes go to a temporary file in the same folder, which is
// flushed to disk and renamed over the target, and the folder itself is flushed afterwards.
// A new file gets `newFileMode`; an existing file keeps its mode. The folder must exist.
// Throws FileError; on failure the old file is untouched and no temporary file remains.
// `beforeReplacing`, when given, runs once the new contents are safely on disk and just before
// they take the target's name: the moment to keep the old file elsewhere, since from there on
// the write cannot fail for want of room. Whatever it throws ends the write the same way.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         mode_t newFileMode = 0644, const std::function<void()>& beforeReplacing = {});
void writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                         mode_t newFileMode = 0644, const std::function<void()>& beforeReplacing = {});

// Flushes a folder's entries (a rename or a new file in it) to disk. Throws FileError.
void syncDirectory(const std::filesystem::path& folder);

// For tests that need a disk that stalls: `hook` runs at the start of every atomic write, with
// the target's path, on the writing thread (an empty function removes it). The product never
// sets it.
void setAtomicWriteHookForTesting(std::function<void(const std::filesystem::path&)> hook);

}  // namespace zentavo
