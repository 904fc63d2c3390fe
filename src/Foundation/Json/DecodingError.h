#pragma once

#include "Foundation/Error.h"
#include "Foundation/Json/CodingKey.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo::json {

// Where in a document's text something was found: both counted from 1, the column in bytes.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
    bool operator==(const TextPosition&) const = default;
};

// "line 3, column 17"
[[nodiscard]] std::string describe(const TextPosition& position);

// The line and column of byte `offset` of `text` (an offset past the end is the end).
[[nodiscard]] TextPosition textPosition(std::string_view text, std::size_t offset);

// A JSON document that does not fit the type read from it.
// The coding path leads to the value at fault; for keyNotFound it leads to the object that
// lacks the key, and missingKey names the key.
class DecodingError final : public Error {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription,
                  std::optional<CodingKey> missingKey = std::nullopt);
    // A refusal of the text itself (not JSON, or beyond the document's bounds), at `position`;
    // `detail` says what the parser found there, when it says more than the description.
    DecodingError(std::string debugDescription, TextPosition position, std::string detail = {});

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const CodingPath& codingPath() const { return codingPath_; }
    [[nodiscard]] const std::string& debugDescription() const { return debugDescription_; }
    [[nodiscard]] const std::optional<CodingKey>& missingKey() const { return missingKey_; }
    // Where in the text the document was refused; nothing for a value that was read but does
    // not fit its type (the coding path says where that is).
    [[nodiscard]] const std::optional<TextPosition>& position() const { return position_; }

    // The path with the missing key appended, when there is one.
    [[nodiscard]] CodingPath fullPath() const;

    // The user-facing text: "The data couldn’t be read because it is missing." for absent keys
    // and values, "… isn’t in the correct format." otherwise, followed by reason().
    [[nodiscard]] std::string message() const override;

    // What is wrong and where, as one sentence: "The given data is too large to read: more
    // than 10000000 values at line 1, column 20000001.", "The given data was not valid JSON
    // at line 3, column 9: syntax error while parsing object - unexpected '}'.", "Expected to
    // decode Int but found a string instead at “items.Index 2.count”.", "No value for the key
    // “y” at “Index 0”.". A file too large to read and a damaged one read differently.
    [[nodiscard]] std::string reason() const;

    // Kind, path and debug description in one line, for logs.
    [[nodiscard]] std::string details() const;

private:
    Kind kind_;
    CodingPath codingPath_;
    std::string debugDescription_;
    std::optional<CodingKey> missingKey_;
    std::optional<TextPosition> position_;
    std::string detail_;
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
