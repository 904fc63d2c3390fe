/*
 * Reads and writes the one availability case that carries data, keeping its reason under the key
 * "_0".
 */
#include "ZentavoEditor/Assets/EditorAssetAvailability.h"

#include "Foundation/Json/Json.h"

namespace zentavo::editor::asset_availability {

void Missing::encode(json::Encoder& encoder) const { encoder.encode("_0", reason); }
Missing Missing::decode(const json::Decoder& decoder) { return {decoder.decode<MissingAssetReason>("_0")}; }

}  // namespace zentavo::editor::asset_availability
