/*
 * Checks a text style and carries it to and from a JSON object with one key per member. Decoding
 * does not call isValid(), so a style with a font size of 0 loads, and its holder has to ask.
 */
#include "ZentavoEditor/Assets/TextStyle.h"

#include "Foundation/Json/Json.h"

#include <cmath>

namespace zentavo::editor {

bool TextStyle::isValid() const {
    // Infinity would pass the test against 0, so finiteness is asked separately.
    return !fontFamily.empty() && std::isfinite(fontSize) && fontSize > 0 && foregroundColor.isValid() &&
           backgroundColor.isValid();
}

void TextStyle::encode(json::Encoder& encoder) const {
    encoder.encode("fontFamily", fontFamily);
    encoder.encode("fontSize", fontSize);
    encoder.encode("foregroundColor", foregroundColor);
    encoder.encode("backgroundColor", backgroundColor);
    encoder.encode("alignment", alignment);
}

TextStyle TextStyle::decode(const json::Decoder& decoder) {
    return {decoder.decode<std::string>("fontFamily"), decoder.decode<double>("fontSize"),
            decoder.decode<RGBAColor>("foregroundColor"), decoder.decode<RGBAColor>("backgroundColor"),
            decoder.decode<TextAlignment>("alignment")};
}

}  // namespace zentavo::editor
