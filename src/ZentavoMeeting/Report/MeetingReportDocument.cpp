/*
 * Writes the report's records to JSON and reads them back, one encode and decode pair per record.
 * The document is the root: it hands its sections, lists, manifest and provenance to the encoder
 * under fixed keys, and the sections in turn hand over their citations and visual. The key strings
 * are the stored format, so both halves of a pair have to change together. Decoding rebuilds what
 * was written and does not repeat the composer's checks. One query, the list of candidates shown,
 * is answered here as well.
 */
#include "ZentavoMeeting/Report/MeetingReportDocument.h"

#include "Foundation/Json/Json.h"

namespace zentavo::meeting {

// The keys equal the member names but are separate strings, so renaming a member leaves the stored
// format as it was, while changing a key makes earlier documents unreadable under the new name.
void ReportEvidenceCitation::encode(json::Encoder& encoder) const {
    encoder.encode("evidenceID", evidenceID);
    encoder.encode("segmentID", segmentID);
    encoder.encode("speakerName", speakerName);
    encoder.encode("timeRange", timeRange);
    encoder.encode("excerpt", excerpt);
}

ReportEvidenceCitation ReportEvidenceCitation::decode(const json::Decoder& decoder) {
    auto evidenceID = decoder.decode<EvidenceID>("evidenceID");
    auto segmentID = decoder.decode<TranscriptSegmentID>("segmentID");
    // The name is optional because the composer leaves it empty when a segment or its speaker
    // cannot be found; the other four values are required.
    auto speakerName = decoder.decodeIfPresent<std::string>("speakerName");
    const auto timeRange = decoder.decode<MediaTimeRange>("timeRange");
    auto excerpt = decoder.decode<std::string>("excerpt");
    // The braces fill the members in declaration order, not by name. evidenceID and segmentID have
    // their own types, but swapping two members of one type would compile unnoticed.
    return {std::move(evidenceID), std::move(segmentID), std::move(speakerName), timeRange, std::move(excerpt)};
}

// The optional members are passed as they are, set or not, and are read back with decodeIfPresent.
void ReportVisual::encode(json::Encoder& encoder) const {
    encoder.encode("candidateID", candidateID);
    encoder.encode("kind", kind);
    encoder.encode("asset", asset);
    encoder.encode("thumbnailAsset", thumbnailAsset);
    encoder.encode("frameTimestamp", frameTimestamp);
    encoder.encode("clipRange", clipRange);
    encoder.encode("caption", caption);
    encoder.encode("approvedAt", approvedAt);
}

// Thumbnail, frame timestamp, clip range and caption may be missing whatever the kind. A clip
// without its range therefore decodes, and code that draws it has to test for that itself.
ReportVisual ReportVisual::decode(const json::Decoder& decoder) {
    auto candidateID = decoder.decode<VisualCandidateID>("candidateID");
    const auto kind = decoder.decode<VisualCandidateKind>("kind");
    auto asset = decoder.decode<MeetingAssetReference>("asset");
    auto thumbnailAsset = decoder.decodeIfPresent<MeetingAssetReference>("thumbnailAsset");
    const auto frameTimestamp = decoder.decodeIfPresent<MediaTimestamp>("frameTimestamp");
    const auto clipRange = decoder.decodeIfPresent<MediaTimeRange>("clipRange");
    auto caption = decoder.decodeIfPresent<std::string>("caption");
    const auto approvedAt = decoder.decode<Date>("approvedAt");
    // Title-like strings are moved; the kind, the times and the date are declared const and
    // copied.
    return {std::move(candidateID), kind, std::move(asset), std::move(thumbnailAsset), frameTimestamp, clipRange,
            std::move(caption), approvedAt};
}

// Lists are written even when empty, since decode asks for them with decode and not
// decodeIfPresent.
void ReportTopicSection::encode(json::Encoder& encoder) const {
    encoder.encode("topicID", topicID);
    encoder.encode("title", title);
    encoder.encode("summary", summary);
    encoder.encode("timeRange", timeRange);
    encoder.encode("evidence", evidence);
    encoder.encode("decisions", decisions);
    encoder.encode("actionItems", actionItems);
    encoder.encode("openQuestions", openQuestions);
    encoder.encode("visual", visual);
}

// The four lists are required keys, so a section without evidence needs an empty list. The visual
// alone may be absent, which stands for a topic that shows no picture.
ReportTopicSection ReportTopicSection::decode(const json::Decoder& decoder) {
    auto topicID = decoder.decode<TopicID>("topicID");
    auto title = decoder.decode<std::string>("title");
    auto summary = decoder.decode<std::string>("summary");
    const auto timeRange = decoder.decode<MediaTimeRange>("timeRange");
    auto evidence = decoder.decode<std::vector<ReportEvidenceCitation>>("evidence");
    auto decisions = decoder.decode<std::vector<MeetingInsight>>("decisions");
    auto actionItems = decoder.decode<std::vector<MeetingActionItem>>("actionItems");
    auto openQuestions = decoder.decode<std::vector<MeetingInsight>>("openQuestions");
    auto visual = decoder.decodeIfPresent<ReportVisual>("visual");
    // Title and summary are both strings, and decisions and openQuestions are both insight lists.
    // The compiler cannot catch a swap within either pair, so the order here must be kept equal to
    // the struct's.
    return {std::move(topicID), std::move(title),       std::move(summary),       timeRange,        std::move(evidence),
            std::move(decisions), std::move(actionItems), std::move(openQuestions), std::move(visual)};
}

// The keys differ from ReportVisual's for the same data: the file is clipAsset here and asset
// there, the span timeRange here and clipRange there.
void InteractiveReportClip::encode(json::Encoder& encoder) const {
    encoder.encode("topicID", topicID);
    encoder.encode("candidateID", candidateID);
    encoder.encode("clipAsset", clipAsset);
    encoder.encode("thumbnailAsset", thumbnailAsset);
    encoder.encode("timeRange", timeRange);
    encoder.encode("caption", caption);
}

// Unlike in ReportVisual, the thumbnail and the range are required, so a clip that has been read
// has both; the caption stays optional.
InteractiveReportClip InteractiveReportClip::decode(const json::Decoder& decoder) {
    auto topicID = decoder.decode<TopicID>("topicID");
    auto candidateID = decoder.decode<VisualCandidateID>("candidateID");
    auto clipAsset = decoder.decode<MeetingAssetReference>("clipAsset");
    auto thumbnailAsset = decoder.decode<MeetingAssetReference>("thumbnailAsset");
    const auto timeRange = decoder.decode<MediaTimeRange>("timeRange");
    auto caption = decoder.decodeIfPresent<std::string>("caption");
    // clipAsset and thumbnailAsset share a type, so their order here decides which one becomes the
    // clip.
    return {std::move(topicID), std::move(candidateID), std::move(clipAsset), std::move(thumbnailAsset), timeRange,
            std::move(caption)};
}

void InteractiveMeetingReportManifest::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("reportID", reportID);
    encoder.encode("clips", clips);
}

// The version is read as data and selects no other way of decoding. The report identifier is not
// compared with the enclosing document's, which this function does not see.
InteractiveMeetingReportManifest InteractiveMeetingReportManifest::decode(const json::Decoder& decoder) {
    const auto schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    auto reportID = decoder.decode<ReportID>("reportID");
    auto clips = decoder.decode<std::vector<InteractiveReportClip>>("clips");
    return {schemaVersion, std::move(reportID), std::move(clips)};
}

// Returns copies, so the result may outlive the document. Sections without a visual add nothing:
// three topics showing A, nothing and A give the two entries A, A, and positions in the result are
// therefore not topic positions.
std::vector<VisualCandidateID> MeetingReportDocument::approvedVisualCandidateIDs() const {
    std::vector<VisualCandidateID> result;
    for (const auto& section : topics) {
        if (section.visual) result.push_back(section.visual->candidateID);
    }
    return result;
}

// The manifest is nested as one object with its own version and report identifier, so it can be
// read without the rest of the document.
void MeetingReportDocument::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("id", id);
    encoder.encode("meetingBundleID", meetingBundleID);
    encoder.encode("title", title);
    encoder.encode("recordedAt", recordedAt);
    encoder.encode("recordingDuration", recordingDuration);
    encoder.encode("generatedAt", generatedAt);
    encoder.encode("executiveSummary", executiveSummary);
    encoder.encode("topics", topics);
    encoder.encode("decisions", decisions);
    encoder.encode("actionItems", actionItems);
    encoder.encode("openQuestions", openQuestions);
    encoder.encode("interactiveManifest", interactiveManifest);
    encoder.encode("provenance", provenance);
}

// Every key is required at this level, even for empty lists. A value that fails to decode leaves
// by the decoder's error before any document is built, so no half-filled one is returned.
MeetingReportDocument MeetingReportDocument::decode(const json::Decoder& decoder) {
    const auto schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    auto id = decoder.decode<ReportID>("id");
    auto meetingBundleID = decoder.decode<MeetingBundleID>("meetingBundleID");
    auto title = decoder.decode<std::string>("title");
    const auto recordedAt = decoder.decode<Date>("recordedAt");
    const auto recordingDuration = decoder.decode<MediaTimestamp>("recordingDuration");
    const auto generatedAt = decoder.decode<Date>("generatedAt");
    auto executiveSummary = decoder.decode<std::string>("executiveSummary");
    auto topics = decoder.decode<std::vector<ReportTopicSection>>("topics");
    auto decisions = decoder.decode<std::vector<MeetingInsight>>("decisions");
    auto actionItems = decoder.decode<std::vector<MeetingActionItem>>("actionItems");
    auto openQuestions = decoder.decode<std::vector<MeetingInsight>>("openQuestions");
    auto interactiveManifest = decoder.decode<InteractiveMeetingReportManifest>("interactiveManifest");
    auto provenance = decoder.decode<ArtifactProvenance>("provenance");
    // Fourteen values in declaration order. recordedAt and generatedAt are both dates, and
    // decisions and openQuestions the same list type, so these are the ones to watch when
    // reordering.
    return {schemaVersion,       std::move(id),          std::move(meetingBundleID),     std::move(title),
            recordedAt,          recordingDuration,      generatedAt,                    std::move(executiveSummary),
            std::move(topics),   std::move(decisions),   std::move(actionItems),         std::move(openQuestions),
            std::move(interactiveManifest), std::move(provenance)};
}

}  // namespace zentavo::meeting
