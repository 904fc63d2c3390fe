/*
 * Builds the errors for the steps of publishing a recording and words them for two audiences. Each
 * factory sets the case and fills only the fields that case uses; the two message functions then
 * switch on the case, one with paths and underlying text, the other with fixed sentences.
 */
#include "ZentavoCore/Recording/OutputFileError.h"

#include <utility>

namespace zentavo::core {

// No other error lies behind this case, so the underlying description stays empty and the
// exception pointer null.
OutputFileError OutputFileError::temporaryFileMissing(std::filesystem::path temporaryURL) {
    OutputFileError error(Case::temporaryFileMissing);
    error.url_ = std::move(temporaryURL);
    return error;
}

// The folder is stored in url_, the field that holds the temporary file in the other cases, so
// callers must look at errorCase() before treating url() as a recording.
OutputFileError OutputFileError::cannotCreateDirectory(std::filesystem::path folder, std::string underlyingDescription,
                                                       std::exception_ptr underlying) {
    OutputFileError error(Case::cannotCreateDirectory);
    error.url_ = std::move(folder);
    error.underlyingDescription_ = std::move(underlyingDescription);
    error.underlying_ = std::move(underlying);
    return error;
}

OutputFileError OutputFileError::validationFailed(std::filesystem::path temporaryURL, std::string underlyingDescription,
                                                  std::exception_ptr underlying) {
    OutputFileError error(Case::validationFailed);
    error.url_ = std::move(temporaryURL);
    error.underlyingDescription_ = std::move(underlyingDescription);
    error.underlying_ = std::move(underlying);
    return error;
}

// The only case that fills destination_; for the others destination() is an empty path.
OutputFileError OutputFileError::finalizationFailed(std::filesystem::path temporaryURL,
                                                    std::filesystem::path destination,
                                                    std::string underlyingDescription, std::exception_ptr underlying) {
    OutputFileError error(Case::finalizationFailed);
    error.url_ = std::move(temporaryURL);
    error.destination_ = std::move(destination);
    error.underlyingDescription_ = std::move(underlyingDescription);
    error.underlying_ = std::move(underlying);
    return error;
}

// The underlying description is appended as given, without added punctuation. A new case needs a
// branch here and in audienceMessage.
std::string OutputFileError::message() const {
    switch (case_) {
        case Case::temporaryFileMissing: return "The temporary recording is missing at " + url_.string() + ".";
        case Case::cannotCreateDirectory: return "Cannot create " + url_.string() + ": " + underlyingDescription_;
        case Case::validationFailed:
            return "Could not validate the finalized recording. Recoverable data remains at " + url_.string() + ". " +
                   underlyingDescription_;
        case Case::finalizationFailed:
            return "Could not move the recoverable file at " + url_.string() + " to " + destination_.string() + ": " +
                   underlyingDescription_;
    }
    // Reached only if case_ holds none of the listed values, since each branch above returns.
    return {};
}

std::string OutputFileError::audienceMessage() const {
    switch (case_) {
        case Case::temporaryFileMissing: return "The temporary recording is missing.";
        case Case::cannotCreateDirectory: return "Cannot create the recording folder.";
        case Case::validationFailed: return "Could not validate the finalized recording.";
        case Case::finalizationFailed: return "Could not move the recording into the output folder.";
    }
    return {};
}

}  // namespace zentavo::core
