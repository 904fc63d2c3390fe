#pragma once

#include "Foundation/Files/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <vector>

namespace zentavo {

// Why a file was refused by the readers below, beside the system's own errno values.
enum class RegularFileProblem {
    symbolicLink = 1,  // the path's last component is a link, which is never followed
    notRegularFile,    // a FIFO, socket or device
    tooLarge,          // more bytes than the reader's limit
};

[[nodiscard]] const std::error_category& regularFileCategory();
[[nodiscard]] std::error_code make_error_code(RegularFileProblem problem);

// Opens a regular file for reading. A symbolic link in the last component is refused, not
// followed; the open is non-blocking so a FIFO put in the file's place cannot stall the caller,
// and the descriptor is switched back to blocking once it is known to be a regular file.
// Throws FileError (a folder: EISDIR; a link, FIFO, socket or device: RegularFileProblem).
[[nodiscard]] UniqueFd openRegularFile(const std::filesystem::path& path);

// The same checks for a descriptor opened elsewhere (with O_NONBLOCK, e.g. by openBeneath()):
// refuses anything but a regular file and makes reads blocking. `path` names it in errors.
[[nodiscard]] UniqueFd acceptRegularFile(UniqueFd fd, const std::filesystem::path& path);

// Reads `fd` to its end, but never more than `maxBytes` + 1 bytes: a file larger than
// `maxBytes`, or one that grows past it while it is read, is refused (RegularFileProblem::
// tooLarge), so memory stays bounded whatever the file does. Throws FileError.
[[nodiscard]] std::vector<std::uint8_t> readAtMost(int fd, const std::filesystem::path& path, std::size_t maxBytes);

// The first `maxBytes` bytes of `fd` at most (all of a shorter file), and whether they are the
// whole of it: for a file too large to read whose start is still worth reading. Memory stays
// bounded by `maxBytes` whatever the file holds. Throws FileError.
struct FilePrefix {
    std::vector<std::uint8_t> bytes;
    bool isWhole = true;
};
[[nodiscard]] FilePrefix readPrefix(int fd, const std::filesystem::path& path, std::size_t maxBytes);

// The whole contents of the regular file at `path`, at most `maxBytes` of them:
// openRegularFile() followed by readAtMost(). Throws FileError.
[[nodiscard]] std::vector<std::uint8_t> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace zentavo

template <>
struct std::is_error_code_enum<zentavo::RegularFileProblem> : std::true_type {};
