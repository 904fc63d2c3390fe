/*
 * Keeps a failed operation's details and composes its message from them, taking the cause from the
 * error code.
 */
#include "Foundation/Files/FileError.h"

#include <utility>

namespace zentavo {

FileError::FileError(std::string operation, std::filesystem::path path, std::error_code code)
    : operation_(std::move(operation)), path_(std::move(path)), code_(code) {}

FileError::FileError(std::string operation, std::filesystem::path path, int errorNumber)
    : FileError(std::move(operation), std::move(path), std::error_code(errorNumber, std::generic_category())) {}

std::string FileError::description() const {
    return code_.message();
}

std::string FileError::message() const {
    // With operation "write", path "/tmp/a" and ENOSPC this gives "Could not write /tmp/a: No
    // space left on device".
    return "Could not " + operation_ + " " + path_.string() + ": " + description();
}

}  // namespace zentavo
