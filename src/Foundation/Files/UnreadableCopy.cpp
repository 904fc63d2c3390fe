/*
 * Keeps unreadable files under numbered names beside the original, by writing their bytes,
 * renaming them or adding a hard link. The three ways share one search: numbers are tried upwards
 * from 1 until a name is free or, when writing or linking, already holds the same content. The
 * combined function at the end prefers the link and falls back to the rename. Names are found by
 * looking at the disk, so no counter is stored.
 */
#include "Foundation/Files/UnreadableCopy.h"

#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/FileMove.h"
#include "Foundation/Files/RegularFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace zentavo {
namespace {

// Far more copies than anyone keeps; past it something is wrong with the folder.
constexpr int kMaximumCopies = 10'000;

// Looks at the entry itself, so a dangling link still counts as taken. Failures other than a
// missing entry throw, because treating them as a free name would be a guess.
bool entryExists(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error && error != std::errc::no_such_file_or_directory) throw FileError("inspect", path, error);
    return std::filesystem::exists(status);
}

// A missing, longer or otherwise unreadable file counts as not holding the bytes. The comparison
// covers both lengths, so a copy that is merely a beginning of `bytes` does not match.
bool fileHolds(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    try {
        // Nothing longer than `bytes` can hold them, so nothing longer is read.
        const auto contents = readRegularFile(path, bytes.size());
        return std::equal(contents.begin(), contents.end(), bytes.begin(), bytes.end());
    } catch (const FileError&) {
        return false;
    }
}

}  // namespace

std::filesystem::path unreadableCopyPath(const std::filesystem::path& folder, std::string_view stem,
                                         std::string_view extension, int number) {
    std::string name(stem);
    name += ".unreadable";
    if (number > 1) name += "-" + std::to_string(number);
    name += extension;
    return folder / name;
}

// Content is compared before the name is tested as free, so keeping the same bytes again returns
// the earlier copy. The search ends at the first free number; copies beyond a gap are not
// compared.
std::filesystem::path keepUnreadableCopy(const std::filesystem::path& folder, std::string_view stem,
                                         std::string_view extension, std::span<const std::uint8_t> bytes, mode_t mode) {
    for (int number = 1; number <= kMaximumCopies; ++number) {
        const auto path = unreadableCopyPath(folder, stem, extension, number);
        if (fileHolds(path, bytes)) return path;
        if (!entryExists(path)) {
            writeFileAtomically(path, bytes, mode);
            return path;
        }
    }
    throw FileError("keep a copy", unreadableCopyPath(folder, stem, extension, kMaximumCopies), EEXIST);
}

std::filesystem::path moveAsideAsUnreadable(const std::filesystem::path& file) {
    const auto folder = file.parent_path();
    // The full file name serves as the stem, with an empty extension: "a.json" becomes
    // "a.json.unreadable".
    const std::string stem = file.filename().string();
    for (int number = 1; number <= kMaximumCopies; ++number) {
        const auto path = unreadableCopyPath(folder, stem, "", number);
        // This test just skips names known to be taken; the move itself refuses a name that
        // appears afterwards.
        if (entryExists(path)) continue;
        try {
            moveFileWithoutReplacing(file, path);
            return path;
        } catch (const FileError& error) {
            // Taken by someone else since the test: try the next number.
            if (error.code() != std::errc::file_exists) throw;
        }
    }
    throw FileError("move aside", unreadableCopyPath(folder, stem, "", kMaximumCopies), EEXIST);
}

std::filesystem::path linkAsUnreadable(const std::filesystem::path& file) {
    // Receives the error of the comparison below and is not read: if the two files cannot be
    // compared they count as different, and the search moves on.
    std::error_code sameFileError;
    const auto folder = file.parent_path();
    const std::string stem = file.filename().string();
    for (int number = 1; number <= kMaximumCopies; ++number) {
        const auto path = unreadableCopyPath(folder, stem, "", number);
        if (entryExists(path)) {
            // Kept already, by an earlier launch whose write did not get through.
            if (std::filesystem::equivalent(path, file, sameFileError)) return path;
            continue;
        }
        // link() fails with EEXIST instead of replacing, so testing and taking the name are one
        // step here.
        if (::link(file.c_str(), path.c_str()) == 0) return path;
        // Taken by someone else since the test: try the next number.
        if (errno != EEXIST) throw FileError("keep a copy of", file, errno);
    }
    throw FileError("keep a copy", unreadableCopyPath(folder, stem, "", kMaximumCopies), EEXIST);
}

// The link comes first because it leaves the file under its own name until the replacement lands,
// whereas a move leaves that name empty in between.
std::optional<std::filesystem::path> keepAsideBeforeReplacing(const std::filesystem::path& file) {
    try {
        return linkAsUnreadable(file);
    } catch (const FileError& error) {
        // Other failures, such as a file system without hard links, fall through to the move.
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    }
    try {
        return moveAsideAsUnreadable(file);
    } catch (const FileError& error) {
        // The file can also vanish between the two attempts, which again leaves nothing to keep.
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw;
    }
}

}  // namespace zentavo
