#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Document/EditorGeometry.h"

#include <string>

namespace zentavo::editor {

enum class TextAlignment { leading, center, trailing };

constexpr auto enumTable(TextAlignment) {
    return makeEnumTable<TextAlignment>("TextAlignment", {
        {TextAlignment::leading, "leading"},
        {TextAlignment::center, "center"},
        {TextAlignment::trailing, "trailing"},
    });
}

// How a text asset or caption is drawn; "system-ui" names the system font. Accepts any
// values; the holder asks isValid().
struct TextStyle {
    std::string fontFamily;
    double fontSize = 0;
    RGBAColor foregroundColor;
    RGBAColor backgroundColor;
    TextAlignment alignment = TextAlignment::leading;

    // A family name that is not empty (not looked up), a finite size above 0 and two valid colours.
    [[nodiscard]] bool isValid() const;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static TextStyle decode(const json::Decoder& decoder);
};

}  // namespace zentavo::editor
