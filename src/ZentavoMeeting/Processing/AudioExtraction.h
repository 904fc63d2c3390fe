#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

#include "Foundation/Json/Coding.h"
#include "ZentavoMeeting/Contracts/ArtifactProvenance.h"
#include "ZentavoMeeting/Contracts/ImmutableRecordingReference.h"
#include "ZentavoMeeting/Contracts/MeetingAssetReference.h"

namespace zentavo::meeting {

struct AudioExtractionRequest {
    MeetingSchemaVersion schemaVersion;
    ImmutableRecordingReference recording;
    std::vector<RecordingAudioRole> preferredRoles;

    friend bool operator==(const AudioExtractionRequest&, const AudioExtractionRequest&) = default;
    void encode(json::Encoder& encoder) const;
    static AudioExtractionRequest decode(const json::Decoder& decoder);
};

struct AudioExtractionResponse {
    MeetingSchemaVersion schemaVersion;
    MeetingAssetReference audioAsset;  // relative to the meeting bundle
    MediaTimestamp duration;
    std::vector<std::int64_t> selectedTrackIndexes;
    ArtifactProvenance provenance;

    friend bool operator==(const AudioExtractionResponse&, const AudioExtractionResponse&) = default;
    void encode(json::Encoder& encoder) const;
    static AudioExtractionResponse decode(const json::Decoder& decoder);
};

// Where an audio back end plugs in. A blocking engine: a triggered stop token ends it with
// MeetingProcessingFailure::cancelled(); every other failure is a MeetingProcessingFailure too.
// How tracks are picked from the preferred roles is the back end's choice.
class MeetingAudioExtracting {
public:
    virtual ~MeetingAudioExtracting() = default;
    virtual AudioExtractionResponse extractAudio(const AudioExtractionRequest& request, std::stop_token stop) = 0;
};

}  // namespace zentavo::meeting
