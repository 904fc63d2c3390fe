#pragma once

#include "Foundation/Error.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace zentavo {

// A file-system operation that failed. description() is the system's wording of the cause
// ("No such file or directory"); message() adds what was attempted and on which path.
class FileError final : public Error {
public:
    FileError(std::string operation, std::filesystem::path path, std::error_code code);
    FileError(std::string operation, std::filesystem::path path, int errorNumber);

    [[nodiscard]] const std::string& operation() const { return operation_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::error_code code() const { return code_; }
    [[nodiscard]] std::string description() const;
    [[nodiscard]] std::string message() const override;

private:
    std::string operation_;
    std::filesystem::path path_;
    std::error_code code_;
};

}  // namespace zentavo
