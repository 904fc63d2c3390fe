/*
 * Opens regular files without following a final link and reads them within a byte limit. Opening
 * yields a descriptor that is checked with fstat and then set back to blocking; the readers take a
 * plain descriptor and leave it open. Both readers share one loop and ask it for one byte more
 * than the limit, which is how they notice a file that is too long. Failures are thrown as
 * FileError, with an errno value or a code from the category defined here.
 */
#include "Foundation/Files/RegularFile.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Files/FileError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

namespace zentavo {
namespace {

class RegularFileCategory final : public std::error_category {
public:
    [[nodiscard]] const char* name() const noexcept override { return "zentavo.regular-file"; }
    [[nodiscard]] std::string message(int value) const override {
        switch (static_cast<RegularFileProblem>(value)) {
            case RegularFileProblem::symbolicLink:
                return "Is a symbolic link";
            case RegularFileProblem::notRegularFile:
                return "Not a regular file";
            case RegularFileProblem::tooLarge:
                return "File too large";
        }
        return "Unknown problem";
    }
};

}  // namespace

// Error categories are compared by address, so the one static instance is what makes codes from
// different callers equal.
const std::error_category& regularFileCategory() {
    static const RegularFileCategory category;
    return category;
}

std::error_code make_error_code(RegularFileProblem problem) {
    return {static_cast<int>(problem), regularFileCategory()};
}

// Inspects the descriptor rather than the path, so the verdict is about the file that was opened
// even if the name now points elsewhere. The descriptor is owned here, so a throw closes it.
UniqueFd acceptRegularFile(UniqueFd fd, const std::filesystem::path& path) {
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw FileError("inspect", path, errno);
    if (S_ISDIR(status.st_mode)) throw FileError("read", path, EISDIR);
    if (!S_ISREG(status.st_mode)) throw FileError("read", path, make_error_code(RegularFileProblem::notRegularFile));
    // F_SETFL replaces the status flags as a set, so they are read first and just O_NONBLOCK is
    // cleared.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) != 0 && ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        throw FileError("open", path, errno);
    }
    return fd;
}

UniqueFd openRegularFile(const std::filesystem::path& path) {
    const ScopedBlockingCall blocking("open a file");
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        // Saved because the lstat below may overwrite errno.
        const int error = errno;
        // O_NOFOLLOW answers ELOOP for a link; say so rather than "too many levels of links".
        struct stat status {};
        // ELOOP can also come from a loop among the parent directories; lstat tells that apart
        // from a link in the last component.
        if (error == ELOOP && ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            throw FileError("open", path, make_error_code(RegularFileProblem::symbolicLink));
        }
        throw FileError("open", path, error);
    }
    return acceptRegularFile(std::move(fd), path);
}

namespace {

// Reads `fd` until its end or until `ceiling` bytes, whichever comes first.
std::vector<std::uint8_t> readUpTo(int fd, const std::filesystem::path& path, std::size_t ceiling, std::size_t expected) {
    std::vector<std::uint8_t> bytes;
    // The expected size is a hint, capped so that a huge reported size cannot reserve more than
    // the ceiling.
    bytes.reserve(std::min(expected, ceiling));
    std::array<std::uint8_t, 65536> chunk{};
    while (bytes.size() < ceiling) {
        // Shortens the last read so the ceiling is met exactly: with a ceiling of 100,001, a full
        // chunk of 65,536 leaves at most 34,465 to ask for.
        const std::size_t wanted = std::min(chunk.size(), ceiling - bytes.size());
        const ssize_t count = ::read(fd, chunk.data(), wanted);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileError("read", path, errno);
        }
        if (count == 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + count);
    }
    return bytes;
}

// Zero stands for an unknown size as well as an empty file, since some files, such as those in
// /proc, report 0 yet hold bytes.
std::size_t sizeOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

}  // namespace

std::vector<std::uint8_t> readAtMost(int fd, const std::filesystem::path& path, std::size_t maxBytes) {
    const ScopedBlockingCall blocking("read a file");
    // With a limit of 10, a 10-byte file yields 10 bytes and a longer one 11, which tells them
    // apart. SIZE_MAX is left alone because adding 1 would wrap to 0 and read nothing.
    const std::size_t ceiling = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    const std::size_t expected = sizeOf(fd);
    // Refuses early by the reported size; the check after reading catches a file that grew or
    // reported too little.
    if (expected > maxBytes) throw FileError("read", path, make_error_code(RegularFileProblem::tooLarge));
    std::vector<std::uint8_t> bytes = readUpTo(fd, path, ceiling, expected + 1);
    if (bytes.size() > maxBytes) throw FileError("read", path, make_error_code(RegularFileProblem::tooLarge));
    return bytes;
}

FilePrefix readPrefix(int fd, const std::filesystem::path& path, std::size_t maxBytes) {
    const ScopedBlockingCall blocking("read the start of a file");
    const std::size_t ceiling = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    FilePrefix prefix{readUpTo(fd, path, ceiling, sizeOf(fd) + 1), true};
    if (prefix.bytes.size() > maxBytes) {
        // The extra byte has shown that more follows, so it is dropped and the prefix marked as
        // partial.
        prefix.bytes.resize(maxBytes);
        prefix.isWhole = false;
    }
    return prefix;
}

std::vector<std::uint8_t> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
    const UniqueFd fd = openRegularFile(path);
    return readAtMost(fd.get(), path, maxBytes);
}

}  // namespace zentavo
