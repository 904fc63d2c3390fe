/*
 * Converts a checkpoint identity to and from JSON. Both directions use the same literal keys, so
 * renaming one on only one side makes decode ask for a key that encode never writes.
 */
#include "ZentavoMeeting/Workspace/MeetingTranscriptionCheckpointIdentity.h"

#include "Foundation/Json/Json.h"

namespace zentavo::meeting {

void MeetingTranscriptionCheckpointIdentity::encode(json::Encoder& encoder) const {
    encoder.encode("recordingDigest", recordingDigest);
    encoder.encode("partStartMilliseconds", partStartMilliseconds);
    encoder.encode("partEndMilliseconds", partEndMilliseconds);
    encoder.encode("partByteCount", partByteCount);
    encoder.encode("partDigest", partDigest);
    encoder.encode("provider", provider);
    encoder.encode("transcriptionConfiguration", transcriptionConfiguration);
    encoder.encode("requestSchemaVersion", requestSchemaVersion);
}

// The values fill the struct by position, so they must stay in the order in which the header
// declares the fields. The start, end and byte count share one type, and swapping them would still
// compile but give a different identity.
MeetingTranscriptionCheckpointIdentity MeetingTranscriptionCheckpointIdentity::decode(const json::Decoder& decoder) {
    return {decoder.decode<ContentDigest>("recordingDigest"),
            decoder.decode<std::int64_t>("partStartMilliseconds"),
            decoder.decode<std::int64_t>("partEndMilliseconds"),
            decoder.decode<std::int64_t>("partByteCount"),
            decoder.decode<ContentDigest>("partDigest"),
            decoder.decode<ProviderDescriptor>("provider"),
            decoder.decode<TranscriptionConfiguration>("transcriptionConfiguration"),
            decoder.decode<MeetingSchemaVersion>("requestSchemaVersion")};
}

}  // namespace zentavo::meeting
