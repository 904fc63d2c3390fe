/*
 * Defines the major and minor pair that marks a project document's format. It accepts any
 * well-formed version; whether the application supports it is decided by the manifest.
 */
#pragma once

#include "Foundation/Json/Coding.h"

#include <compare>
#include <cstdint>

namespace zentavo::editor {

// The version of a project document; ordered numerically (1.10 after 1.9).
class EditorProjectSchemaVersion {
public:
    // Throws EditorProjectError::invalidSchemaVersion when major < 1 or minor < 0.
    EditorProjectSchemaVersion(std::int64_t major, std::int64_t minor);

    // 1.0
    [[nodiscard]] static EditorProjectSchemaVersion current() { return {1, 0}; }

    [[nodiscard]] std::int64_t major() const { return major_; }
    [[nodiscard]] std::int64_t minor() const { return minor_; }

    friend bool operator==(const EditorProjectSchemaVersion&, const EditorProjectSchemaVersion&) = default;
    // Compares the members in declaration order, first major_ and then minor_.
    friend auto operator<=>(const EditorProjectSchemaVersion&, const EditorProjectSchemaVersion&) = default;

    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static EditorProjectSchemaVersion decode(const json::Decoder& decoder);

private:
    // Has to stay declared before minor_: with the two swapped, 2.0 would sort before 1.9.
    std::int64_t major_;
    std::int64_t minor_;
};

}  // namespace zentavo::editor
