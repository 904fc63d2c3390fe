/*
 * Maps the envelope to and from a JSON object whose five member names must stay the same in both
 * functions, or cached manifests could not be read back. Values pass through as they are, so an
 * unsupported version, algorithm or key id is not refused here.
 */
#include "ZentavoCore/Watermark/TopDonorSignedEnvelope.h"

#include "Foundation/Json/Json.h"

namespace zentavo::core {

void TopDonorSignedEnvelope::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("algorithm", algorithm);
    encoder.encode("keyId", keyId);
    encoder.encode("payload", payload);
    encoder.encode("signature", signature);
}

TopDonorSignedEnvelope TopDonorSignedEnvelope::decode(const json::Decoder& decoder) {
    // The values fill the struct by position, so their order must follow the field declarations.
    return {decoder.decode<std::int64_t>("schemaVersion"), decoder.decode<std::string>("algorithm"),
            decoder.decode<std::string>("keyId"), decoder.decode<std::string>("payload"),
            decoder.decode<std::string>("signature")};
}

}  // namespace zentavo::core
