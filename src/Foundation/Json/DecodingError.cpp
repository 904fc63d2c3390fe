#include "Foundation/Json/DecodingError.h"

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

CodingPath DecodingError::fullPath() const {
    CodingPath path = codingPath_;
    if (missingKey_) path.push_back(*missingKey_);
    return path;
}

std::string DecodingError::message() const {
    switch (kind_) {
        case Kind::keyNotFound:
        case Kind::valueNotFound:
            return "The data couldn\u2019t be read because it is missing.";
        case Kind::typeMismatch:
        case Kind::dataCorrupted:
            break;
    }
    return "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
}

std::string_view kindName(DecodingError::Kind kind) {
    switch (kind) {
        case DecodingError::Kind::keyNotFound: return "keyNotFound";
        case DecodingError::Kind::valueNotFound: return "valueNotFound";
        case DecodingError::Kind::typeMismatch: return "typeMismatch";
        case DecodingError::Kind::dataCorrupted: return "dataCorrupted";
    }
    return "dataCorrupted";
}

std::string DecodingError::details() const {
    std::string text(kindName(kind_));
    text += " at \"" + renderCodingPath(fullPath()) + "\": " + debugDescription_;
    return text;
}

EncodingError::EncodingError(CodingPath codingPath, std::string debugDescription)
    : codingPath_(std::move(codingPath)), debugDescription_(std::move(debugDescription)) {}

std::string EncodingError::message() const {
    return "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
}

std::string EncodingError::details() const {
    return "invalidValue at \"" + renderCodingPath(codingPath_) + "\": " + debugDescription_;
}

}  // namespace zentavo::json
