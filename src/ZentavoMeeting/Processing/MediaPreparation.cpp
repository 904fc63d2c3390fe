/*
 * Holds the JSON coding for the media preparation types, from capture events and extraction
 * requests and responses to the planner's settings, rejections and result, along with two
 * constructors that enforce rules. Extraction requests contain capture events, and visual
 * extraction responses contain frame observations. VisualFrameObservation refuses recoverable
 * content on an unsafe frame, whether built in code or decoded, while
 * VisualCandidatePlanningConfiguration clamps its numbers only when built in code. Apart from that
 * configuration, the decode functions read into locals and fill the result by position, so
 * argument order must follow the type.
 */
#include "Foundation/Json/Json.h"
#include "ZentavoMeeting/Processing/AudioExtraction.h"
#include "ZentavoMeeting/Processing/CaptureTimelineEvent.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeeting/Processing/PreparedVisualCandidates.h"
#include "ZentavoMeeting/Processing/VisualCandidateExtraction.h"
#include "ZentavoMeeting/Processing/VisualFrameObservation.h"

namespace zentavo::meeting {

void CaptureTimelineEvent::encode(json::Encoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("timestamp", timestamp);
    encoder.encode("kind", kind);
    encoder.encode("stableDisplayID", stableDisplayID);
    encoder.encode("applicationBundleID", applicationBundleID);
    encoder.encode("applicationName", applicationName);
    encoder.encode("windowTitle", windowTitle);
}

CaptureTimelineEvent CaptureTimelineEvent::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<CaptureEventID>("id");
    const auto timestamp = decoder.decode<MediaTimestamp>("timestamp");
    const auto kind = decoder.decode<CaptureTimelineEventKind>("kind");
    // An event decodes without any of these four values whatever its kind, so a windowChanged
    // event with no title is accepted.
    auto display = decoder.decodeIfPresent<std::string>("stableDisplayID");
    auto bundleID = decoder.decodeIfPresent<std::string>("applicationBundleID");
    auto name = decoder.decodeIfPresent<std::string>("applicationName");
    auto title = decoder.decodeIfPresent<std::string>("windowTitle");
    return {std::move(id), timestamp, kind, std::move(display), std::move(bundleID), std::move(name), std::move(title)};
}

// Shape and hash form are not checked here, unlike in VisualCandidate: a clip without a range or
// an observation without a hash can be built. Only the pairing of safety with retained content is
// tested, in the body.
VisualFrameObservation::VisualFrameObservation(VisualCandidateID id, VisualCandidateKind kind, std::optional<MediaTimestamp> timestamp,
                                               std::optional<MediaTimeRange> clipRange, std::optional<MeetingAssetReference> asset,
                                               std::optional<MeetingAssetReference> thumbnailAsset,
                                               std::optional<std::string> perceptualHash, std::int64_t stableDurationMilliseconds,
                                               UnitConfidence sceneChangeScore, VisualSafetyClassification safety,
                                               std::optional<std::string> recognizedText, ArtifactProvenance provenance)
    : id_(std::move(id)),
      kind_(kind),
      timestamp_(timestamp),
      clipRange_(clipRange),
      asset_(std::move(asset)),
      thumbnailAsset_(std::move(thumbnailAsset)),
      perceptualHash_(std::move(perceptualHash)),
      stableDurationMilliseconds_(stableDurationMilliseconds),
      sceneChangeScore_(sceneChangeScore),
      safety_(safety),
      recognizedText_(std::move(recognizedText)),
      provenance_(std::move(provenance)) {
    // Any classification other than safeForReview, unknown included, must come without asset,
    // thumbnail, hash and recognized text. The test is for presence, so an empty recognized text
    // counts as well. For example, protectedContent with a hash throws, while protectedContent
    // with just a timestamp or clip range is accepted.
    if (safety_ != VisualSafetyClassification::safeForReview && (asset_ || thumbnailAsset_ || perceptualHash_ || recognizedText_)) {
        // Trying again with the same values would fail in the same way, and the never disposition
        // tells the caller so.
        throw MeetingProcessingFailure(MeetingProcessingFailureCode::privacyRejected,
                                       "Protected or invalid visual observations cannot retain recoverable assets.",
                                       RetryDisposition::never(), std::nullopt, std::nullopt);
    }
}

void VisualFrameObservation::encode(json::Encoder& encoder) const {
    encoder.encode("id", id_);
    encoder.encode("kind", kind_);
    encoder.encode("timestamp", timestamp_);
    encoder.encode("clipRange", clipRange_);
    encoder.encode("asset", asset_);
    encoder.encode("thumbnailAsset", thumbnailAsset_);
    encoder.encode("perceptualHash", perceptualHash_);
    encoder.encode("stableDurationMilliseconds", stableDurationMilliseconds_);
    encoder.encode("sceneChangeScore", sceneChangeScore_);
    encoder.encode("safety", safety_);
    encoder.encode("recognizedText", recognizedText_);
    encoder.encode("provenance", provenance_);
}

// The last step runs the checking constructor, so JSON that pairs an unsafe classification with an
// asset throws MeetingProcessingFailure from here.
VisualFrameObservation VisualFrameObservation::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<VisualCandidateID>("id");
    const auto kind = decoder.decode<VisualCandidateKind>("kind");
    const auto timestamp = decoder.decodeIfPresent<MediaTimestamp>("timestamp");
    const auto clipRange = decoder.decodeIfPresent<MediaTimeRange>("clipRange");
    auto asset = decoder.decodeIfPresent<MeetingAssetReference>("asset");
    auto thumbnail = decoder.decodeIfPresent<MeetingAssetReference>("thumbnailAsset");
    auto hash = decoder.decodeIfPresent<std::string>("perceptualHash");
    const auto stable = decoder.decode<std::int64_t>("stableDurationMilliseconds");
    // A score outside 0 to 1 throws MeetingContractError, so a caller can meet that error as well
    // as the privacy failure.
    const auto score = decoder.decode<UnitConfidence>("sceneChangeScore");
    const auto safety = decoder.decode<VisualSafetyClassification>("safety");
    auto text = decoder.decodeIfPresent<std::string>("recognizedText");
    auto provenance = decoder.decode<ArtifactProvenance>("provenance");
    // Function arguments are evaluated in an unspecified order; reading into locals first keeps
    // the order of the reads fixed, and with it which error comes up first.
    return VisualFrameObservation(std::move(id), kind, timestamp, clipRange, std::move(asset), std::move(thumbnail), std::move(hash),
                                  stable, score, safety, std::move(text), std::move(provenance));
}

void AudioExtractionRequest::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("recording", recording);
    encoder.encode("preferredRoles", preferredRoles);
}

AudioExtractionRequest AudioExtractionRequest::decode(const json::Decoder& decoder) {
    // Required here, whereas VisualCandidate::decode falls back to the current version when the
    // key is absent.
    const auto schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    auto recording = decoder.decode<ImmutableRecordingReference>("recording");
    // The list must be present but may be empty; choosing tracks from it is left to the back end.
    auto roles = decoder.decode<std::vector<RecordingAudioRole>>("preferredRoles");
    return {schemaVersion, std::move(recording), std::move(roles)};
}

void AudioExtractionResponse::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("audioAsset", audioAsset);
    encoder.encode("duration", duration);
    encoder.encode("selectedTrackIndexes", selectedTrackIndexes);
    encoder.encode("provenance", provenance);
}

AudioExtractionResponse AudioExtractionResponse::decode(const json::Decoder& decoder) {
    const auto schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    auto audioAsset = decoder.decode<MeetingAssetReference>("audioAsset");
    const auto duration = decoder.decode<MediaTimestamp>("duration");
    // The indexes are taken as read: negative or repeated ones are not filtered out.
    auto indexes = decoder.decode<std::vector<std::int64_t>>("selectedTrackIndexes");
    auto provenance = decoder.decode<ArtifactProvenance>("provenance");
    return {schemaVersion, std::move(audioAsset), duration, std::move(indexes), std::move(provenance)};
}

void VisualCandidateExtractionRequest::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("recording", recording);
    encoder.encode("captureEvents", captureEvents);
    encoder.encode("minimumStableDurationMilliseconds", minimumStableDurationMilliseconds);
    encoder.encode("sceneChangeThreshold", sceneChangeThreshold);
}

VisualCandidateExtractionRequest VisualCandidateExtractionRequest::decode(const json::Decoder& decoder) {
    const auto schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    auto recording = decoder.decode<ImmutableRecordingReference>("recording");
    // Nothing here sorts the events by timestamp or drops repeated IDs; they are handed on as
    // decoded.
    auto events = decoder.decode<std::vector<CaptureTimelineEvent>>("captureEvents");
    const auto minimum = decoder.decode<std::int64_t>("minimumStableDurationMilliseconds");
    // The threshold has the same type as an observation's scene change score, so both lie in 0 to
    // 1 and can be compared directly.
    const auto threshold = decoder.decode<UnitConfidence>("sceneChangeThreshold");
    return {schemaVersion, std::move(recording), std::move(events), minimum, threshold};
}

void VisualCandidateExtractionResponse::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("observations", observations);
    encoder.encode("provenance", provenance);
}

VisualCandidateExtractionResponse VisualCandidateExtractionResponse::decode(const json::Decoder& decoder) {
    const auto schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    // Each observation goes through the checking constructor, so a single unsafe one that retains
    // an asset makes the whole response fail to decode.
    auto observations = decoder.decode<std::vector<VisualFrameObservation>>("observations");
    auto provenance = decoder.decode<ArtifactProvenance>("provenance");
    return {schemaVersion, std::move(observations), std::move(provenance)};
}

// Negative values become 0, and the distance is also capped at 64, the number of bits in a
// perceptual hash. For example, -5 and 100 become 0 and 64. The minimum duration has no upper
// limit.
VisualCandidatePlanningConfiguration::VisualCandidatePlanningConfiguration(std::int64_t minimumStableDurationMilliseconds,
                                                                           std::int64_t duplicateHashDistance)
    : minimumStableDurationMilliseconds_(minimumStableDurationMilliseconds < 0 ? 0 : minimumStableDurationMilliseconds),
      duplicateHashDistance_(duplicateHashDistance < 0 ? 0 : (duplicateHashDistance > 64 ? 64 : duplicateHashDistance)) {}

void VisualCandidatePlanningConfiguration::encode(json::Encoder& encoder) const {
    encoder.encode("minimumStableDurationMilliseconds", minimumStableDurationMilliseconds_);
    encoder.encode("duplicateHashDistance", duplicateHashDistance_);
}

VisualCandidatePlanningConfiguration VisualCandidatePlanningConfiguration::decode(const json::Decoder& decoder) {
    // A stored configuration keeps its numbers as written, unclamped.
    VisualCandidatePlanningConfiguration configuration(0, 0);
    // The zeros given to the constructor are placeholders. Assigning the members directly bypasses
    // its clamping, so a stored distance of 100 stays 100 here, while passing 100 to the
    // constructor would give 64.
    configuration.minimumStableDurationMilliseconds_ = decoder.decode<std::int64_t>("minimumStableDurationMilliseconds");
    configuration.duplicateHashDistance_ = decoder.decode<std::int64_t>("duplicateHashDistance");
    return configuration;
}

void VisualCandidateRejection::encode(json::Encoder& encoder) const {
    encoder.encode("observationID", observationID);
    encoder.encode("reason", reason);
}

// The observation ID is a VisualCandidateID, the same type that VisualFrameObservation carries, so
// a rejection can be matched to its observation.
VisualCandidateRejection VisualCandidateRejection::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<VisualCandidateID>("observationID");
    const auto reason = decoder.decode<VisualCandidateRejectionReason>("reason");
    return {std::move(id), reason};
}

void PreparedVisualCandidates::encode(json::Encoder& encoder) const {
    encoder.encode("candidates", candidates);
    encoder.encode("rejections", rejections);
}

PreparedVisualCandidates PreparedVisualCandidates::decode(const json::Decoder& decoder) {
    // VisualCandidate::decode reapplies the safety, shape and hash rules, so one bad candidate
    // makes the whole result fail to decode.
    auto candidates = decoder.decode<std::vector<VisualCandidate>>("candidates");
    auto rejections = decoder.decode<std::vector<VisualCandidateRejection>>("rejections");
    // The two lists are not compared with each other, so an ID that appears in both is not refused
    // here.
    return {std::move(candidates), std::move(rejections)};
}

}  // namespace zentavo::meeting
