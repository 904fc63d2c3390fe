/*
 * Builds, checks and serializes visual candidates. The constructor is the gate: it throws a
 * VisualCandidateConstructionError unless safety, shape and perceptual hash pass, and
 * VisualCandidate::decode ends in the same constructor, so stored JSON meets the same rules. The
 * capture context and the relevance proposals are plain nested values with their own encode and
 * decode. Key names are spelled out by hand on both sides, so an encode and its decode must change
 * together.
 */
#include "ZentavoMeeting/Contracts/VisualCandidate.h"

#include "Foundation/Json/Json.h"
#include "Foundation/Text/TextOperations.h"

namespace zentavo::meeting {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool isWellFormedPerceptualHash(std::string_view text) {
    // Sixteen digits of four bits each make up the 64-bit hash. An empty text fails here, and a
    // 16-character text starting with 0x fails in the loop, because x is not a hexadecimal digit.
    if (text.size() != 16) return false;
    for (char c : text)
        if (!isHexDigit(c)) return false;
    return true;
}

std::string VisualCandidateConstructionError::message() const {
    switch (case_) {
        case Case::unsafeAsset: return "Only visuals classified safe for review may retain an asset.";
        case Case::invalidScreenshotShape: return "A screenshot requires one frame timestamp and no clip range.";
        case Case::invalidClipShape: return "A clip requires a nonempty range and thumbnail, with no frame timestamp.";
        case Case::invalidPerceptualHash: return "Visual perceptual hashes must be 64-bit hexadecimal strings.";
    }
    // Reached only if case_ holds none of the four listed values; it gives the function a return
    // on that path.
    return {};
}

// The initializers move the arguments into the members first, so the checks in the body must read
// the members: perceptualHash, for one, is already moved from. A throw from the body leaves no
// candidate behind.
VisualCandidate::VisualCandidate(MeetingSchemaVersion schemaVersion, VisualCandidateID id, VisualCandidateKind kind,
                                 MeetingAssetReference asset, std::optional<MeetingAssetReference> thumbnailAsset,
                                 std::optional<MediaTimestamp> frameTimestamp, std::optional<MediaTimeRange> clipRange,
                                 std::string perceptualHash, VisualSafetyClassification safety,
                                 VisualCaptureContext captureContext, std::vector<VisualRelevanceProposal> relevanceProposals,
                                 ArtifactProvenance provenance)
    : schemaVersion_(schemaVersion),
      id_(std::move(id)),
      kind_(kind),
      asset_(std::move(asset)),
      thumbnailAsset_(std::move(thumbnailAsset)),
      frameTimestamp_(frameTimestamp),
      clipRange_(clipRange),
      perceptualHash_(std::move(perceptualHash)),
      safety_(safety),
      captureContext_(std::move(captureContext)),
      relevanceProposals_(std::move(relevanceProposals)),
      provenance_(std::move(provenance)) {
    using Error = VisualCandidateConstructionError;
    // Safety comes before shape: an unsafe visual is refused as unsafe whatever else is wrong.
    if (safety_ != VisualSafetyClassification::safeForReview) throw Error(Error::Case::unsafeAsset);
    if (kind_ == VisualCandidateKind::clip) {
        // The test for a missing range must stay ahead of isEmpty(), as using -> on an empty
        // optional is undefined behaviour. A clip with a range and a thumbnail that also has a
        // frame timestamp is refused by the first test.
        if (frameTimestamp_ || !clipRange_ || clipRange_->isEmpty() || !thumbnailAsset_) throw Error(Error::Case::invalidClipShape);
    } else if (!frameTimestamp_ || clipRange_) {
        // This branch takes whatever is not a clip. The thumbnail is not looked at, so a
        // screenshot may have one or none.
        throw Error(Error::Case::invalidScreenshotShape);
    }
    if (!isWellFormedPerceptualHash(perceptualHash_)) throw Error(Error::Case::invalidPerceptualHash);
    // Lower-casing lets two candidates whose hashes differ only in letter case compare equal under
    // the defaulted operator==, provided their other fields match.
    perceptualHash_ = asciiLowercased(perceptualHash_);
}

// The constructor leaves a screenshot with a frame timestamp and no range, and a clip with a range
// and no frame timestamp, so one of the first two returns applies and zero is only a fallback.
MediaTimestamp VisualCandidate::representativeTimestamp() const {
    if (frameTimestamp_) return *frameTimestamp_;
    if (clipRange_) return clipRange_->start();
    return MediaTimestamp::zero();
}

void VisualCaptureContext::encode(json::Encoder& encoder) const {
    encoder.encode("stableDisplayID", stableDisplayID);
    encoder.encode("applicationBundleID", applicationBundleID);
    encoder.encode("applicationName", applicationName);
    encoder.encode("windowTitle", windowTitle);
    encoder.encode("sourceEventIDs", sourceEventIDs);
    encoder.encode("recognizedText", recognizedText);
}

VisualCaptureContext VisualCaptureContext::decode(const json::Decoder& decoder) {
    VisualCaptureContext context;
    context.stableDisplayID = decoder.decodeIfPresent<std::string>("stableDisplayID");
    context.applicationBundleID = decoder.decodeIfPresent<std::string>("applicationBundleID");
    context.applicationName = decoder.decodeIfPresent<std::string>("applicationName");
    context.windowTitle = decoder.decodeIfPresent<std::string>("windowTitle");
    // The one required key of the context: the list may be empty, but it must be present.
    context.sourceEventIDs = decoder.decode<std::vector<CaptureEventID>>("sourceEventIDs");
    context.recognizedText = decoder.decodeIfPresent<std::string>("recognizedText");
    return context;
}

void VisualRelevanceProposal::encode(json::Encoder& encoder) const {
    encoder.encode("topicID", topicID);
    encoder.encode("confidence", confidence);
    encoder.encode("reason", reason);
    encoder.encode("provenance", provenance);
}

VisualRelevanceProposal VisualRelevanceProposal::decode(const json::Decoder& decoder) {
    auto topicID = decoder.decode<TopicID>("topicID");
    // UnitConfidence checks the range, so 1.2 throws instead of becoming a proposal.
    const auto confidence = decoder.decode<UnitConfidence>("confidence");
    auto reason = decoder.decode<std::string>("reason");
    auto provenance = decoder.decode<ArtifactProvenance>("provenance");
    return {std::move(topicID), confidence, std::move(reason), std::move(provenance)};
}

void VisualCandidate::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion_);
    encoder.encode("id", id_);
    encoder.encode("kind", kind_);
    encoder.encode("asset", asset_);
    encoder.encode("thumbnailAsset", thumbnailAsset_);
    encoder.encode("frameTimestamp", frameTimestamp_);
    encoder.encode("clipRange", clipRange_);
    encoder.encode("perceptualHash", perceptualHash_);
    encoder.encode("safety", safety_);
    encoder.encode("captureContext", captureContext_);
    encoder.encode("relevanceProposals", relevanceProposals_);
    encoder.encode("provenance", provenance_);
}

VisualCandidate VisualCandidate::decode(const json::Decoder& decoder) {
    // JSON without a schema version is taken to be of the current one.
    const auto schemaVersion = decoder.decodeIfPresent<MeetingSchemaVersion>("schemaVersion").value_or(MeetingSchemaVersion::current());
    auto id = decoder.decode<VisualCandidateID>("id");
    const auto kind = decoder.decode<VisualCandidateKind>("kind");
    auto asset = decoder.decode<MeetingAssetReference>("asset");
    auto thumbnailAsset = decoder.decodeIfPresent<MeetingAssetReference>("thumbnailAsset");
    const auto frameTimestamp = decoder.decodeIfPresent<MediaTimestamp>("frameTimestamp");
    const auto clipRange = decoder.decodeIfPresent<MediaTimeRange>("clipRange");
    auto perceptualHash = decoder.decode<std::string>("perceptualHash");
    const auto safety = decoder.decode<VisualSafetyClassification>("safety");
    auto captureContext = decoder.decode<VisualCaptureContext>("captureContext");
    // An absent list and an empty one give the same candidate.
    auto proposals = decoder.decodeIfPresent<std::vector<VisualRelevanceProposal>>("relevanceProposals").value_or(
        std::vector<VisualRelevanceProposal>{});
    auto provenance = decoder.decode<ArtifactProvenance>("provenance");
    // The checks run only here, after the reads, so a decoding failure surfaces before a safety or
    // shape error.
    return VisualCandidate(schemaVersion, std::move(id), kind, std::move(asset), std::move(thumbnailAsset), frameTimestamp,
                           clipRange, std::move(perceptualHash), safety, std::move(captureContext), std::move(proposals),
                           std::move(provenance));
}

}  // namespace zentavo::meeting
