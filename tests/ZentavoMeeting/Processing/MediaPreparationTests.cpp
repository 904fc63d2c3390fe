/*
 * Checks the records that feed visual candidate planning and audio extraction, both when built
 * directly and when decoded from JSON. The two paths differ on purpose: an observation applies its
 * privacy rule on both, while the planning configuration clamps its numbers in the constructor and
 * keeps decoded ones unchanged. Round trips compare whole records by equality, so a field lost in
 * encoding or decoding shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ZentavoMeeting/Contracts/MeetingJson.h"
#include "ZentavoMeeting/MeetingFixtures.h"
#include "ZentavoMeeting/Processing/AudioExtraction.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeeting/Processing/PreparedVisualCandidates.h"
#include "ZentavoMeeting/Processing/VisualCandidateExtraction.h"

namespace zentavo::meeting {
namespace {

namespace fx = fixtures;
using Safety = VisualSafetyClassification;

// Caught failures are compared with this by equality, so the code, the wording, the retry
// disposition and the two empty optionals all have to match.
const MeetingProcessingFailure privacyFailure(MeetingProcessingFailureCode::privacyRejected,
                                              "Protected or invalid visual observations cannot retain recoverable assets.",
                                              RetryDisposition::never(), std::nullopt, std::nullopt);

// Varies just what the privacy rule looks at: the safety class, the asset and the recognised text.
// The rest is fixed, so equal arguments give equal observations, and the decoding test can build
// its expected values here.
VisualFrameObservation observation(Safety safety, bool asset, std::optional<std::string> text = std::nullopt) {
    return VisualFrameObservation(VisualCandidateID("o"), VisualCandidateKind::screenshot, MediaTimestamp(10), std::nullopt,
                                  asset ? std::optional(fx::asset("o.png")) : std::nullopt, std::nullopt, std::nullopt, 700,
                                  UnitConfidence(0.3), safety, std::move(text), fx::provenance());
}

// For four classifications the same observation is built twice, without and then with an asset.
// The first must succeed and the second must throw, which pins the refusal on the asset and not on
// the classification itself.
TEST(VisualFrameObservation, PrivacyRuleIsTheOnlyCheck) {
    for (Safety safety : {Safety::protectedContent, Safety::invalidFrame, Safety::transitionFrame, Safety::unknown}) {
        const auto kept = observation(safety, false);
        EXPECT_EQ(kept.stableDurationMilliseconds(), 700);
        EXPECT_EQ(kept.timestamp(), MediaTimestamp(10));
        // Catching by hand, instead of using EXPECT_THROW, allows the whole failure to be
        // compared. ADD_FAILURE is reached when the constructor does not throw.
        try {
            (void)observation(safety, true);
            ADD_FAILURE();
        } catch (const MeetingProcessingFailure& failure) {
            EXPECT_EQ(failure, privacyFailure);
        }
    }
    // No asset is passed here, so the text alone has to cause the throw.
    EXPECT_THROW((void)observation(Safety::unknown, false, std::string()), MeetingProcessingFailure);  // empty text is still text

    // A safe clip of the wrong shape is built: the planner judges shape.
    EXPECT_NO_THROW((void)VisualFrameObservation(VisualCandidateID("o"), VisualCandidateKind::clip, MediaTimestamp(1), std::nullopt,
                                                 std::nullopt, std::nullopt, std::string("zz"), -3, UnitConfidence(0),
                                                 Safety::safeForReview, std::nullopt, fx::provenance()));
}

// Starts from a valid encoded observation with an asset and changes nothing but its safety value,
// so a decoding failure can come from the privacy rule alone.
TEST(VisualFrameObservation, DecodingAppliesThePrivacyRule) {
    const std::string safe = encodeMeetingJson(observation(Safety::safeForReview, true));
    json::Value leaking = json::parse(safe);
    leaking["safety"] = "protectedContent";
    try {
        (void)decodeMeetingJson<VisualFrameObservation>(json::serialize(leaking));
        ADD_FAILURE();
    } catch (const MeetingProcessingFailure& failure) {
        EXPECT_EQ(failure, privacyFailure);
    }
    // Without the asset the same document obeys the rule again and decodes to a normal protected
    // observation.
    leaking.erase("asset");
    EXPECT_EQ(decodeMeetingJson<VisualFrameObservation>(json::serialize(leaking)), observation(Safety::protectedContent, false));
    EXPECT_EQ(decodeMeetingJson<VisualFrameObservation>(safe), observation(Safety::safeForReview, true));
}

// The constructor raises -5 to 0 and -2 to 0, and lowers 100 to 64, the number of bits in a hash
// of 16 hex digits. Decoding the same -5 and 100 keeps both, and encoding writes them back
// unchanged, so code that reads a configuration cannot count on the clamped ranges.
TEST(MediaPreparationRecords, ConfigurationClampsOnlyWhenBuilt) {
    const VisualCandidatePlanningConfiguration built(-5, 100);
    EXPECT_EQ(built.minimumStableDurationMilliseconds(), 0);
    EXPECT_EQ(built.duplicateHashDistance(), 64);
    EXPECT_EQ(VisualCandidatePlanningConfiguration(5, -2).duplicateHashDistance(), 0);
    const auto decoded =
        decodeMeetingJson<VisualCandidatePlanningConfiguration>(R"({"minimumStableDurationMilliseconds":-5,"duplicateHashDistance":100})");
    EXPECT_EQ(decoded.minimumStableDurationMilliseconds(), -5);
    EXPECT_EQ(decoded.duplicateHashDistance(), 100);
    EXPECT_EQ(encodeMeetingJson(decoded), R"({"minimumStableDurationMilliseconds":-5,"duplicateHashDistance":100})");
}

// Empty optionals are left out of the JSON, not written as null. Stored kind names are
// case-sensitive, and an unknown name gives nullopt instead of an exception.
TEST(MediaPreparationRecords, EventsKindsAndRoundTrips) {
    const CaptureTimelineEvent bare{CaptureEventID("e"), MediaTimestamp(3), CaptureTimelineEventKind::sourceUnlocked, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(encodeMeetingJson(bare), R"({"id":"e","timestamp":3,"kind":"sourceUnlocked"})");
    EXPECT_EQ(fromStoredValue<CaptureTimelineEventKind>("sourceUnlocked"), CaptureTimelineEventKind::sourceUnlocked);
    EXPECT_EQ(fromStoredValue<CaptureTimelineEventKind>("SourceUnlocked"), std::nullopt);

    const AudioExtractionResponse audio{MeetingSchemaVersion{3, 0}, fx::asset("audio/meeting.m4a", "audio/mp4"), MediaTimestamp(5),
                                        {0, 2}, fx::provenance()};
    EXPECT_EQ(decodeMeetingJson<AudioExtractionResponse>(encodeMeetingJson(audio)), audio);
    const VisualCandidateExtractionRequest request{MeetingSchemaVersion::current(), fx::recording(), {bare}, 1'500, UnitConfidence(0.4)};
    EXPECT_EQ(decodeMeetingJson<VisualCandidateExtractionRequest>(encodeMeetingJson(request)), request);
    // The accepted candidate and the rejection have different IDs, so a mix-up of the two lists
    // would break the equality.
    const PreparedVisualCandidates prepared{{fx::screenshot("s", 1)}, {{VisualCandidateID("r"), VisualCandidateRejectionReason::duplicate}}};
    EXPECT_EQ(decodeMeetingJson<PreparedVisualCandidates>(encodeMeetingJson(prepared)), prepared);
}

}  // namespace
}  // namespace zentavo::meeting
