#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Error.h"
#include "ZentavoMeeting/Contracts/ArtifactProvenance.h"
#include "ZentavoMeeting/Contracts/MediaTimeRange.h"
#include "ZentavoMeeting/Contracts/MeetingAssetReference.h"
#include "ZentavoMeeting/Contracts/MeetingSchemaVersion.h"
#include "ZentavoMeeting/Contracts/MeetingStableID.h"
#include "ZentavoMeeting/Contracts/UnitConfidence.h"

namespace zentavo::meeting {

enum class VisualCandidateKind { screenshot, clip };
constexpr auto enumTable(VisualCandidateKind) {
    return makeEnumTable<VisualCandidateKind>("VisualCandidateKind", {
        {VisualCandidateKind::screenshot, "screenshot"},
        {VisualCandidateKind::clip, "clip"},
    });
}

enum class VisualSafetyClassification { safeForReview, protectedContent, invalidFrame, transitionFrame, unknown };
constexpr auto enumTable(VisualSafetyClassification) {
    return makeEnumTable<VisualSafetyClassification>("VisualSafetyClassification", {
        {VisualSafetyClassification::safeForReview, "safeForReview"},
        {VisualSafetyClassification::protectedContent, "protectedContent"},
        {VisualSafetyClassification::invalidFrame, "invalidFrame"},
        {VisualSafetyClassification::transitionFrame, "transitionFrame"},
        {VisualSafetyClassification::unknown, "unknown"},
    });
}

[[nodiscard]] constexpr bool isEligibleForReview(VisualSafetyClassification safety) {
    return safety == VisualSafetyClassification::safeForReview;
}

// What was on screen when the visual was captured, as far as the capture timeline tells.
struct VisualCaptureContext {
    std::optional<std::string> stableDisplayID;
    std::optional<std::string> applicationBundleID;
    std::optional<std::string> applicationName;
    std::optional<std::string> windowTitle;
    std::vector<CaptureEventID> sourceEventIDs;
    std::optional<std::string> recognizedText;

    friend bool operator==(const VisualCaptureContext&, const VisualCaptureContext&) = default;


    void encode(json::Encoder& encoder) const;

    static VisualCaptureContext decode(const json::Decoder& decoder);
};

// Advice that a visual fits a topic; the user's selection is the decision.
struct VisualRelevanceProposal {
    TopicID topicID;
    UnitConfidence confidence;
    std::string reason;
    ArtifactProvenance provenance;

    friend bool operator==(const VisualRelevanceProposal&, const VisualRelevanceProposal&) = default;


    void encode(json::Encoder& encoder) const;

    static VisualRelevanceProposal decode(const json::Decoder& decoder);
};

class VisualCandidateConstructionError final : public Error {
public:
    enum class Case { unsafeAsset, invalidScreenshotShape, invalidClipShape, invalidPerceptualHash };

    explicit VisualCandidateConstructionError(Case value) : case_(value) {}
    [[nodiscard]] Case errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const VisualCandidateConstructionError& a, const VisualCandidateConstructionError& b) {
        return a.case_ == b.case_;
    }

private:
    Case case_;
};

// A screenshot or clip offered as a topic's visual. Only a safe, well-shaped candidate with a
// well-formed perceptual hash can exist: the constructor and the decoder apply the same rules.
class VisualCandidate {
public:
    // Rules in order: safety, shape by kind, perceptual hash; throws
    // VisualCandidateConstructionError for the first that fails. The hash is stored lower-cased.
    VisualCandidate(MeetingSchemaVersion schemaVersion, VisualCandidateID id, VisualCandidateKind kind,
                    MeetingAssetReference asset, std::optional<MeetingAssetReference> thumbnailAsset,
                    std::optional<MediaTimestamp> frameTimestamp, std::optional<MediaTimeRange> clipRange,
                    std::string perceptualHash, VisualSafetyClassification safety, VisualCaptureContext captureContext,
                    std::vector<VisualRelevanceProposal> relevanceProposals, ArtifactProvenance provenance);

    [[nodiscard]] const MeetingSchemaVersion& schemaVersion() const { return schemaVersion_; }
    [[nodiscard]] const VisualCandidateID& id() const { return id_; }
    [[nodiscard]] VisualCandidateKind kind() const { return kind_; }
    [[nodiscard]] const MeetingAssetReference& asset() const { return asset_; }
    [[nodiscard]] const std::optional<MeetingAssetReference>& thumbnailAsset() const { return thumbnailAsset_; }
    [[nodiscard]] const std::optional<MediaTimestamp>& frameTimestamp() const { return frameTimestamp_; }
    [[nodiscard]] const std::optional<MediaTimeRange>& clipRange() const { return clipRange_; }
    [[nodiscard]] const std::string& perceptualHash() const { return perceptualHash_; }
    [[nodiscard]] VisualSafetyClassification safety() const { return safety_; }
    [[nodiscard]] const VisualCaptureContext& captureContext() const { return captureContext_; }
    [[nodiscard]] const std::vector<VisualRelevanceProposal>& relevanceProposals() const { return relevanceProposals_; }
    [[nodiscard]] const ArtifactProvenance& provenance() const { return provenance_; }

    // The frame timestamp, else the clip range's start, else zero.
    [[nodiscard]] MediaTimestamp representativeTimestamp() const;

    friend bool operator==(const VisualCandidate&, const VisualCandidate&) = default;


    void encode(json::Encoder& encoder) const;

    static VisualCandidate decode(const json::Decoder& decoder);

private:
    MeetingSchemaVersion schemaVersion_;
    VisualCandidateID id_;
    VisualCandidateKind kind_;
    MeetingAssetReference asset_;
    std::optional<MeetingAssetReference> thumbnailAsset_;
    std::optional<MediaTimestamp> frameTimestamp_;
    std::optional<MediaTimeRange> clipRange_;
    std::string perceptualHash_;
    VisualSafetyClassification safety_;
    VisualCaptureContext captureContext_;
    std::vector<VisualRelevanceProposal> relevanceProposals_;
    ArtifactProvenance provenance_;
};

// Exactly 16 hexadecimal digits of either case, nothing else. Shared by the candidate, the
// bundle validator and the candidate planner so the three agree.
[[nodiscard]] bool isWellFormedPerceptualHash(std::string_view text);

}  // namespace zentavo::meeting
