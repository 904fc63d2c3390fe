#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/Json/Coding.h"
#include "ZentavoMeeting/Contracts/ArtifactProvenance.h"
#include "ZentavoMeeting/Contracts/MediaTimeRange.h"
#include "ZentavoMeeting/Contracts/MeetingAssetReference.h"
#include "ZentavoMeeting/Contracts/MeetingStableID.h"
#include "ZentavoMeeting/Contracts/UnitConfidence.h"
#include "ZentavoMeeting/Contracts/VisualCandidate.h"

namespace zentavo::meeting {

// A raw screenshot or clip found by visual extraction, before planning. Privacy rule, checked on
// construction and decoding alike: anything not safe for review keeps nothing recoverable (no
// asset, thumbnail, perceptual hash or recognized text, not even an empty text). Nothing else is
// checked here; the planner judges shape, hash and stability.
class VisualFrameObservation {
public:
    // Throws MeetingProcessingFailure (privacyRejected) when the privacy rule is broken.
    VisualFrameObservation(VisualCandidateID id, VisualCandidateKind kind, std::optional<MediaTimestamp> timestamp,
                           std::optional<MediaTimeRange> clipRange, std::optional<MeetingAssetReference> asset,
                           std::optional<MeetingAssetReference> thumbnailAsset, std::optional<std::string> perceptualHash,
                           std::int64_t stableDurationMilliseconds, UnitConfidence sceneChangeScore,
                           VisualSafetyClassification safety, std::optional<std::string> recognizedText, ArtifactProvenance provenance);

    [[nodiscard]] const VisualCandidateID& id() const { return id_; }
    [[nodiscard]] VisualCandidateKind kind() const { return kind_; }
    [[nodiscard]] const std::optional<MediaTimestamp>& timestamp() const { return timestamp_; }
    [[nodiscard]] const std::optional<MediaTimeRange>& clipRange() const { return clipRange_; }
    [[nodiscard]] const std::optional<MeetingAssetReference>& asset() const { return asset_; }
    [[nodiscard]] const std::optional<MeetingAssetReference>& thumbnailAsset() const { return thumbnailAsset_; }
    [[nodiscard]] const std::optional<std::string>& perceptualHash() const { return perceptualHash_; }
    [[nodiscard]] std::int64_t stableDurationMilliseconds() const { return stableDurationMilliseconds_; }
    [[nodiscard]] UnitConfidence sceneChangeScore() const { return sceneChangeScore_; }
    [[nodiscard]] VisualSafetyClassification safety() const { return safety_; }
    [[nodiscard]] const std::optional<std::string>& recognizedText() const { return recognizedText_; }
    [[nodiscard]] const ArtifactProvenance& provenance() const { return provenance_; }

    friend bool operator==(const VisualFrameObservation&, const VisualFrameObservation&) = default;

    void encode(json::Encoder& encoder) const;
    static VisualFrameObservation decode(const json::Decoder& decoder);

private:
    VisualCandidateID id_;
    VisualCandidateKind kind_;
    std::optional<MediaTimestamp> timestamp_;
    std::optional<MediaTimeRange> clipRange_;
    std::optional<MeetingAssetReference> asset_;
    std::optional<MeetingAssetReference> thumbnailAsset_;
    std::optional<std::string> perceptualHash_;
    std::int64_t stableDurationMilliseconds_;
    UnitConfidence sceneChangeScore_;
    VisualSafetyClassification safety_;
    std::optional<std::string> recognizedText_;
    ArtifactProvenance provenance_;
};

}  // namespace zentavo::meeting
