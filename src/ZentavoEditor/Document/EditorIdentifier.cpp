/*
 * Holds the parts of the identifier template that do not depend on its domain: the text rule,
 * fresh random text and the JSON string form. The decoding helper returns its text unchecked, and
 * the template then passes it through validating().
 */
#include "ZentavoEditor/Document/EditorIdentifier.h"

#include "Foundation/Json/Json.h"
#include "Foundation/Uuid/Uuid.h"

namespace zentavo::editor {

std::string EditorIdentifierError::message() const { return "Invalid editor identifier: \"" + text_ + "\"."; }

namespace detail {

bool isValidEditorIdentifierText(std::string_view text) {
    if (text.empty() || text.size() > 128) return false;
    for (const char c : text) {
        // Explicit ranges keep the result independent of the locale, and non-ASCII bytes match
        // none of them.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '.' || c == '_' || c == ':';
        if (!allowed) return false;
    }
    return true;
}

// The template stores this without checking it; 36 hex digits and hyphens satisfy the rule.
std::string randomEditorIdentifierText() { return Uuid::random().lowercaseString(); }

std::string decodeEditorIdentifierText(const json::Decoder& decoder) { return decoder.stringValue(); }

void encodeEditorIdentifierText(json::Encoder& encoder, const std::string& text) { encoder.setString(text); }

}  // namespace detail
}  // namespace zentavo::editor
