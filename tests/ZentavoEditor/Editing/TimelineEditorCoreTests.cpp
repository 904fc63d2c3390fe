/*
 * Checks how a TimelineEditor commits edits and replays them. An edit returns an outcome whose
 * command holds the timeline before and after it, and undo and apply swap one for the other when
 * the editor's current timeline equals the side the command expects. The tests therefore build an
 * editor from fixtures, edit it, and feed the command back in the right and the wrong order. The
 * rest covers what sits around that path: the revision limit, the selection, snap settings, the
 * order of affected identifiers, and which transitions survive a change of tracks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Foundation/EnumTable.h"
#include "ZentavoEditor/EditorTestSupport.h"
#include "ZentavoEditor/Editing/EditingFixtures.h"

namespace zentavo::editor {

namespace timeline_editor_core_tests {
namespace {

using namespace testing;
using E = TimelineEditingError;
using M = TimelineModelError;
using Kind = TimelineTrackKind;

// An edit raises the revision by one, and one more than this does not fit in 64 bits, so an editor
// that starts here has no number left for the next edit.
constexpr std::uint64_t largestRevision = std::numeric_limits<std::uint64_t>::max();

// A video track v with a and b touching and a cross dissolve between them.
TimelineEditor cutEditor(std::uint64_t revision = 0) {
    // Item a covers ticks 0 to 10 and b covers 10 to 20, so the cut lies at tick 10 and the
    // dissolve x lasts 4 ticks, shorter than either item.
    return editorWith({track("v", Kind::primaryVideo, {mediaItem("a", 0, 10), mediaItem("b", 10, 10)})}, {transition("x", "a", "b", 4)},
                      {}, revision);
}

// The selection names an item and a track the timeline does not hold, ghost and w. Both are
// dropped rather than refused, while revision 7 is kept as given.
TEST(TimelineEditor, ConstructionKeepsTheTimelineAndNormalizesTheSelection) {
    const EditorTimeline timeline(7, {track("v", Kind::primaryVideo, {mediaItem("a", 0, 10)})}, {}, {});
    const TimelineSnapConfiguration snap{true, TimelineTime(3), false, true, false};
    const TimelineEditor editor(timeline, TimelineSelection(itemIDs({"ghost", "a"}), {trackID("v"), trackID("w")}), snap);
    EXPECT_EQ(editor.timeline(), timeline);
    EXPECT_EQ(editor.selection(), TimelineSelection(itemIDs({"a"}), {trackID("v")}));
    EXPECT_EQ(editor.snapConfiguration(), snap);
}

TEST(TimelineEditCommand, RefusesEqualTimelinesAndReplaysOnlyAgainstItsOwn) {
    const EditorTimeline zero = EditorTimeline::empty();
    // Nothing is replaced here, yet the result must differ from zero, or building the command
    // below would throw NoChanges.
    const EditorTimeline one = zero.replacing(std::nullopt, std::nullopt, std::nullopt, true);
    const CommandID id = CommandID::validating("c");
    EXPECT_EQ(thrown<E>([&] { (void)TimelineEditCommand(id, "Label", zero, zero); }), E(E::NoChanges{}));
    const TimelineEditCommand command(id, "Any text", zero, one);
    EXPECT_EQ(command.applying(zero), one);
    EXPECT_EQ(command.undoing(one), zero);
    // applying expects the before timeline and undoing the after timeline, so using either on its
    // own result is stale.
    EXPECT_EQ(thrown<E>([&] { (void)command.applying(one); }), E(E::StaleCommand{id}));
    EXPECT_EQ(thrown<E>([&] { (void)command.undoing(zero); }), E(E::StaleCommand{id}));
}

TEST(TimelineEditor, UndoAndRedoRestoreExactly) {
    TimelineEditor editor = cutEditor(5);
    const EditorTimeline original = editor.timeline();
    // Moving b one tick later breaks the cut, so its transition is dropped silently.
    const auto moved = editor.move(itemID("b"), TimelineTime(11), std::nullopt, false, false);
    EXPECT_EQ(moved.command().label(), "Move Item");
    EXPECT_EQ(moved.command().before(), original);
    EXPECT_EQ(moved.command().after(), editor.timeline());
    // The editor started at revision 5, and one committed edit makes it 6.
    EXPECT_EQ(editor.timeline().revision(), 6u);
    EXPECT_TRUE(editor.timeline().transitions().empty());
    EXPECT_EQ(moved.command().id().rawValue().size(), 36u);

    const auto split = editor.split(itemID("b"), TimelineTime(15), false);
    // The split keeps b as one part and gives the other a new identifier. Affected identifiers are
    // sorted, so the new one may come before or after b and has to be picked by comparison, not by
    // position.
    const TimelineItemID rightPart = split.affectedItemIDs()[0] == itemID("b") ? split.affectedItemIDs()[1] : split.affectedItemIDs()[0];
    editor.select(TimelineSelection({itemID("a"), rightPart}, {trackID("v")}));
    const EditorTimeline afterSplit = editor.timeline();

    editor.undo(split.command());
    // Undoing the split removes the right part from the timeline, so it leaves the selection too.
    // Item a and track v still exist and stay selected.
    EXPECT_EQ(editor.selection(), TimelineSelection(itemIDs({"a"}), {trackID("v")}));
    editor.undo(moved.command());
    EXPECT_EQ(editor.timeline(), original);
    // The editor is back at the command's before timeline, while undo needs its after timeline.
    EXPECT_EQ(failureOf(editor, [&](TimelineEditor& e) { e.undo(moved.command()); }), Failure(E(E::StaleCommand{moved.command().id()})));
    // Out of order: the split was made for the moved timeline, not this one.
    EXPECT_EQ(failureOf(editor, [&](TimelineEditor& e) { e.apply(split.command()); }), Failure(E(E::StaleCommand{split.command().id()})));

    // Redo is apply in the original order: the split expects exactly the timeline that the move
    // leaves behind.
    editor.apply(moved.command());
    editor.apply(split.command());
    EXPECT_EQ(editor.timeline(), afterSplit);
    EXPECT_EQ(failureOf(editor, [&](TimelineEditor& e) { e.apply(split.command()); }), Failure(E(E::StaleCommand{split.command().id()})));

    // Replay compares values, not editors.
    TimelineEditor other = cutEditor(5);
    other.apply(moved.command());
    EXPECT_EQ(other.timeline(), moved.command().after());
}

TEST(TimelineEditor, CopiesAreIndependent) {
    const TimelineEditor original = cutEditor();
    TimelineEditor copy = original;
    const auto outcome = copy.deleteItem(itemID("a"), false);
    EXPECT_EQ(original.timeline(), cutEditor().timeline());
    // Without ripple the gap stays open, so b remains at tick 10 with its length of 10.
    EXPECT_EQ(layout(copy, "v"), "b:10+10");
    // A command keeps its timelines although the editor that made it moved on.
    (void)copy.deleteItem(itemID("b"), false);
    // The copy has no items left by now, but the first command still shows b alone in its after
    // timeline.
    EXPECT_EQ(outcome.command().after().tracks()[0].items().size(), 1u);
    EXPECT_EQ(outcome.command().before(), original.timeline());
}

TEST(TimelineEditor, AnEditThatChangesNothingStillCommits) {
    TimelineEditor editor = cutEditor();
    const auto outcome = editor.moveTrack(trackID("v"), 0);
    // The track is moved to the index it already has. Tracks and transitions stay equal, so the
    // raised revision is what tells before from after and keeps the command from being refused
    // with NoChanges.
    EXPECT_EQ(outcome.command().after().revision(), 1u);
    EXPECT_EQ(outcome.command().after().tracks(), outcome.command().before().tracks());
    EXPECT_EQ(outcome.command().after().transitions(), outcome.command().before().transitions());
}

TEST(TimelineEditor, EveryEditStopsAtTheLargestRevision) {
    const std::vector<std::pair<const char*, std::function<void(TimelineEditor&)>>> edits = {
        {"add track", [](TimelineEditor& e) { (void)e.addTrack(track("o", Kind::overlay, {})); }},
        {"remove track", [](TimelineEditor& e) { (void)e.removeTrack(trackID("v")); }},
        {"move track", [](TimelineEditor& e) { (void)e.moveTrack(trackID("v"), 0); }},
        {"append", [](TimelineEditor& e) { (void)e.append(mediaItem("c", 0, 5), trackID("v")); }},
        {"insert", [](TimelineEditor& e) { (void)e.insert(mediaItem("c", 0, 5), TimelineTime(20), trackID("v"), false, false); }},
        {"ripple insert", [](TimelineEditor& e) { (void)e.insert(mediaItem("c", 0, 5), TimelineTime(0), trackID("v"), true, false); }},
        {"move", [](TimelineEditor& e) { (void)e.move(itemID("b"), TimelineTime(30), std::nullopt, false, false); }},
        {"split", [](TimelineEditor& e) { (void)e.split(itemID("a"), TimelineTime(5), false); }},
        {"trim", [](TimelineEditor& e) { (void)e.trim(itemID("b"), TimelineTrimEdge::end, TimelineTime(15), false); }},
        {"duplicate", [](TimelineEditor& e) { (void)e.duplicate(itemID("b"), TimelineTime(10), false); }},
        {"delete", [](TimelineEditor& e) { (void)e.deleteItem(itemID("a"), false); }},
        {"ripple delete", [](TimelineEditor& e) { (void)e.rippleDelete(itemID("a"), false); }},
        {"link", [](TimelineEditor& e) { (void)e.link(itemIDs({"a", "b"})); }},
        {"add marker", [](TimelineEditor& e) { (void)e.addMarker(marker("m", 3)); }},
        {"remove transition", [](TimelineEditor& e) { (void)e.removeTransition(TransitionID::validating("x")); }},
        {"add transition", [](TimelineEditor& e) { (void)e.addTransition(transition("y", "a", "b", 2)); }},
    };
    for (const auto& [what, edit] : edits) {
        // A fresh editor for each row keeps one row from affecting the next. Even moving the track
        // to its own place is refused, since that edit would raise the revision as well.
        TimelineEditor editor = cutEditor(largestRevision);
        EXPECT_EQ(failureOf(editor, edit), Failure(M(M::RevisionOverflow{}))) << what;
    }
    // Selection and replay still work there.
    TimelineEditor editor = cutEditor(largestRevision);
    // A selection change commits no timeline, so it needs no new revision.
    editor.select(TimelineSelection(itemIDs({"b"}), {}));
    EXPECT_EQ(editor.selection().itemIDs(), itemIDs({"b"}));
    // No edit can produce a command at the limit, so one is put together by hand from two
    // timelines whose revisions differ by one.
    const EditorTimeline earlier = cutEditor(largestRevision - 1).timeline();
    const TimelineEditCommand command(CommandID(), "Move Item", earlier, editor.timeline());
    editor.undo(command);
    EXPECT_EQ(editor.timeline(), earlier);
    editor.apply(command);
    // Replay puts the stored timeline back instead of counting up, so it can reach the largest
    // revision without overflow.
    EXPECT_EQ(editor.timeline().revision(), largestRevision);
}

TEST(TimelineEditOutcome, ListsEachIdentifierOnceInOrdinalOrder) {
    const EditorTimeline zero = EditorTimeline::empty();
    const TimelineEditCommand command(CommandID(), "Label", zero, zero.replacing(std::nullopt, std::nullopt, std::nullopt, true));
    const TimelineEditOutcome outcome(command, itemIDs({"item-9", "a", "item-10", "B", "a"}));
    // The order compares characters, not numbers or letters regardless of case: B comes before a,
    // and item-10 before item-9 because 1 sorts before 9. The repeated a appears once.
    EXPECT_EQ(texts(outcome.affectedItemIDs()), (std::vector<std::string>{"B", "a", "item-10", "item-9"}));
}

TEST(TimelineEditor, SnapSettingsAreNotPartOfHistory) {
    TimelineEditor editor = cutEditor();
    const TimelineSnapConfiguration snap{true, TimelineTime(2), true, false, false};
    editor.setSnapConfiguration(snap);
    EXPECT_EQ(editor.timeline().revision(), 0u);
    const auto outcome = editor.deleteItem(itemID("b"), false);
    // The settings change between the edit and its undo, so an undo that restored old settings
    // would bring back snap and fail the check below.
    editor.setSnapConfiguration(noSnapping);
    editor.undo(outcome.command());
    EXPECT_EQ(editor.snapConfiguration(), noSnapping);
}

TEST(TimelineTrimEdge, OnlyTheExactWordsNameAnEdge) {
    EXPECT_EQ(fromStoredValue<TimelineTrimEdge>("start"), TimelineTrimEdge::start);
    EXPECT_EQ(fromStoredValue<TimelineTrimEdge>("end"), TimelineTrimEdge::end);
    // Neither case folding nor trimming is applied, so a near miss gives nullopt instead of an
    // edge.
    for (const char* text : {"Start", "END", "End", " start", ""}) EXPECT_EQ(fromStoredValue<TimelineTrimEdge>(text), std::nullopt) << text;
}

TEST(ValidTransitions, KeepsOnlyTransitionsThatStillJoinACut) {
    // Overlap has to be allowed for the row with something between: a2 covers 10 to 11 while b
    // starts at 10.
    const auto video = [](std::vector<TimelineItem> items) {
        return track("v", Kind::primaryVideo, std::move(items), TrackCollisionPolicy::allowOverlap);
    };
    // The length of 4 is the measure for the rows below: a b of 4 ticks still carries the
    // transition, a b of 3 does not.
    const TimelineTransition ab = transition("x", "a", "b", 4);
    const struct {
        const char* what;
        std::vector<TimelineTrack> tracks;
        bool kept;
    } cases[] = {
        {"touching", {video({mediaItem("a", 0, 10), mediaItem("b", 10, 10)})}, true},
        {"as long as the shorter item", {video({mediaItem("a", 0, 10), mediaItem("b", 10, 4)})}, true},
        {"longer than an item", {video({mediaItem("a", 0, 10), mediaItem("b", 10, 3)})}, false},
        {"a tick apart", {video({mediaItem("a", 0, 10), mediaItem("b", 11, 10)})}, false},
        {"reversed", {video({mediaItem("b", 0, 10), mediaItem("a", 10, 10)})}, false},
        {"something between", {video({mediaItem("a", 0, 10), mediaItem("a2", 10, 1), mediaItem("b", 10, 10)})}, false},
        {"overlay track", {track("o", Kind::overlay, {overlayItem("a", 0, 10), overlayItem("b", 10, 10)})}, false},
        {"two tracks", {video({mediaItem("a", 0, 10)}), track("w", Kind::primaryVideo, {mediaItem("b", 10, 10)})}, false},
        {"missing item", {video({mediaItem("a", 0, 10)})}, false},
    };
    for (const auto& c : cases) {
        // One transition goes in, so the size is 1 when it is kept and 0 when it is dropped. In
        // the two-track row the times still touch at tick 10, but a and b no longer share a track.
        EXPECT_EQ(validTransitions({ab}, c.tracks).size(), c.kept ? 1u : 0u) << c.what;
    }
}

}  // namespace
}  // namespace timeline_editor_core_tests

}  // namespace zentavo::editor
