/*
 * Writes and reads the record of how an artifact came about, with the provider's description as a
 * nested value. Each decode reads the keys its encode writes, so a key renamed on one side must be
 * renamed on the other. No relation between fields is checked here.
 */
#include "ZentavoMeeting/Contracts/ArtifactProvenance.h"

#include "Foundation/Json/Json.h"
#include "ZentavoMeeting/Contracts/DateCoding.h"

namespace zentavo::meeting {

void ProviderDescriptor::encode(json::Encoder& encoder) const {
    encoder.encode("providerID", providerID);
    encoder.encode("modelID", modelID);
    encoder.encode("modelVersion", modelVersion);
}

// Only modelVersion may be absent; the two identifiers are read as required keys.
ProviderDescriptor ProviderDescriptor::decode(const json::Decoder& decoder) {
    ProviderDescriptor descriptor;
    descriptor.providerID = decoder.decode<std::string>("providerID");
    descriptor.modelID = decoder.decode<std::string>("modelID");
    descriptor.modelVersion = decoder.decodeIfPresent<std::string>("modelVersion");
    return descriptor;
}

void ArtifactProvenance::encode(json::Encoder& encoder) const {
    encoder.encode("source", source);
    encoder.encode("provider", provider);
    encoder.encode("operationID", operationID);
    // Dates go through the shared helper so that the encoder chooses their written form; decode
    // must use the matching helper.
    detail::encodeDate(encoder, "createdAt", createdAt);
    encoder.encode("inputArtifactIDs", inputArtifactIDs);
    encoder.encode("recipeVersion", recipeVersion);
}

ArtifactProvenance ArtifactProvenance::decode(const json::Decoder& decoder) {
    ArtifactProvenance provenance;
    provenance.source = decoder.decode<ProvenanceSource>("source");
    provenance.provider = decoder.decodeIfPresent<ProviderDescriptor>("provider");
    provenance.operationID = decoder.decodeIfPresent<ProcessingOperationID>("operationID");
    provenance.createdAt = detail::decodeDate(decoder, "createdAt");
    // Read as a required key, unlike the optional fields around it, so having no inputs is
    // expressed by an empty list.
    provenance.inputArtifactIDs = decoder.decode<std::vector<std::string>>("inputArtifactIDs");
    provenance.recipeVersion = decoder.decodeIfPresent<std::string>("recipeVersion");
    return provenance;
}

}  // namespace zentavo::meeting
