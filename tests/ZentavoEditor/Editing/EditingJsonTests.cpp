/*
 * Pins the JSON form of the editing types by comparing exact text, so key order and the lack of
 * spaces count as part of the format. The tests encode a value, read it back, or feed text that
 * breaks one rule and check which error results. A missing key or an unknown word ends in a
 * json::DecodingError, while a value that the model rejects ends in the error type of the model.
 */
#include <gtest/gtest.h>

#include <string>

#include "ZentavoEditor/EditorTestSupport.h"
#include "ZentavoEditor/Editing/EditingFixtures.h"

namespace zentavo::editor {

namespace editing_json_tests {
namespace {

using namespace testing;
using Kind = json::DecodingError::Kind;

const std::string emptyTimeline = R"({"revision":0,"tracks":[],"transitions":[],"markers":[]})";

TEST(EditingJson, SnapConfigurationHasNoDefaults) {
    const TimelineSnapConfiguration snap{true, TimelineTime(4), true, false, true};
    const std::string text =
        R"({"isEnabled":true,"tolerance":4,"snapsToItemEdges":true,"snapsToMarkers":false,"snapsToTimelineStart":true})";
    EXPECT_EQ(encoded(snap), text);
    EXPECT_EQ(decoded<TimelineSnapConfiguration>(text), snap);
    EXPECT_EQ(decodingErrorKind<TimelineSnapConfiguration>(
                  R"({"isEnabled":true,"tolerance":4,"snapsToItemEdges":true,"snapsToTimelineStart":true})"),
              Kind::keyNotFound);
    // All keys are present here; only the value -1 is refused, so the error is a TimelineTimeError
    // carrying that value and not a DecodingError.
    EXPECT_EQ(thrown<TimelineTimeError>([] {
                  (void)decoded<TimelineSnapConfiguration>(
                      R"({"isEnabled":true,"tolerance":-1,"snapsToItemEdges":true,"snapsToMarkers":true,"snapsToTimelineStart":true})");
              }),
              TimelineTimeError::negativeTime(-1));
}

TEST(EditingJson, TrimEdgeIsItsWord) {
    EXPECT_EQ(encoded(TimelineTrimEdge::start), R"("start")");
    EXPECT_EQ(decoded<TimelineTrimEdge>(R"("end")"), TimelineTrimEdge::end);
    // Words match by exact case: "End" is a valid JSON string but not a known edge, which counts
    // as corrupted data.
    EXPECT_EQ(decodingErrorKind<TimelineTrimEdge>(R"("End")"), Kind::dataCorrupted);
}

TEST(EditingJson, CommandRoundTripsAndIsReadAsStored) {
    TimelineEditor editor = editorWith({track("v", TimelineTrackKind::primaryVideo, {mediaItem("b", 5, 10), mediaItem("a", 0, 5)})}, {}, {marker("m", 3)});
    const auto outcome = editor.split(itemID("b"), TimelineTime(8), false);
    const std::string text = encoded(outcome.command());
    // rfind with position 0 can match only at index 0, so this is a starts-with check. The id is
    // taken from the command itself, and revision 0 shows that "before" holds the state prior to
    // the split.
    EXPECT_EQ(text.rfind(R"({"id":")" + outcome.command().id().rawValue() + R"(","label":"Split Item","before":{"revision":0,)", 0), 0u);
    EXPECT_EQ(decoded<TimelineEditCommand>(text), outcome.command());

    // Equal timelines would be refused when building a command, but a stored one is read as is.
    const auto same = decoded<TimelineEditCommand>(R"({"id":"c1","label":"Odd","before":)" + emptyTimeline + R"(,"after":)" + emptyTimeline + "}");
    EXPECT_EQ(same.before(), same.after());
    // Only the label is left out, so this pins that it is required.
    EXPECT_EQ(decodingErrorKind<TimelineEditCommand>(R"({"id":"c1","before":)" + emptyTimeline + R"(,"after":)" + emptyTimeline + "}"),
              Kind::keyNotFound);
    // The model's own error comes through unwrapped.
    const std::string badBefore =
        R"({"revision":0,"tracks":[],"transitions":[],"markers":[{"id":"m","time":1,"title":"","color":{"red":2,"green":0,"blue":0,"alpha":1}}]})";
    EXPECT_EQ(thrown<TimelineModelError>([&] {
                  (void)decoded<TimelineEditCommand>(R"({"id":"c1","label":"L","before":)" + badBefore + R"(,"after":)" + emptyTimeline + "}");
              }),
              TimelineModelError(TimelineModelError::InvalidMarker{MarkerID::validating("m")}));
    EXPECT_EQ(thrown<EditorIdentifierError>([&] {
                  (void)decoded<TimelineEditCommand>(R"({"id":"not valid","label":"L","before":)" + emptyTimeline + R"(,"after":)" + emptyTimeline + "}");
              }),
              EditorIdentifierError::invalidValue("not valid"));
}

}  // namespace
}  // namespace editing_json_tests

}  // namespace zentavo::editor
