#pragma once

#include "Foundation/Error.h"

#include <cstdint>
#include <filesystem>

namespace zentavo {

// Raises the process's soft limit on open descriptors to its hard limit. A desktop session
// starts processes at a soft limit of 1,024, far below what the kernel allows them; raising
// it is the process's own choice. Returns the soft limit in force afterwards (it stays where
// it was when raising fails).
std::uint64_t raiseOpenFileLimit();

// The process's soft limit on open descriptors; the largest value for none.
[[nodiscard]] std::uint64_t openFileLimit();

// The files something needs open at once are more than the descriptor limit leaves room for.
class OpenFileLimitError final : public Error {
public:
    OpenFileLimitError(std::filesystem::path path, std::uint64_t limit) : path_(std::move(path)), limit_(limit) {}

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::uint64_t limit() const { return limit_; }
    [[nodiscard]] std::string message() const override;

private:
    std::filesystem::path path_;
    std::uint64_t limit_;
};

}  // namespace zentavo
