/*
 * Exercises the planner that sorts observed frames and clips into accepted candidates and
 * rejections with a reason. Tests describe observations with a small editable struct, plan() turns
 * them into real records and runs the planner, and two helpers reduce the result to IDs and
 * reasons for comparison. An observation passes through checks on its own fields, then a
 * comparison with hashes already accepted, and finally picks up the capture context from timeline
 * events up to its start. Results come out in time order and not in input order, so expected lists
 * must follow that order.
 */
#include <gtest/gtest.h>


#include "Foundation/Json/Json.h"
#include "ZentavoMeeting/MeetingFixtures.h"
#include "ZentavoMeeting/Processing/VisualCandidatePlanner.h"

namespace zentavo::meeting {
namespace {

namespace fx = fixtures;
using Reason = VisualCandidateRejectionReason;
using Safety = VisualSafetyClassification;

// The defaults describe a screenshot that the planner accepts under plan()'s settings, so a test
// needs to set just the field it is about.
struct Observation {
    std::string id;
    VisualCandidateKind kind = VisualCandidateKind::screenshot;
    // Time and clip range are separate optionals and are not tied to the kind. This lets a test
    // build a wrong shape, such as a clip that also has a frame time.
    std::optional<std::int64_t> at = 1'000;
    std::optional<std::pair<std::int64_t, std::int64_t>> clip;
    bool asset = true;
    bool thumbnail = false;
    std::optional<std::string> hash = "0000000000000000";
    std::int64_t stable = 5'000;
    Safety safety = Safety::safeForReview;
    std::optional<std::string> text;

    // Goes through the real constructor, so its privacy rule still applies: an observation with
    // protected safety must have asset set to false and no text, or this throws before the planner
    // is reached.
    VisualFrameObservation make() const {
        std::optional<MediaTimestamp> timestamp;
        if (at) timestamp = MediaTimestamp(*at);
        std::optional<MediaTimeRange> range;
        if (clip) range = fx::range(clip->first, clip->second);
        return VisualFrameObservation(VisualCandidateID(id), kind, timestamp, range,
                                      asset ? std::optional(fx::asset("v/" + id + ".png")) : std::nullopt,
                                      thumbnail ? std::optional(fx::asset("v/" + id + "-t.png")) : std::nullopt, hash, stable,
                                      UnitConfidence(0.5), safety, text, fx::provenance());
    }
};

// Two shots that both use the default hash count as duplicates at distance 0, so a test that wants
// both accepted must pass different hashes.
Observation shot(std::string id, std::int64_t at, std::string hash = "0000000000000000") {
    Observation o;
    o.id = std::move(id);
    o.at = at;
    o.hash = std::move(hash);
    return o;
}

// Starts from a shot and changes it into a valid clip. The 0 given as the frame time is a filler
// that reset() removes, since a clip with a frame time would be refused.
Observation film(std::string id, std::int64_t start, std::int64_t end, std::string hash) {
    Observation o = shot(std::move(id), 0, std::move(hash));
    o.kind = VisualCandidateKind::clip;
    o.at.reset();
    o.clip = std::make_pair(start, end);
    o.thumbnail = true;
    return o;
}

// By default the recording lasts 60 seconds, a frame must be stable for one second, and distance 0
// makes just identical hashes duplicates. The configuration is built through its constructor,
// which clamps, so negative limits cannot be tested through this helper.
PreparedVisualCandidates plan(const std::vector<Observation>& observations, const std::vector<CaptureTimelineEvent>& events = {},
                              std::int64_t duration = 60'000, std::int64_t minimumStable = 1'000, std::int64_t distance = 0) {
    std::vector<VisualFrameObservation> built;
    for (const auto& o : observations) built.push_back(o.make());
    return VisualCandidatePlanner::prepare(built, events, MediaTimestamp(duration),
                                           VisualCandidatePlanningConfiguration(minimumStable, distance));
}

// Keeps the planner's order, so comparing with a list checks the sorting along with the selection.
std::vector<std::string> acceptedIDs(const PreparedVisualCandidates& result) {
    std::vector<std::string> ids;
    for (const auto& c : result.candidates) ids.push_back(c.id().rawValue());
    return ids;
}

std::vector<std::pair<std::string, Reason>> rejections(const PreparedVisualCandidates& result) {
    std::vector<std::pair<std::string, Reason>> out;
    for (const auto& r : result.rejections) out.emplace_back(r.observationID.rawValue(), r.reason);
    return out;
}

// Several cases carry two faults, and the expected reason shows which check comes first: safety
// before asset and hash, asset and stability before hash, hash before shape. Others sit on a
// boundary: stability of exactly 1'000 ms and a screenshot at exactly 60'000 ms are accepted,
// while 999 and 60'001 are not.
TEST(VisualCandidatePlanner, FirstFailingTestDecidesTheReason) {
    struct Case {
        const char* name;
        Observation observation;
        // Empty means that the observation must be accepted.
        std::optional<Reason> reason;
    };
    // Applies a change to a fresh valid shot and returns it, so the cases cannot affect one
    // another.
    auto o = [](auto change) {
        Observation base = shot("o", 1'000, "00000000000000ff");
        change(base);
        return base;
    };
    const Case cases[] = {
        {"unsafe without asset", o([](Observation& x) { x.safety = Safety::protectedContent; x.asset = false; x.hash.reset(); }),
         Reason::protectedOrUnsafe},
        {"no asset and bad hash", o([](Observation& x) { x.asset = false; x.hash = "zz"; }), Reason::missingAsset},
        {"unstable and bad hash", o([](Observation& x) { x.stable = 999; x.hash = "zz"; }), Reason::unstableFrame},
        {"stable exactly at the minimum", o([](Observation& x) { x.stable = 1'000; }), std::nullopt},
        {"hash absent", o([](Observation& x) { x.hash.reset(); }), Reason::invalidPerceptualHash},
        {"hash empty", o([](Observation& x) { x.hash = ""; }), Reason::invalidPerceptualHash},
        {"hash of 15", o([](Observation& x) { x.hash = "000000000000000"; }), Reason::invalidPerceptualHash},
        {"hash of 17", o([](Observation& x) { x.hash = "00000000000000000"; }), Reason::invalidPerceptualHash},
        {"hash beyond f", o([](Observation& x) { x.hash = "000000000000000g"; }), Reason::invalidPerceptualHash},
        {"bad hash before bad shape", o([](Observation& x) { x.hash = "x"; x.at.reset(); }), Reason::invalidPerceptualHash},
        {"screenshot with clip range", o([](Observation& x) { x.clip = std::make_pair(0, 5); }), Reason::invalidShape},
        {"clip without thumbnail",
         o([](Observation& x) { x.kind = VisualCandidateKind::clip; x.at.reset(); x.clip = std::make_pair(0, 5); }), Reason::invalidShape},
        {"zero-length clip",
         o([](Observation& x) { x.kind = VisualCandidateKind::clip; x.at.reset(); x.clip = std::make_pair(5, 5); x.thumbnail = true; }),
         Reason::invalidShape},
        {"clip with frame time",
         o([](Observation& x) { x.kind = VisualCandidateKind::clip; x.clip = std::make_pair(0, 5); x.thumbnail = true; }),
         Reason::invalidShape},
        {"screenshot at the end", o([](Observation& x) { x.at = 60'000; }), std::nullopt},
        {"screenshot after the end", o([](Observation& x) { x.at = 60'001; }), Reason::outsideRecording},
        {"clip ending after the end", film("o", 59'000, 60'001, "00000000000000ff"), Reason::outsideRecording},
    };
    // Each case is planned alone. Most share one hash, and planning them together would bring in
    // duplicate rejections.
    for (const Case& c : cases) {
        const auto result = plan({c.observation});
        if (c.reason) {
            // Comparing the full list also checks that an observation with two faults is reported
            // once, with a single reason.
            EXPECT_EQ(rejections(result), (std::vector<std::pair<std::string, Reason>>{{"o", *c.reason}})) << c.name;
        } else {
            EXPECT_EQ(acceptedIDs(result), std::vector<std::string>{"o"}) << c.name;
        }
    }
}

// The clip starts at 500 and comes first. The two shots tie at 2'000 and are passed as b, a, yet
// come out as a, b, so ties do not depend on input order. The shot at 100 would lead the list but
// is refused for its hash.
TEST(VisualCandidatePlanner, PlanningOrderAndCandidateFields) {
    Observation upper = shot("b", 2'000, "ABCDEF0000000000");
    upper.text = "slide text";
    const auto result = plan({upper, film("c", 500, 900, "0000000000000f0f"), shot("a", 2'000, "00000000000000f0"),
                              shot("z", 100, "zz")});
    EXPECT_EQ(acceptedIDs(result), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(rejections(result), (std::vector<std::pair<std::string, Reason>>{{"z", Reason::invalidPerceptualHash}}));

    const VisualCandidate& b = result.candidates[2];
    // The hash was given in capitals; an accepted candidate stores it in lower case, so later
    // comparisons need not deal with letter case.
    EXPECT_EQ(b.perceptualHash(), "abcdef0000000000");
    EXPECT_EQ(b.schemaVersion(), MeetingSchemaVersion::current());
    EXPECT_EQ(b.frameTimestamp(), MediaTimestamp(2'000));
    EXPECT_FALSE(b.clipRange());
    // Text recognised in the frame moves into the capture context. It does not come from a
    // timeline event, as none were passed.
    EXPECT_EQ(b.captureContext().recognizedText, "slide text");
    EXPECT_TRUE(b.relevanceProposals().empty());
    EXPECT_EQ(b.provenance(), fx::provenance());
    // A clip keeps its range and gets no frame time; its start is used for ordering without being
    // stored as one.
    EXPECT_EQ(result.candidates[0].clipRange(), fx::range(500, 900));
    EXPECT_FALSE(result.candidates[0].frameTimestamp());
    EXPECT_TRUE(plan({}).candidates.empty());
}

// The distance is the number of differing bits between two hashes, and a value equal to the limit
// still counts as a duplicate. In the chained case, 0 and 3 differ in two bits, so b is refused at
// limit 2; 3 and f also differ in two bits, but 0 and f differ in four, so c stays.
TEST(VisualCandidatePlanner, DuplicatesCompareWithAcceptedHashesOnly) {
    // Distance 0: the same value in the other letter case is a duplicate.
    EXPECT_EQ(rejections(plan({shot("a", 1, "00000000000000ab"), shot("b", 2, "00000000000000AB")})),
              (std::vector<std::pair<std::string, Reason>>{{"b", Reason::duplicate}}));
    // Distance 3: three differing bits are a duplicate, four are not.
    EXPECT_EQ(acceptedIDs(plan({shot("a", 1, "0000000000000000"), shot("b", 2, "0000000000000007"), shot("c", 3, "000000000000000f")},
                               {}, 60'000, 0, 3)),
              (std::vector<std::string>{"a", "c"}));
    // C is near B but not A; B was refused, so C is accepted.
    EXPECT_EQ(acceptedIDs(plan({shot("a", 1, "0000000000000000"), shot("b", 2, "0000000000000003"), shot("c", 3, "000000000000000f")},
                               {}, 60'000, 0, 2)),
              (std::vector<std::string>{"a", "c"}));
    // A refused observation's hash never counts.
    EXPECT_EQ(acceptedIDs(plan({shot("a", 60'001, "0000000000000000"), shot("b", 60'000, "0000000000000000")})),
              (std::vector<std::string>{"b"}));
}

// Decoding skips the constructor's clamping, and the planner adds none of its own. With a limit of
// -1 even identical hashes, at distance 0, are too far apart to be duplicates. With a limit of 100
// any two hashes match, because 64 bits can differ in at most 64 places.
TEST(VisualCandidatePlanner, DecodedConfigurationsAreUsedAsTheyStand) {
    const auto loose =
        json::decode<VisualCandidatePlanningConfiguration>(R"({"minimumStableDurationMilliseconds":-5,"duplicateHashDistance":-1})");
    const auto strict =
        json::decode<VisualCandidatePlanningConfiguration>(R"({"minimumStableDurationMilliseconds":0,"duplicateHashDistance":100})");
    std::vector<VisualFrameObservation> built;
    Observation a = shot("a", 1, "0000000000000000");
    // Lies between the decoded minimum of -5 and the clamped value of 0, so this frame is accepted
    // only if the planner uses the minimum as decoded.
    a.stable = -1;
    built.push_back(a.make());
    built.push_back(shot("b", 2, "0000000000000000").make());
    built.push_back(shot("c", 3, "ffffffffffffffff").make());
    const auto none = VisualCandidatePlanner::prepare(built, {}, MediaTimestamp(10),
                                                      loose);
    EXPECT_EQ(none.candidates.size(), 3u);  // nothing unstable, nothing a duplicate
    // Replaced because a stability of -1 would fail the strict minimum of 0 and hide the duplicate
    // check; the new shot has the default 5'000.
    built[0] = shot("a", 1, "0000000000000000").make();
    const auto all = VisualCandidatePlanner::prepare(built, {}, MediaTimestamp(10),
                                                     strict);
    // The first accepted hash blocks the other two: b is at distance 0 and c at 64, both within
    // 100.
    EXPECT_EQ(acceptedIDs(all), std::vector<std::string>{"a"});
}

// Puts the value into the field that belongs to the kind of event. An omitted value or name stays
// empty, which lets a test describe an application change that carries no details.
CaptureTimelineEvent event(std::string id, std::int64_t at, CaptureTimelineEventKind kind, std::optional<std::string> value = std::nullopt,
                           std::optional<std::string> name = std::nullopt) {
    CaptureTimelineEvent e{CaptureEventID(id), MediaTimestamp(at), kind, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    switch (kind) {
        case CaptureTimelineEventKind::displayChanged: e.stableDisplayID = value; break;
        case CaptureTimelineEventKind::applicationChanged:
            e.applicationBundleID = value;
            e.applicationName = name;
            break;
        case CaptureTimelineEventKind::windowChanged: e.windowTitle = value; break;
        default: e.windowTitle = "ignored"; break;  // values on other kinds are never read
    }
    return e;
}

// The context is built by applying events in time order up to and including the observation's
// start. The events are listed out of order on purpose, so the planner has to sort them itself.
// The two hashes are bitwise opposites, so neither observation is dropped as a duplicate.
TEST(VisualCandidatePlanner, CaptureContextAtTheObservationStart) {
    using K = CaptureTimelineEventKind;
    const std::vector<CaptureTimelineEvent> events = {
        event("e5", 5'000, K::applicationChanged, "org.inside", "Inside"),  // during the clip: not applied
        event("e2", 1'000, K::applicationChanged, "org.editor", "Editor"),
        event("e1", 0, K::displayChanged, "display-a"),
        event("e3", 1'000, K::windowChanged, "Plan.txt"),
        event("e4", 2'000, K::sourceLocked),
        event("e0", 1'000, K::manualImportantMoment),
    };
    const auto result = plan({film("clip", 2'000, 8'000, "0f0f0f0f0f0f0f0f"), shot("late", 6'000, "f0f0f0f0f0f0f0f0")}, events);
    // ASSERT stops the test here, because the lines below index both candidates and would read
    // past the end if one were missing.
    ASSERT_EQ(result.candidates.size(), 2u);
    const VisualCaptureContext& atClip = result.candidates[0].captureContext();
    EXPECT_EQ(atClip.stableDisplayID, "display-a");
    EXPECT_EQ(atClip.applicationBundleID, "org.editor");
    EXPECT_EQ(atClip.applicationName, "Editor");
    EXPECT_EQ(atClip.windowTitle, "Plan.txt");
    std::vector<std::string> ids;
    for (const auto& id : atClip.sourceEventIDs) ids.push_back(id.rawValue());
    // The event at 0 comes first, then the three at 1'000 in ID order, then e4 at exactly 2'000,
    // the clip's start. Events that change no field, e0 and e4, are listed too, while e5 at 5'000
    // comes too late.
    EXPECT_EQ(ids, (std::vector<std::string>{"e1", "e0", "e2", "e3", "e4"}));

    const VisualCaptureContext& later = result.candidates[1].captureContext();
    // At 6'000 the event e5 has taken effect, so the application is the later one and all six
    // events are listed. The context is worked out for each observation on its own.
    EXPECT_EQ(later.applicationName, "Inside");
    EXPECT_EQ(later.sourceEventIDs.size(), 6u);

    // An application change without a name clears the earlier one; the window title stays.
    const auto cleared = plan({shot("s", 3'000, "00000000000000ff")},
                              {event("a", 0, K::applicationChanged, "org.x", "X"), event("w", 0, K::windowChanged, "W"),
                               event("b", 1'000, K::applicationChanged)});
    // The change at 1'000 replaces the application details as a whole instead of keeping the old
    // name where the new one is empty.
    EXPECT_FALSE(cleared.candidates[0].captureContext().applicationName);
    EXPECT_EQ(cleared.candidates[0].captureContext().windowTitle, "W");

    // Without events or recognised text, the context equals a default-constructed one.
    const auto noEvents = plan({shot("s", 3'000)});
    EXPECT_EQ(noEvents.candidates[0].captureContext(), VisualCaptureContext{});
}

}  // namespace
}  // namespace zentavo::meeting
