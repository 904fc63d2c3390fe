#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Contracts/MeetingStableID.h"
#include "ZentavoMeeting/Contracts/ProviderDescriptor.h"

namespace zentavo::meeting {

enum class ProvenanceSource { user, zentavo, provider, derived };
constexpr auto enumTable(ProvenanceSource) {
    return makeEnumTable<ProvenanceSource>("ProvenanceSource", {
        {ProvenanceSource::user, "user"},
        {ProvenanceSource::zentavo, "zentavo"},
        {ProvenanceSource::provider, "provider"},
        {ProvenanceSource::derived, "derived"},
    });
}

// Who made an artifact, with which operation, when, from what and by which recipe. Accepts any
// values; that provider-made content names its provider is judged by the bundle validator.
struct ArtifactProvenance {
    ProvenanceSource source = ProvenanceSource::zentavo;
    std::optional<ProviderDescriptor> provider;
    std::optional<ProcessingOperationID> operationID;
    Date createdAt;
    std::vector<std::string> inputArtifactIDs;
    std::optional<std::string> recipeVersion;

    friend bool operator==(const ArtifactProvenance&, const ArtifactProvenance&) = default;


    void encode(json::Encoder& encoder) const;

    static ArtifactProvenance decode(const json::Decoder& decoder);
};

}  // namespace zentavo::meeting
