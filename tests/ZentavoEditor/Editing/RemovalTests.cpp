/*
 * Exercises duplicating, deleting and ripple-deleting items, along with the effect on link groups,
 * transitions, markers, the selection and locked tracks. Results are compared through layout,
 * which shows an item with a generated id as *, since a test cannot know that id beforehand.
 * Refused edits are caught with failureOf and compared as a Failure, or through isOverlap where a
 * generated id would be part of the error.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ZentavoEditor/Editing/EditingFixtures.h"

namespace zentavo::editor {

namespace removal_tests {
namespace {

using namespace testing;
using E = TimelineEditingError;
using M = TimelineModelError;
using Kind = TimelineTrackKind;

// Checks only that the error is an overlap and ignores the ids in it, because the id of a copy
// cannot be written into an expected value. No failure, or a failure of another type, gives a null
// pointer and so false.
bool isOverlap(const std::optional<Failure>& failure) {
    const auto* model = failure ? std::get_if<M>(&*failure) : nullptr;
    return model && std::holds_alternative<M::Overlap>(model->errorCase());
}

TEST(Duplicate, PlacesCopiesLaterOnTheSameTracksInANewGroup) {
    TimelineEditor editor = editorWith({track("v", Kind::primaryVideo, {linked(sourced(mediaItem("a", 0, 10), 3), "g"), mediaItem("b", 40, 5)}),
                                        track("s", Kind::audio, {linked(audioItem("sa", 2, 6), "g")})});
    const auto outcome = editor.duplicate(itemID("a"), TimelineTime(20), true);
    EXPECT_EQ(outcome.command().label(), "Duplicate Item");
    // The time argument is an offset, not a target: a goes from 0 to 20 and sa from 2 to 22, so
    // the copies keep their distance. The source start of 3 is copied unchanged.
    EXPECT_EQ(layout(editor, "v"), "a:0+10@3 *:20+10@3 b:40+5");
    EXPECT_EQ(layout(editor, "s"), "sa:2+6 *:22+6");
    ASSERT_EQ(outcome.affectedItemIDs().size(), 2u);
    // Strictly ascending order also proves that the two ids differ.
    EXPECT_LT(outcome.affectedItemIDs()[0], outcome.affectedItemIDs()[1]);

    // Items are held in order of start, so index 1 is the copy on both tracks: 20 lies between 0
    // and 40 here, and 22 comes after 2.
    const auto copyGroup = editor.timeline().tracks()[0].items()[1].linkGroupID();
    // Must come first: an empty group would also differ from g and let the next check pass for a
    // copy without any link.
    ASSERT_TRUE(copyGroup);
    EXPECT_NE(copyGroup, groupOf(editor, "a"));
    // The copies share one new group, so they are linked to each other but not to the originals,
    // which stay in g.
    EXPECT_EQ(copyGroup, editor.timeline().tracks()[1].items()[1].linkGroupID());
    EXPECT_EQ(groupOf(editor, "a"), LinkGroupID::validating("g"));

    // Without the link flag, or for an item without a group, only the item is copied.
    (void)editor.duplicate(itemID("b"), TimelineTime(10), true);
    // b has no group, so the link flag adds nothing and the single copy lands at 40 + 10 = 50.
    EXPECT_EQ(layout(editor, "v"), "a:0+10@3 *:20+10@3 b:40+5 *:50+5");
    EXPECT_EQ(layout(editor, "s"), "sa:2+6 *:22+6");
}

TEST(Duplicate, OnTopOfItselfOnlyWhereOverlapIsAllowed) {
    TimelineEditor strict = editorWith({track("v", Kind::primaryVideo, {mediaItem("a", 0, 10)})});
    EXPECT_TRUE(isOverlap(failureOf(strict, [](TimelineEditor& e) { (void)e.duplicate(itemID("a"), TimelineTime(0), false); })));

    TimelineEditor loose = editorWith({track("v", Kind::primaryVideo, {mediaItem("a", 0, 10), mediaItem("b", 10, 10)}, TrackCollisionPolicy::allowOverlap)},
                                      {transition("x", "a", "b", 4)});
    // Working on a copy keeps loose as built, with its transition, for the second half of the
    // test.
    TimelineEditor stacked = loose;
    (void)stacked.duplicate(itemID("b"), TimelineTime(0), false);
    const auto& items = stacked.timeline().tracks()[0].items();
    ASSERT_EQ(items.size(), 3u);
    // b and its copy both cover 10 to 20. Comparing the last two ranges avoids depending on which
    // of the equal starts comes first.
    EXPECT_EQ(items[1].range(), items[2].range());

    (void)loose.duplicate(itemID("b"), TimelineTime(5), false);
    // This copy starts at 15, after b, so a and b are still neighbours and the transition stays.
    EXPECT_EQ(loose.timeline().transitions().size(), 1u);
    // A copy landing between the two items of a cut breaks their transition.
    (void)loose.duplicate(itemID("a"), TimelineTime(5), false);
    EXPECT_EQ(layout(loose, "v"), "a:0+10 *:5+10 b:10+10 *:15+10");
    // The copy starts at 5, between the starts of a and b. Being next to each other in start order
    // is what counts: a still ends where b begins, yet the transition goes.
    EXPECT_TRUE(loose.timeline().transitions().empty());
}

TEST(Duplicate, Refusals) {
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    TimelineEditor editor = editorWith({track("v", Kind::primaryVideo, {linked(mediaItem("a", 0, 10), "g")}),
                                        lockedTrack("l", Kind::audio, {linked(audioItem("la", 0, 10), "g"), audioItem("lb", 20, 5)})});
    // The track of a is unlocked; the refusal comes from la, which the link flag draws in and
    // whose copy would land on the locked track.
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.duplicate(itemID("a"), TimelineTime(20), true); }),
              Failure(E(E::TrackLocked{trackID("l")})));
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.duplicate(itemID("lb"), TimelineTime(20), false); }),
              Failure(E(E::TrackLocked{trackID("l")})));
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.duplicate(itemID("zz"), TimelineTime(20), false); }),
              Failure(E(E::ItemNotFound{itemID("zz")})));
    // The copy's start, largest - 5, still fits, but its end 10 ticks later does not.
    EXPECT_EQ(failureOf(editor, [&](TimelineEditor& e) { (void)e.duplicate(itemID("a"), TimelineTime(largest - 5), false); }),
              Failure(TimelineTimeError::overflow()));
    (void)editor.duplicate(itemID("a"), TimelineTime(10), false);
    // With the flag off, la and its locked track play no part, so the same item can be duplicated.
    // The copy may start exactly where a ends.
    EXPECT_EQ(layout(editor, "v"), "a:0+10 *:10+10");
}

TEST(Delete, LeavesAGapAndTheRestOfTheGroup) {
    const auto base = [] {
        return editorWith({track("v", Kind::primaryVideo, {linked(mediaItem("a", 0, 10), "g"), mediaItem("b", 10, 10)}),
                           track("s", Kind::audio, {linked(audioItem("sa", 0, 10), "g")}), track("o", Kind::overlay, {overlayItem("c", 3, 4)})},
                          {transition("x", "a", "b", 4)}, {marker("m", 5)});
    };
    TimelineEditor editor = base();
    editor.select(TimelineSelection(itemIDs({"a", "b"}), {trackID("v")}));
    const auto outcome = editor.deleteItem(itemID("a"), false);
    EXPECT_EQ(outcome.command().label(), "Delete Item");
    // A plain delete moves nothing: b stays at 10 and the time from 0 to 10 is left empty.
    EXPECT_EQ(layout(editor, "v"), "b:10+10");
    // sa keeps its group although it is now the only member.
    EXPECT_EQ(groupOf(editor, "sa"), LinkGroupID::validating("g"));
    EXPECT_TRUE(editor.timeline().transitions().empty());
    EXPECT_EQ(editor.timeline().markers().size(), 1u);
    // The deleted id leaves the selection, while the other selected item and the selected track
    // remain.
    EXPECT_EQ(editor.selection(), TimelineSelection(itemIDs({"b"}), {trackID("v")}));
    EXPECT_EQ(texts(outcome.affectedItemIDs()), (std::vector<std::string>{"a"}));

    editor = base();
    // The flag works from either member: naming sa on the audio track also removes a on the video
    // track.
    const auto both = editor.deleteItem(itemID("sa"), true);
    EXPECT_EQ(texts(both.affectedItemIDs()), (std::vector<std::string>{"a", "sa"}));
    // Tracks s and v lose items, but a track that becomes empty is kept.
    EXPECT_EQ(editor.timeline().tracks().size(), 3u);
    EXPECT_EQ(layout(editor, "s"), "");

    editor = editorWith({lockedTrack("l", Kind::overlay, {overlayItem("c", 0, 4)})});
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.deleteItem(itemID("c"), false); }), Failure(E(E::TrackLocked{trackID("l")})));
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.deleteItem(itemID("zz"), false); }), Failure(E(E::ItemNotFound{itemID("zz")})));
}

TEST(RippleDelete, ClosesTheGapOnEveryUnlockedTrack) {
    // Items that start at or after the end of the removed span move left by its length; earlier
    // ones stay. In the first row x covers 10 to 15, so r goes from 20 to 15, while q at 14 stays
    // although it lies within the span.
    const struct {
        const char* what;
        std::vector<TimelineTrack> tracks;
        const char* removed;
        // With linked items the span reaches from the earliest start to the latest end. x at 10 to
        // 15 and s at 12 to 20 give 10 to 20, so t goes from 20 to 10 and z from 25 to 15. y at 16
        // lies inside the span and stays, which puts z before it.
        bool includeLinked;
        std::vector<std::pair<const char*, const char*>> expected;  // track, layout
    } cases[] = {
        {"single item",
         {track("a", Kind::primaryVideo, {mediaItem("x", 10, 5), mediaItem("y", 15, 5)}),
          track("b", Kind::overlay, {overlayItem("p", 12, 1), overlayItem("q", 14, 1), overlayItem("r", 20, 3)})},
         "x",
         false,
         {{"a", "y:10+5"}, {"b", "p:12+1 q:14+1 r:15+3"}}},
        {"linked items span both tracks",
         {track("a", Kind::primaryVideo, {linked(mediaItem("x", 10, 5), "g"), mediaItem("y", 16, 2), mediaItem("z", 25, 1)}),
          track("b", Kind::audio, {linked(audioItem("s", 12, 8), "g"), audioItem("t", 20, 4)})},
         "x",
         true,
         {{"a", "z:15+1 y:16+2"}, {"b", "t:10+4"}}},
        {"locked track keeps its later items",
         {track("a", Kind::primaryVideo, {mediaItem("x", 10, 5), mediaItem("y", 15, 5)}), lockedTrack("l", Kind::overlay, {overlayItem("p", 30, 1)})},
         "x",
         false,
         {{"a", "y:10+5"}, {"l", "p:30+1"}}},
    };
    for (const auto& c : cases) {
        TimelineEditor editor = editorWith(c.tracks, {}, {marker("m", 18)});
        const auto outcome = editor.rippleDelete(itemID(c.removed), c.includeLinked);
        EXPECT_EQ(outcome.command().label(), "Ripple Delete Item");
        for (const auto& [trackName, expected] : c.expected) EXPECT_EQ(layout(editor, trackName), expected) << c.what << " " << trackName;
        // The marker at 18 lies beyond the 5-tick gap closed in the first row, yet it does not
        // move with the items.
        EXPECT_EQ(editor.timeline().markers()[0].time, TimelineTime(18)) << c.what;
    }
}

TEST(RippleDelete, PulledItemsMayCollide) {
    TimelineEditor editor = editorWith({track("a", Kind::primaryVideo, {linked(mediaItem("x", 10, 5), "g"), mediaItem("y", 16, 2), mediaItem("z", 25, 3)}),
                                        track("b", Kind::audio, {linked(audioItem("s", 12, 8), "g")})});
    // The span is again 10 to 20, so z moves from 25 to 15 and covers 15 to 18, where y still sits
    // at 16. The error lists z first because it is now the earlier one.
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.rippleDelete(itemID("x"), true); }),
              Failure(M(M::Overlap{trackID("a"), itemID("z"), itemID("y")})));
    editor = editorWith({track("a", Kind::primaryVideo, {mediaItem("x", 0, 5)}), lockedTrack("l", Kind::overlay, {overlayItem("p", 0, 5)})});
    // A locked track is merely skipped when it holds later items, but it refuses the edit when the
    // item to remove is on it.
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.rippleDelete(itemID("p"), false); }), Failure(E(E::TrackLocked{trackID("l")})));
}

}  // namespace
}  // namespace removal_tests

}  // namespace zentavo::editor
