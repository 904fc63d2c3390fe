/*
 * Converts a recording's description and its audio tracks to and from JSON. Encoding and decoding
 * must keep the same keys, and the date goes through the shared date helpers. Tracks are filled
 * member by member, while the recording is built in one step from values decoded beforehand.
 */
#include "ZentavoMeeting/Contracts/ImmutableRecordingReference.h"

#include "Foundation/Json/Json.h"
#include "ZentavoMeeting/Contracts/DateCoding.h"

namespace zentavo::meeting {

void RecordingAudioTrack::encode(json::Encoder& encoder) const {
    encoder.encode("index", index);
    encoder.encode("role", role);
    encoder.encode("channelCount", channelCount);
    encoder.encode("sampleRate", sampleRate);
}

// No range is checked here, so a channel count or sample rate of 0 is not refused by this
// function.
RecordingAudioTrack RecordingAudioTrack::decode(const json::Decoder& decoder) {
    RecordingAudioTrack track;
    track.index = decoder.decode<std::int64_t>("index");
    track.role = decoder.decode<RecordingAudioRole>("role");
    track.channelCount = decoder.decode<std::int64_t>("channelCount");
    track.sampleRate = decoder.decode<std::int64_t>("sampleRate");
    return track;
}

void ImmutableRecordingReference::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("id", id);
    encoder.encode("asset", asset);
    encoder.encode("duration", duration);
    encoder.encode("videoDimensions", videoDimensions);
    encoder.encode("frameRate", frameRate);
    encoder.encode("audioTracks", audioTracks);
    detail::encodeDate(encoder, "recordedAt", recordedAt);
    encoder.encode("immutabilityPolicy", immutabilityPolicy);
}

// Decodes into locals first because MediaDimensions has no default constructor, so an empty
// reference cannot be created and filled in afterwards as a track can.
ImmutableRecordingReference ImmutableRecordingReference::decode(const json::Decoder& decoder) {
    auto schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    auto id = decoder.decode<RecordingID>("id");
    auto asset = decoder.decode<MeetingAssetReference>("asset");
    auto duration = decoder.decode<MediaTimestamp>("duration");
    auto videoDimensions = decoder.decode<MediaDimensions>("videoDimensions");
    auto frameRate = decoder.decode<double>("frameRate");
    auto audioTracks = decoder.decode<std::vector<RecordingAudioTrack>>("audioTracks");
    auto recordedAt = detail::decodeDate(decoder, "recordedAt");
    auto policy = decoder.decode<RecordingImmutabilityPolicy>("immutabilityPolicy");
    // Values are matched to members by position, so this list must follow the declaration order of
    // the struct. The identifier, asset and track list are moved because the locals are not used
    // again.
    return {schemaVersion, std::move(id), std::move(asset), duration, videoDimensions, frameRate,
            std::move(audioTracks), recordedAt, policy};
}

}  // namespace zentavo::meeting
