/*
 * Turns each error kind into a fixed English sentence, which carries no detail from the response
 * that caused it.
 */
#include "ZentavoCore/Watermark/TopDonorWatermarkError.h"

namespace zentavo::core {

std::string TopDonorWatermarkError::message() const {
    // There is no default case, so compilers that check enum switches can point out a new kind
    // without a text.
    switch (kind_) {
        case Kind::invalidConfiguration: return "Top Donor verification is not configured.";
        case Kind::invalidContentType: return "The Top Donor service returned an unsupported content type.";
        case Kind::responseTooLarge: return "The Top Donor response exceeds its size limit.";
        case Kind::invalidEnvelope: return "The Top Donor response envelope is invalid.";
        case Kind::invalidSignature: return "The Top Donor response signature is invalid.";
        case Kind::invalidPayload: return "The Top Donor response payload is invalid.";
        case Kind::invalidLogo: return "The Top Donor logo is invalid.";
        case Kind::logoDigestMismatch: return "The Top Donor logo does not match its signed digest.";
    }
    // Reached only when the value matches no enumerator; the function must still return a string.
    return "The Top Donor response payload is invalid.";
}

}  // namespace zentavo::core
