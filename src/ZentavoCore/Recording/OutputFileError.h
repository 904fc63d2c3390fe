#pragma once

#include "Foundation/Error.h"

#include <exception>
#include <filesystem>
#include <string>

namespace zentavo::core {

// A step of publishing a recording that failed. The recording itself is never deleted: after
// any of these the temporary file is still where it was.
class OutputFileError final : public Error {
public:
    enum class Case { temporaryFileMissing, cannotCreateDirectory, validationFailed, finalizationFailed };

    static OutputFileError temporaryFileMissing(std::filesystem::path temporaryURL);
    static OutputFileError cannotCreateDirectory(std::filesystem::path folder, std::string underlyingDescription,
                                                 std::exception_ptr underlying = nullptr);
    static OutputFileError validationFailed(std::filesystem::path temporaryURL, std::string underlyingDescription,
                                            std::exception_ptr underlying = nullptr);
    static OutputFileError finalizationFailed(std::filesystem::path temporaryURL, std::filesystem::path destination,
                                              std::string underlyingDescription,
                                              std::exception_ptr underlying = nullptr);

    [[nodiscard]] Case errorCase() const { return case_; }
    // The temporary file, or the folder for cannotCreateDirectory.
    [[nodiscard]] const std::filesystem::path& url() const { return url_; }
    [[nodiscard]] const std::filesystem::path& destination() const { return destination_; }
    [[nodiscard]] const std::string& underlyingDescription() const { return underlyingDescription_; }
    // The validator's or the file system's own error, for callers that look into it.
    [[nodiscard]] const std::exception_ptr& underlying() const { return underlying_; }

    [[nodiscard]] std::string message() const override;
    // The failure named for people watching a shared live window: no path, and none of the
    // file system's own text, which names paths too.
    [[nodiscard]] std::string audienceMessage() const;

private:
    explicit OutputFileError(Case errorCase) : case_(errorCase) {}

    Case case_;
    std::filesystem::path url_;
    std::filesystem::path destination_;
    std::string underlyingDescription_;
    std::exception_ptr underlying_;
};

}  // namespace zentavo::core
