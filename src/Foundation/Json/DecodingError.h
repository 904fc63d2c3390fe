#pragma once

#include "Foundation/Error.h"
#include "Foundation/Json/CodingKey.h"

#include <optional>
#include <string>
#include <string_view>

namespace zentavo::json {

// A JSON document that does not fit the type read from it.
// The coding path leads to the value at fault; for keyNotFound it leads to the object that
// lacks the key, and missingKey names the key.
class DecodingError final : public Error {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription,
                  std::optional<CodingKey> missingKey = std::nullopt);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const CodingPath& codingPath() const { return codingPath_; }
    [[nodiscard]] const std::string& debugDescription() const { return debugDescription_; }
    [[nodiscard]] const std::optional<CodingKey>& missingKey() const { return missingKey_; }

    // The path with the missing key appended, when there is one.
    [[nodiscard]] CodingPath fullPath() const;

    // The user-facing text: "The data couldn’t be read because it is missing." for absent keys
    // and values, "… isn’t in the correct format." otherwise.
    [[nodiscard]] std::string message() const override;

    // Kind, path and debug description in one line, for logs.
    [[nodiscard]] std::string details() const;

private:
    Kind kind_;
    CodingPath codingPath_;
    std::string debugDescription_;
    std::optional<CodingKey> missingKey_;
};

std::string_view kindName(DecodingError::Kind kind);

// How the debug description of a document refused by its DocumentBounds begins (a
// dataCorrupted error at the root); the rest says which bound it broke.
inline constexpr std::string_view tooLargeToRead = "The given data is too large to read: ";

[[nodiscard]] inline bool isTooLargeToRead(const DecodingError& error) {
    return error.debugDescription().starts_with(tooLargeToRead);
}

// A value that JSON cannot carry, such as a non-finite number. The whole encode fails.
class EncodingError final : public Error {
public:
    EncodingError(CodingPath codingPath, std::string debugDescription);

    [[nodiscard]] const CodingPath& codingPath() const { return codingPath_; }
    [[nodiscard]] const std::string& debugDescription() const { return debugDescription_; }

    // "The data couldn’t be written because it isn’t in the correct format."
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string details() const;

private:
    CodingPath codingPath_;
    std::string debugDescription_;
};

}  // namespace zentavo::json
