#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include <cstdint>
#include <vector>

#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Contracts/MediaDimensions.h"
#include "ZentavoMeeting/Contracts/MediaTimestamp.h"
#include "ZentavoMeeting/Contracts/MeetingAssetReference.h"
#include "ZentavoMeeting/Contracts/MeetingSchemaVersion.h"
#include "ZentavoMeeting/Contracts/MeetingStableID.h"

namespace zentavo::meeting {

// The recording is identified by the digest of its asset, verified before use, and never written.
enum class RecordingImmutabilityPolicy { verifyDigestAndReadOnly };
constexpr auto enumTable(RecordingImmutabilityPolicy) {
    return makeEnumTable<RecordingImmutabilityPolicy>("RecordingImmutabilityPolicy", {
        {RecordingImmutabilityPolicy::verifyDigestAndReadOnly, "verifyDigestAndReadOnly"},
    });
}

enum class RecordingAudioRole { system, microphone, mixed, other };
constexpr auto enumTable(RecordingAudioRole) {
    return makeEnumTable<RecordingAudioRole>("RecordingAudioRole", {
        {RecordingAudioRole::system, "system"},
        {RecordingAudioRole::microphone, "microphone"},
        {RecordingAudioRole::mixed, "mixed"},
        {RecordingAudioRole::other, "other"},
    });
}

struct RecordingAudioTrack {
    std::int64_t index = 0;
    RecordingAudioRole role = RecordingAudioRole::mixed;
    std::int64_t channelCount = 0;
    std::int64_t sampleRate = 0;

    friend bool operator==(const RecordingAudioTrack&, const RecordingAudioTrack&) = default;


    void encode(json::Encoder& encoder) const;

    static RecordingAudioTrack decode(const json::Decoder& decoder);
};

// The meeting's one source recording; every meeting time is a millisecond offset into it.
// Accepts any field values; the bundle validator judges duration, frame rate and tracks.
struct ImmutableRecordingReference {
    MeetingSchemaVersion schemaVersion;
    RecordingID id;
    MeetingAssetReference asset;
    MediaTimestamp duration;
    MediaDimensions videoDimensions;
    double frameRate = 0.0;
    std::vector<RecordingAudioTrack> audioTracks;
    Date recordedAt;
    RecordingImmutabilityPolicy immutabilityPolicy = RecordingImmutabilityPolicy::verifyDigestAndReadOnly;

    friend bool operator==(const ImmutableRecordingReference&, const ImmutableRecordingReference&) = default;


    void encode(json::Encoder& encoder) const;

    static ImmutableRecordingReference decode(const json::Decoder& decoder);
};

}  // namespace zentavo::meeting
