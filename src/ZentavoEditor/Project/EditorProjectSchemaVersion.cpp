/*
 * Checks, writes and reads a schema version as two integers. Decoding ends in the constructor, so
 * stored numbers meet the same limits as those given in code.
 */
#include "ZentavoEditor/Project/EditorProjectSchemaVersion.h"

#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Project/EditorProjectError.h"

namespace zentavo::editor {

EditorProjectSchemaVersion::EditorProjectSchemaVersion(std::int64_t major, std::int64_t minor) : major_(major), minor_(minor) {
    // The lowest version accepted is 1.0; 0.9 fails on its major number.
    if (major < 1 || minor < 0) throw EditorProjectError(EditorProjectError::InvalidSchemaVersion{major, minor});
}

void EditorProjectSchemaVersion::encode(json::Encoder& encoder) const {
    encoder.encode("major", major_);
    encoder.encode("minor", minor_);
}

EditorProjectSchemaVersion EditorProjectSchemaVersion::decode(const json::Decoder& decoder) {
    const auto major = decoder.decode<std::int64_t>("major");
    const auto minor = decoder.decode<std::int64_t>("minor");
    return EditorProjectSchemaVersion(major, minor);
}

}  // namespace zentavo::editor
