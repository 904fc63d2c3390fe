/*
 * Checks the JSON form of a report document: a composed report is encoded, its JSON tree is
 * inspected or altered, and the text is decoded again and compared. sampleDocument() builds a new
 * document on every call, so edits in one test do not reach another. The edits pick topics by
 * index and so rely on its order: topic 0 has a screenshot, topic 1 a clip and topic 2 no visual.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "ZentavoMeeting/MeetingFixtures.h"
#include "ZentavoMeeting/Contracts/MeetingJson.h"
#include "ZentavoMeeting/Report/MeetingReportComposer.h"

namespace zentavo::meeting {

namespace meeting_report_document_tests {
namespace {

namespace fx = fixtures;

// A composed report with a screenshot section, a clip section and a section without visual.
MeetingReportDocument sampleDocument() {
    MeetingBundle bundle = fx::bundle();
    bundle.topics = {fx::topic("t1"), fx::topic("t2"), fx::topic("t3")};
    bundle.visualSelections = {fx::selection("t1", VisualSelectionKind::screenshot, "cand-1"),
                               fx::selection("t2", VisualSelectionKind::clip, "cand-2"),
                               fx::selection("t3", VisualSelectionKind::noVisual, std::nullopt)};
    // Without a speaker on this segment the first topic's first evidence has no speakerName, which
    // the tests below need as their absent optional.
    bundle.transcript->segments[0].speakerID.reset();
    return MeetingReportComposer::compose(bundle, ReportID("r-1"), Date{1765550000.25});
}

// An ordered_json keeps the keys in the order they were written; the plain json type would sort
// them by name and hide the encoder's order.
nlohmann::ordered_json asJson(const MeetingReportDocument& document) { return nlohmann::ordered_json::parse(encodeMeetingJson(document)); }

TEST(MeetingReportDocument, JsonRoundTripKeepsTheDocumentAndLeavesAbsentOptionalsOut) {
    const MeetingReportDocument document = sampleDocument();
    const auto json = asJson(document);
    EXPECT_EQ(decodeMeetingJson<MeetingReportDocument>(json.dump()), document);

    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "id", "meetingBundleID", "title", "recordedAt", "recordingDuration",
                                              "generatedAt", "executiveSummary", "topics", "decisions", "actionItems",
                                              "openQuestions", "interactiveManifest", "provenance"}));
    EXPECT_FALSE(json["topics"][2].contains("visual"));
    EXPECT_FALSE(json["topics"][0]["evidence"][0].contains("speakerName"));
    EXPECT_FALSE(json["topics"][0]["visual"].contains("clipRange"));
    EXPECT_EQ(json["topics"][1]["visual"]["kind"], "clip");
    // A duration written as 600000.0 would parse as a float and fail here.
    EXPECT_TRUE(json["recordingDuration"].is_number_integer());
}

TEST(MeetingReportDocument, NullOptionalsReadAsAbsentAndUnknownKeysAreIgnored) {
    const MeetingReportDocument document = sampleDocument();
    auto json = asJson(document);
    // Null goes where the sample has no value, so the result can equal the original only if null
    // reads as absent.
    json["topics"][0]["evidence"][0]["speakerName"] = nullptr;
    json["topics"][2]["visual"] = nullptr;
    json["somethingNew"] = 42;
    json["topics"][0]["unknown"] = "x";
    EXPECT_EQ(decodeMeetingJson<MeetingReportDocument>(json.dump()), document);
}

TEST(MeetingReportDocument, MissingOrMistypedRequiredKeysFailTheRead) {
    const auto json = asJson(sampleDocument());
    // The blank id and the range ending at 0 have the right JSON type, so the read has to reject
    // their values.
    const std::vector<std::function<void(nlohmann::ordered_json&)>> breakers{
        [](auto& j) { j.erase("interactiveManifest"); },
        [](auto& j) { j["recordingDuration"] = "600000"; },
        [](auto& j) { j["topics"][0]["evidence"][0]["timeRange"]["end"] = 0; },
        [](auto& j) { j["id"] = "  "; },
        [](auto& j) { j["topics"][1]["visual"].erase("approvedAt"); },
    };
    for (std::size_t i = 0; i < breakers.size(); ++i) {
        auto broken = json;
        breakers[i](broken);
        EXPECT_ANY_THROW((void)decodeMeetingJson<MeetingReportDocument>(broken.dump())) << "case " << i;
    }
}

TEST(MeetingReportDocument, ReadsAClipWithoutThumbnailUnchecked) {
    auto json = asJson(sampleDocument());
    // Decoding leaves the pairing of clip and thumbnail unchecked; the exporter is what refuses
    // such a clip, as an invalid image.
    json["topics"][1]["visual"].erase("thumbnailAsset");
    const auto document = decodeMeetingJson<MeetingReportDocument>(json.dump());
    EXPECT_FALSE(document.topics[1].visual->thumbnailAsset.has_value());
}

TEST(MeetingReportDocument, ApprovedVisualsKeepRepeatsAndAbsentDiffersFromEmptySpeaker) {
    MeetingReportDocument document = sampleDocument();
    // Topics 0 and 2 now share cand-1, so the list follows topic order and keeps the repeat.
    document.topics[2].visual = document.topics[0].visual;
    EXPECT_EQ(document.approvedVisualCandidateIDs(),
              (std::vector<VisualCandidateID>{VisualCandidateID("cand-1"), VisualCandidateID("cand-2"), VisualCandidateID("cand-1")}));

    MeetingReportDocument withEmptyName = document;
    withEmptyName.topics[0].evidence[0].speakerName = "";
    EXPECT_NE(withEmptyName, document);
}

}  // namespace
}  // namespace meeting_report_document_tests

}  // namespace zentavo::meeting
