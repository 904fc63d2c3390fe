#pragma once

#include <cstdint>

#include "Foundation/Json/Coding.h"
#include "ZentavoMeeting/Contracts/ContentDigest.h"
#include "ZentavoMeeting/Contracts/MeetingSchemaVersion.h"
#include "ZentavoMeeting/Contracts/ProviderDescriptor.h"
#include "ZentavoMeeting/Processing/TranscriptionProvider.h"

namespace zentavo::meeting {

// What a finished transcription part answers: which audio part of which recording, asked of
// which provider with which request. Every field takes part in the checkpoint's file name, so
// any change (even the order of a configuration list) names another file. Built memberwise;
// nothing beyond the field types' own rules is checked.
struct MeetingTranscriptionCheckpointIdentity {
    ContentDigest recordingDigest;
    std::int64_t partStartMilliseconds = 0;
    std::int64_t partEndMilliseconds = 0;
    std::int64_t partByteCount = 0;
    ContentDigest partDigest;
    ProviderDescriptor provider;
    TranscriptionConfiguration transcriptionConfiguration;
    MeetingSchemaVersion requestSchemaVersion;

    friend bool operator==(const MeetingTranscriptionCheckpointIdentity&, const MeetingTranscriptionCheckpointIdentity&) = default;
    void encode(json::Encoder& encoder) const;
    static MeetingTranscriptionCheckpointIdentity decode(const json::Decoder& decoder);
};

}  // namespace zentavo::meeting
