/*
 * Checks the rules a visual candidate must meet to be constructed, the JSON form of candidates,
 * and the text and JSON of validation issues. A table of argument sets goes through one builder,
 * and each row must either construct or fail with one given error. The JSON tests show that
 * decoding applies the same rules, so a candidate read from text is held to what the constructor
 * demands.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ZentavoMeeting/Contracts/MeetingJson.h"
#include "ZentavoMeeting/Contracts/MeetingValidationIssue.h"
#include "ZentavoMeeting/Contracts/VisualCandidate.h"
#include "ZentavoMeeting/MeetingFixtures.h"

namespace zentavo::meeting {

namespace visual_candidate_tests {
namespace {

namespace fx = fixtures;
using Error = VisualCandidateConstructionError::Case;
using Kind = VisualCandidateKind;
using Safety = VisualSafetyClassification;

// One row of the construction table, holding just the arguments that the rules look at. `clip` is
// a start and end pair, and an empty optional means the argument is not passed.
struct Shape {
    const char* name;
    Kind kind;
    bool thumbnail;
    std::optional<std::int64_t> frame;
    std::optional<std::pair<std::int64_t, std::int64_t>> clip;
    const char* hash;
    Safety safety;
    std::optional<Error> expected;  // nullopt: built
};

// Turns a row into a constructor call. All arguments that are not in the row are fixed, so a
// failure can be traced to the row's own fields. A refusal leaves as the constructor's exception.
VisualCandidate build(const Shape& s) {
    std::optional<MediaTimeRange> clipRange;
    // The range type accepts equal ends, as in 12,000 to 12,000, so refusing an empty clip is left
    // to the candidate.
    if (s.clip) clipRange = fx::range(s.clip->first, s.clip->second);
    std::optional<MediaTimestamp> frame;
    if (s.frame) frame = MediaTimestamp(*s.frame);
    std::optional<MeetingAssetReference> thumbnail;
    if (s.thumbnail) thumbnail = fx::asset("t.png");
    return VisualCandidate(MeetingSchemaVersion::current(), VisualCandidateID("c"), s.kind, fx::asset("a.png"), thumbnail, frame,
                           clipRange, s.hash, s.safety, VisualCaptureContext{}, {}, fx::provenance());
}

// The rules run in a fixed order: safety, then shape, then hash. Rows that break two rules prove
// it: the unknown clip without a thumbnail reports unsafeAsset, and the clip with both no
// thumbnail and a 15-digit hash reports invalidClipShape.
TEST(VisualCandidate, ConstructionRulesInOrder) {
    const char* good = "00ffaa0011223344";
    const std::pair<std::int64_t, std::int64_t> span{10'000, 14'000};
    // Frame 0 counts as a timestamp, and a thumbnail is optional for a screenshot but required for
    // a clip. The hashes with `g`, `0x`, `+` and `-` are all 16 characters long, so a length check
    // alone would accept them; each character has to be a hexadecimal digit.
    const Shape shapes[] = {
        {"screenshot", Kind::screenshot, false, 61'250, std::nullopt, good, Safety::safeForReview, std::nullopt},
        {"screenshot with thumbnail", Kind::screenshot, true, 0, std::nullopt, good, Safety::safeForReview, std::nullopt},
        {"clip", Kind::clip, true, std::nullopt, span, good, Safety::safeForReview, std::nullopt},
        {"protected screenshot", Kind::screenshot, false, 1, std::nullopt, good, Safety::protectedContent, Error::unsafeAsset},
        {"unknown clip without thumbnail", Kind::clip, false, std::nullopt, span, good, Safety::unknown, Error::unsafeAsset},
        {"screenshot with both", Kind::screenshot, false, 1, span, good, Safety::safeForReview, Error::invalidScreenshotShape},
        {"screenshot with neither", Kind::screenshot, false, std::nullopt, std::nullopt, good, Safety::safeForReview,
         Error::invalidScreenshotShape},
        {"empty clip", Kind::clip, true, std::nullopt, std::make_pair(12'000, 12'000), good, Safety::safeForReview, Error::invalidClipShape},
        {"clip with frame", Kind::clip, true, 5, span, good, Safety::safeForReview, Error::invalidClipShape},
        {"clip without thumbnail", Kind::clip, false, std::nullopt, span, good, Safety::safeForReview, Error::invalidClipShape},
        {"shape before hash", Kind::clip, false, std::nullopt, span, "00ffaa001122334", Safety::safeForReview, Error::invalidClipShape},
        {"15 digits", Kind::screenshot, false, 1, std::nullopt, "00ffaa001122334", Safety::safeForReview, Error::invalidPerceptualHash},
        {"17 digits", Kind::screenshot, false, 1, std::nullopt, "00ffaa00112233445", Safety::safeForReview, Error::invalidPerceptualHash},
        {"letter g", Kind::screenshot, false, 1, std::nullopt, "00ffaa001122334g", Safety::safeForReview, Error::invalidPerceptualHash},
        {"0x prefix", Kind::screenshot, false, 1, std::nullopt, "0x00ffaa00112233", Safety::safeForReview, Error::invalidPerceptualHash},
        {"sign", Kind::screenshot, false, 1, std::nullopt, "+00ffaa001122334", Safety::safeForReview, Error::invalidPerceptualHash},
        {"minus sign", Kind::screenshot, false, 1, std::nullopt, "-00ffaa001122334", Safety::safeForReview, Error::invalidPerceptualHash},
    };
    for (const Shape& shape : shapes) {
        try {
            (void)build(shape);
            // Reached only when construction succeeded, so a row that expects an error fails here.
            EXPECT_FALSE(shape.expected) << shape.name;
        } catch (const VisualCandidateConstructionError& error) {
            // Has to be an ASSERT: it leaves the test before the next line dereferences an empty
            // `expected`.
            ASSERT_TRUE(shape.expected) << shape.name << ": " << error.message();
            EXPECT_EQ(error.errorCase(), *shape.expected) << shape.name;
        }
    }
}

TEST(VisualCandidate, MessagesHashCaseAndRepresentativeTime) {
    EXPECT_EQ(VisualCandidateConstructionError(Error::unsafeAsset).message(), "Only visuals classified safe for review may retain an asset.");
    EXPECT_EQ(VisualCandidateConstructionError(Error::invalidScreenshotShape).message(),
              "A screenshot requires one frame timestamp and no clip range.");
    EXPECT_EQ(VisualCandidateConstructionError(Error::invalidClipShape).message(),
              "A clip requires a nonempty range and thumbnail, with no frame timestamp.");
    EXPECT_EQ(VisualCandidateConstructionError(Error::invalidPerceptualHash).message(),
              "Visual perceptual hashes must be 64-bit hexadecimal strings.");

    // Hash digits are accepted in either case and kept in lower case, so the same hash compares
    // equal however it was typed.
    EXPECT_EQ(fx::screenshot("s", 61'250, "00FFaa0011223344").perceptualHash(), "00ffaa0011223344");
    EXPECT_EQ(fx::screenshot("s", 61'250).representativeTimestamp(), MediaTimestamp(61'250));
    // A clip is represented by the start of its range, 10,000 here, and a screenshot by its single
    // frame.
    EXPECT_EQ(fx::clip("c", 10'000, 14'000).representativeTimestamp(), MediaTimestamp(10'000));
    EXPECT_TRUE(isEligibleForReview(Safety::safeForReview));
    EXPECT_FALSE(isEligibleForReview(Safety::transitionFrame));
}

TEST(VisualCandidate, JsonReaderDefaultsAndRules) {
    const VisualCandidate candidate = fx::clip("c", 10'000, 14'000);
    const std::string text = encodeMeetingJson(candidate);
    std::vector<std::string> keys;
    const json::Value document = json::parse(text);
    for (auto it = document.begin(); it != document.end(); ++it) keys.push_back(it.key());
    // The clip has no frame timestamp, and no key is written for it.
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "id", "kind", "asset", "thumbnailAsset", "clipRange", "perceptualHash",
                                              "safety", "captureContext", "relevanceProposals", "provenance"}));
    // The context's empty list is still written while its unset optionals are not.
    EXPECT_EQ(json::parse(text)["captureContext"], json::parse(R"({"sourceEventIDs":[]})"));

    // Both members may be missing from the text. They read as the current version and an empty
    // list, which is what makes the result equal to the original candidate.
    json::Value bare = json::parse(text);
    bare.erase("schemaVersion");
    bare.erase("relevanceProposals");
    EXPECT_EQ(decodeMeetingJson<VisualCandidate>(json::serialize(bare)), candidate);

    json::Value transition = json::parse(text);
    transition["safety"] = "transitionFrame";
    // Any class that is not eligible for review is refused at reading too, with the constructor's
    // own error type.
    EXPECT_THROW((void)decodeMeetingJson<VisualCandidate>(json::serialize(transition)), VisualCandidateConstructionError);
    json::Value video = json::parse(text);
    video["kind"] = "video";
    // An unknown kind fails earlier, as a decoding error, because there is no kind to construct a
    // candidate with.
    EXPECT_THROW((void)decodeMeetingJson<VisualCandidate>(json::serialize(video)), json::DecodingError);
    json::Value upper = json::parse(text);
    upper["perceptualHash"] = "0123456789ABCDEF";
    // Lower-casing applies to hashes read from JSON as well.
    EXPECT_EQ(decodeMeetingJson<VisualCandidate>(json::serialize(upper)).perceptualHash(), "0123456789abcdef");
}

TEST(MeetingValidationFailure, DescriptionAndIssueJson) {
    using Code = MeetingValidationIssue::Code;
    const MeetingValidationFailure two({{Code::duplicateIdentifier, "topics", "Topic identifiers must be unique."},
                                        {Code::emptyText, "topics[0].title", "Topic title is empty."}});
    // Each issue becomes "path: message", joined by line breaks with none at the end; no issues
    // give an empty text.
    EXPECT_EQ(two.message(), "topics: Topic identifiers must be unique.\ntopics[0].title: Topic title is empty.");
    EXPECT_EQ(MeetingValidationFailure({}).message(), "");
    // The same two issues in reverse order make a different failure, so the order in which issues
    // are reported is part of the value.
    EXPECT_NE(two, MeetingValidationFailure({two.issues()[1], two.issues()[0]}));

    const MeetingValidationIssue issue{Code::overlappingEvidence, "topics[0].evidence", "m"};
    EXPECT_EQ(encodeMeetingJson(issue), R"({"code":"overlappingEvidence","path":"topics[0].evidence","message":"m"})");
    // The reader takes the keys in any order and ignores the extra "x", although the writer keeps
    // one fixed order.
    EXPECT_EQ(decodeMeetingJson<MeetingValidationIssue>(R"({"message":"m","code":"overlappingEvidence","path":"topics[0].evidence","x":1})"),
              issue);
    // Codes must match exactly: a missing letter or a capital at the start is a decoding error and
    // does not fall back to some default code.
    for (const char* code : {"overlapingEvidence", "OverlappingEvidence"})
        EXPECT_THROW((void)decodeMeetingJson<MeetingValidationIssue>(std::string(R"({"code":")") + code + R"(","path":"p","message":"m"})"),
                     json::DecodingError);
}

}  // namespace
}  // namespace visual_candidate_tests

}  // namespace zentavo::meeting
