/*
 * Checks how timeline values are read from and written to JSON. The tests decode literal text and
 * compare it with values built through the fixtures, or encode a value and compare or search the
 * text. Reading ends in the same checks as building a value in code, so bad input can fail in two
 * ways: a decoding error when the shape of the JSON is wrong, or a TimelineModelError when the
 * shape is right but the timeline breaks a rule.
 */
#include <gtest/gtest.h>

#include <string>

#include "ZentavoEditor/EditorTestSupport.h"
#include "ZentavoEditor/Timeline/EditorTimeline.h"
#include "ZentavoEditor/Timeline/TimelineFixtures.h"
#include "ZentavoEditor/Timeline/TimelineModelError.h"

namespace zentavo::editor {

namespace timeline_json_tests {
namespace {

using namespace testing;
using E = TimelineModelError;
using Kind = json::DecodingError::Kind;

// Adjacent raw literals join into one string without line breaks, so this can be pasted straight
// into a larger JSON object.
const std::string layer =
    R"({"transform":{"position":{"x":0.5,"y":0.5},"scale":{"x":1,"y":1},"rotationDegrees":0},"opacity":1,)"
    R"("crop":{"top":0,"leading":0,"bottom":0,"trailing":0},"cornerRadius":0,)"
    R"("border":{"width":0,"color":{"red":0,"green":0,"blue":0,"alpha":0}},)"
    R"("shadow":{"offset":{"x":0,"y":0},"blurRadius":0,"color":{"red":0,"green":0,"blue":0,"alpha":0}},)"
    R"("blurRadius":0,"volume":1,"animation":{}})";

// The id is pasted in without escaping, so it must not hold quotes or backslashes. The source
// range and link group are left out on purpose of the round trip below, which looks for their keys
// in the output.
std::string media(const std::string& id, std::int64_t start, std::int64_t duration) {
    return R"({"id":")" + id + R"(","range":{"start":)" + std::to_string(start) + R"(,"duration":)" + std::to_string(duration) +
           R"(},"content":{"media":{"_0":{"assetID":"video","includesAssetAudio":true,"layer":)" + layer + "}}}}";
}

TEST(TimelineJson, DefaultsSortsAndRoundTrips) {
    // Missing keys and explicit nulls both fall back to the empty timeline's values.
    EXPECT_EQ(json::decode<EditorTimeline>("{}"), EditorTimeline::empty());
    EXPECT_EQ(json::decode<EditorTimeline>(R"({"revision":null,"tracks":null})"), EditorTimeline::empty());
    EXPECT_EQ(encoded(EditorTimeline::empty()), R"({"revision":0,"tracks":[],"transitions":[],"markers":[]})");

    // Policy, both flags and items are left out here, so this pins their defaults.
    const auto minimal = json::decode<TimelineTrack>(R"({"id":"t","name":"","kind":"audio"})");
    EXPECT_EQ(minimal, TimelineTrack(trackID("t"), "", TimelineTrackKind::audio, TrackCollisionPolicy::disallowOverlap, false, false, {}));

    // Items and transitions are listed out of order to show that reading sorts them. Item a covers
    // 0 to 2000000 and b starts at 2000000, so they touch and may be joined by transitions.
    const std::string text = R"({"revision":3,"tracks":[{"id":"v","name":"Video","kind":"primaryVideo","items":[)" + media("b", 2000000, 1000000) +
                             "," + media("a", 0, 2000000) +
                             R"(]}],"transitions":[{"id":"t2","fromItemID":"a","toItemID":"b","duration":500000,"kind":{"crossDissolve":{"_0":1}}},)"
                             R"({"id":"t1","fromItemID":"a","toItemID":"b","duration":1,"kind":{"dipToColor":{"_0":{"red":1,"green":1,"blue":1,"alpha":1}}}}],)"
                             R"("markers":[{"id":"m","time":1000000,"title":"Intro"}]})";
    const auto timeline = json::decode<EditorTimeline>(text);
    EXPECT_EQ(timeline.revision(), 3u);
    EXPECT_EQ(timeline.tracks()[0].items()[0].id(), itemID("a"));
    EXPECT_EQ(timeline.transitions()[0].id().rawValue(), "t1");
    // The text gives no alignment for t2, so centeredOnCut is what reading fills in.
    EXPECT_EQ(timeline.transitions()[1].alignment(), TransitionAlignment::centeredOnCut);
    EXPECT_EQ(json::decode<EditorTimeline>(encoded(timeline)), timeline);

    // Unset optional fields are left out of the output rather than written as null.
    const std::string written = encoded(timeline.tracks()[0].items()[0]);
    EXPECT_EQ(written.find("sourceRange"), std::string::npos);
    EXPECT_EQ(written.find("linkGroupID"), std::string::npos);
    EXPECT_EQ(written.find("null"), std::string::npos);
}

TEST(TimelineJson, CaseObjects) {
    EXPECT_EQ(encoded(TimelineTransitionKind(transition_kind::Wipe{WipeDirection::down})), R"({"wipe":{"direction":"down"}})");
    EXPECT_EQ(encoded(TimelineTransitionKind(transition_kind::CustomAnimation{assetID("anim")})), R"({"customAnimation":{"assetID":"anim"}})");
    // The payload key may be missing for crossDissolve, which then takes its default value,
    // whereas wipe needs its direction.
    EXPECT_EQ(json::decode<TimelineTransitionKind>(R"({"crossDissolve":{}})"), TimelineTransitionKind(transition_kind::CrossDissolve{}));
    // The kinds separate the ways a case object can be wrong: a payload that is no object, two
    // known cases at once or an unknown case is a type mismatch, a missing payload key is
    // keyNotFound, and an unknown enum word is dataCorrupted.
    const struct {
        std::string text;
        Kind kind;
    } failures[] = {
        {R"({"crossDissolve":true})", Kind::typeMismatch},
        {R"({"wipe":{}})", Kind::keyNotFound},
        {R"({"crossDissolve":{},"wipe":{"direction":"up"}})", Kind::typeMismatch},
        {R"({"fade":{}})", Kind::typeMismatch},
        {R"({"wipe":{"direction":"diagonal"}})", Kind::dataCorrupted},
    };
    for (const auto& f : failures) EXPECT_EQ(decodingErrorKind<TimelineTransitionKind>(f.text), f.kind) << f.text;
    EXPECT_EQ(decodingErrorKind<TimelineItemContent>(R"({"media":{}})"), Kind::keyNotFound);
    EXPECT_EQ(decodingErrorKind<TimelineItemContent>(R"({"caption":{"_0":{"assetID":"c"}},"audio":{"_0":{"assetID":"a","gain":1}}})"),
              Kind::typeMismatch);
    // An unknown key beside one known case is ignored; only a second known case makes the object
    // ambiguous.
    EXPECT_TRUE(std::holds_alternative<item_content::Caption>(
        json::decode<TimelineItemContent>(R"({"caption":{"_0":{"assetID":"c"}},"note":1})")));
}

TEST(TimelineJson, ReadingAppliesTheModelsChecks) {
    const struct {
        std::string text;
        E error;
    } failures[] = {
        {R"({"tracks":[{"id":"v","name":"","kind":"primaryVideo","items":[)" + media("a", 0, 10) + "," + media("b", 5, 10) + "]}]}",
         E(E::Overlap{trackID("v"), itemID("a"), itemID("b")})},
        {R"({"tracks":[{"id":"v","name":"","kind":"primaryVideo","items":[)" + media("a", 0, 10) + "," + media("b", 10, 10) +
             R"(]}],"transitions":[{"id":"t","fromItemID":"a","toItemID":"b","duration":0,"kind":{"crossDissolve":{}}}]})",
         E(E::InvalidTransitionDuration{})},
        {R"({"transitions":[{"id":"t","fromItemID":"a","toItemID":"a","duration":5,"kind":{"crossDissolve":{}}}]})",
         E(E::TransitionReferencesSameItem{itemID("a")})},
    };
    // The model's own error comes out of decode with its details. In the first row a covers 0 to
    // 10 and b starts at 5, hence the overlap naming both.
    for (const auto& f : failures) EXPECT_EQ(thrown<E>([&] { (void)json::decode<EditorTimeline>(f.text); }), f.error) << f.text;
    // Keys are read before the checks run.
    EXPECT_EQ(decodingErrorKind<TimelineTransition>(R"({"id":"t","fromItemID":"a","toItemID":"b","duration":0})"), Kind::keyNotFound);
    EXPECT_EQ(decodingErrorKind<TimelineTrack>(R"({"id":"t","name":"","kind":"subtitles"})"), Kind::dataCorrupted);
}

}  // namespace
}  // namespace timeline_json_tests

}  // namespace zentavo::editor
