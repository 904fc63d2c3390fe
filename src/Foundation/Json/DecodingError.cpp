/*
 * Builds the errors thrown when JSON cannot be read or written, and renders them for users and for
 * logs. A DecodingError locates its fault either by coding path, for a value that does not fit its
 * type, or by line and column, for text that was refused. message() opens with a general sentence
 * chosen by kind and appends reason(), while details() keeps the raw description and the full
 * path.
 */
#include "Foundation/Json/DecodingError.h"

#include <algorithm>

namespace zentavo::json {

std::string renderCodingPath(const CodingPath& path) {
    std::string text;
    for (const CodingKey& key : path) {
        if (!text.empty()) text += '.';
        text += key.stringValue;
    }
    return text;
}

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription,
                             std::optional<CodingKey> missingKey)
    : kind_(kind),
      codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)),
      missingKey_(std::move(missingKey)) {}

// Leaves the coding path empty, since refused text has no value to point to; reason() then reports
// the position instead.
DecodingError::DecodingError(std::string debugDescription, TextPosition position, std::string detail)
    : kind_(Kind::dataCorrupted),
      debugDescription_(std::move(debugDescription)),
      position_(position),
      detail_(std::move(detail)) {}

std::string describe(const TextPosition& position) {
    return "line " + std::to_string(position.line) + ", column " + std::to_string(position.column);
}

TextPosition textPosition(std::string_view text, std::size_t offset) {
    // Keeps the loop inside the text when the offset lies past the end.
    offset = std::min(offset, text.size());
    TextPosition position;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++position.line;
            lineStart = i + 1;
        }
    }
    position.column = offset - lineStart + 1;
    return position;
}

CodingPath DecodingError::fullPath() const {
    CodingPath path = codingPath_;
    if (missingKey_) path.push_back(*missingKey_);
    return path;
}

std::string DecodingError::message() const {
    std::string text;
    switch (kind_) {
        case Kind::keyNotFound:
        case Kind::valueNotFound:
            text = "The data couldn\u2019t be read because it is missing.";
            break;
        case Kind::typeMismatch:
        case Kind::dataCorrupted:
            text = "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
            break;
    }
    return text + " " + reason();
}

// Trailing stops and spaces are stripped first so that the location can follow within the same
// sentence: "Unkeyed container is at end." becomes "Unkeyed container is at end at “Index 3”."
std::string DecodingError::reason() const {
    std::string text = debugDescription_;
    // Replaces the CodingKeys wording, which suits logs, with plain text. The location added below
    // is the object that lacks the key, not the key itself.
    if (kind_ == Kind::keyNotFound && missingKey_) text = "No value for the key \u201c" + missingKey_->stringValue + "\u201d";
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    // A text position takes precedence over the path. An error at the top level with neither gets
    // no location.
    if (position_) {
        text += " at " + describe(*position_);
    } else if (!codingPath_.empty()) {
        text += " at \u201c" + renderCodingPath(codingPath_) + "\u201d";
    }
    if (!detail_.empty()) text += ": " + detail_;
    // The detail may bring its own full stop, so one is added only when needed.
    if (!text.ends_with('.')) text += '.';
    return text;
}

std::string_view kindName(DecodingError::Kind kind) {
    switch (kind) {
        case DecodingError::Kind::keyNotFound: return "keyNotFound";
        case DecodingError::Kind::valueNotFound: return "valueNotFound";
        case DecodingError::Kind::typeMismatch: return "typeMismatch";
        case DecodingError::Kind::dataCorrupted: return "dataCorrupted";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "dataCorrupted";
}

std::string DecodingError::details() const {
    std::string text(kindName(kind_));
    // Uses fullPath(), so a missing key appears as the last step: key "y" absent from the first
    // array item reads "Index 0.y".
    text += " at \"" + renderCodingPath(fullPath()) + "\": " + debugDescription_;
    if (position_) text += " (" + describe(*position_) + ")";
    if (!detail_.empty()) text += " " + detail_;
    return text;
}

EncodingError::EncodingError(CodingPath codingPath, std::string debugDescription)
    : codingPath_(std::move(codingPath)), debugDescription_(std::move(debugDescription)) {}

std::string EncodingError::message() const {
    return "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
}

// The path and description appear here but not in message(), so log this text to learn which value
// failed.
std::string EncodingError::details() const {
    return "invalidValue at \"" + renderCodingPath(codingPath_) + "\": " + debugDescription_;
}

}  // namespace zentavo::json
