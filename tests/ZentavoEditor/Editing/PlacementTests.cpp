/*
 * Exercises the edits that place items: snapping a requested time, appending, inserting and
 * moving. A test builds an editor with editorWith, applies edits and compares a track with the
 * compact text from layout, where m:15+3@7 means item m starts at 15, lasts 3 and begins at 7 in
 * its source. Successive edits on one editor build on each other, so their order matters. Refused
 * edits go through failureOf, whose result is compared with an editing, model or time error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ZentavoEditor/Editing/EditingFixtures.h"

namespace zentavo::editor {

namespace placement_tests {
namespace {

using namespace testing;
using E = TimelineEditingError;
using M = TimelineModelError;
using Kind = TimelineTrackKind;

// The enabled sources form one pool, and the tolerance is inclusive. At 154, edge 150 and marker
// 158 are both 4 away: tolerance 4 reaches both and the earlier wins, tolerance 3 reaches neither
// and the time comes back unchanged. At 156 the marker is 2 away and the edge 6, so 158 wins.
TEST(Snapping, PicksTheNearestCandidateWithinTolerance) {
    // Candidates: 0, item edges 100 and 150 (a), 300 and 320 (b), marker 158.
    const TimelineEditor base = editorWith({track("v", Kind::primaryVideo, {mediaItem("a", 100, 50), mediaItem("b", 300, 20)})}, {},
                                           {marker("m", 158)});
    const struct {
        const char* what;
        TimelineSnapConfiguration snap;
        std::int64_t requested;
        // Items whose edges are taken out of the pool. With a excluded, 152 stays put although the
        // edge at 150 is only 2 away.
        std::vector<TimelineItemID> excluded;
        std::int64_t expected;
    } cases[] = {
        {"tie goes to the earlier", {true, TimelineTime(4), true, true, true}, 154, {}, 150},
        {"both just out of reach", {true, TimelineTime(3), true, true, true}, 154, {}, 154},
        {"nearer wins", {true, TimelineTime(10), true, true, true}, 156, {}, 158},
        {"disabled", {false, TimelineTime(10), true, true, true}, 152, {}, 152},
        {"every source off", {true, TimelineTime(10), false, false, false}, 152, {}, 152},
        {"zero tolerance off a candidate", {true, TimelineTime(0), true, true, true}, 151, {}, 151},
        {"zero tolerance on a candidate", {true, TimelineTime(0), true, true, true}, 150, {}, 150},
        {"timeline start", {true, TimelineTime(5), true, true, true}, 5, {}, 0},
        {"timeline start off", {true, TimelineTime(5), true, true, false}, 5, {}, 5},
        {"markers only", {true, TimelineTime(5), false, true, false}, 154, {}, 158},
        {"excluded item's edges do not attract", {true, TimelineTime(5), true, false, false}, 152, itemIDs({"a"}), 152},
        {"item end", {true, TimelineTime(5), true, false, false}, 317, {}, 320},
    };
    for (const auto& c : cases) {
        // A copy per row keeps one row's snap configuration from reaching the next. The
        // configuration must be set before the query, because snappedTime takes only the time and
        // the exclusions.
        TimelineEditor editor = base;
        editor.setSnapConfiguration(c.snap);
        EXPECT_EQ(editor.snappedTime(TimelineTime(c.requested), c.excluded), TimelineTime(c.expected)) << c.what;
    }
}

TEST(Append, PlacesTheItemAtTheTrackEnd) {
    TimelineEditor editor = editorWith({track("v", Kind::primaryVideo, {}), track("w", Kind::primaryVideo, {mediaItem("a", 5, 10)}),
                                        lockedTrack("l", Kind::primaryVideo, {})});
    // The given item's own start is ignored.
    auto outcome = editor.append(mediaItem("n", 99, 4), trackID("v"));
    EXPECT_EQ(layout(editor, "v"), "n:0+4");
    EXPECT_EQ(outcome.command().label(), "Append Item");
    EXPECT_EQ(texts(outcome.affectedItemIDs()), (std::vector<std::string>{"n"}));
    (void)editor.append(sourced(mediaItem("m", 0, 3), 7), trackID("w"));
    // Track w ends at 5 + 10 = 15, so m starts there and the gap before a is not filled. The
    // item's own start is replaced, but its source start of 7 is kept.
    EXPECT_EQ(layout(editor, "w"), "a:5+10 m:15+3@7");

    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.append(mediaItem("p", 0, 3), trackID("l")); }),
              Failure(E(E::TrackLocked{trackID("l")})));
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.append(mediaItem("p", 0, 3), trackID("nope")); }),
              Failure(E(E::TrackNotFound{trackID("nope")})));
    // Item a sits on track w, yet appending another a to v is refused: ids must be unique across
    // the whole timeline, not just within a track.
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.append(mediaItem("a", 0, 3), trackID("v")); }),
              Failure(M(M::DuplicateItemID{itemID("a")})));
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.append(audioItem("s", 0, 3), trackID("v")); }),
              Failure(M(M::IncompatibleItem{itemID("s"), Kind::primaryVideo})));
}

TEST(Insert, WithoutRippleLeavesEverythingElse) {
    TimelineEditor editor = editorWith({track("v", Kind::primaryVideo, {mediaItem("a", 0, 10), mediaItem("b", 20, 10)}),
                                        track("o", Kind::overlay, {overlayItem("c", 0, 10)}, TrackCollisionPolicy::allowOverlap)});
    // The requested time 12 replaces the item's own start of 0. The last two arguments switch
    // rippling and snapping.
    const auto outcome = editor.insert(mediaItem("n", 0, 5), TimelineTime(12), trackID("v"), false, false);
    EXPECT_EQ(outcome.command().label(), "Insert Item");
    EXPECT_EQ(layout(editor, "v"), "a:0+10 n:12+5 b:20+10");

    // p would cover 8 to 13 and so run into both a, ending at 10, and n, starting at 12. The error
    // names the first colliding pair, earlier item first.
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.insert(mediaItem("p", 0, 5), TimelineTime(8), trackID("v"), false, false); }),
              Failure(M(M::Overlap{trackID("v"), itemID("a"), itemID("p")})));
    (void)editor.insert(overlayItem("p", 0, 5), TimelineTime(8), trackID("o"), false, false);
    // The same time and length that failed on v are accepted here, because this track allows
    // overlap.
    EXPECT_EQ(layout(editor, "o"), "c:0+10 p:8+5");

    // With snapping on, the start (never the end) is drawn to the nearest edge.
    editor.setSnapConfiguration({true, TimelineTime(2), true, false, false});
    (void)editor.insert(mediaItem("s", 0, 2), TimelineTime(18), trackID("v"), false, true);
    // From 18, the end of n at 17 is 1 away and the start of b at 20 is 2 away, so s goes to 17.
    // Starting exactly where n ends is not an overlap.
    EXPECT_EQ(layout(editor, "v"), "a:0+10 n:12+5 s:17+2 b:20+10");
    (void)editor.insert(overlayItem("q", 0, 1), TimelineTime(31), trackID("o"), false, false);
    // With the snap argument false the stored configuration has no effect: 31 stays, although b
    // ends at 30, within the tolerance of 2.
    EXPECT_EQ(layout(editor, "o"), "c:0+10 p:8+5 q:31+1");
}

TEST(Insert, RipplePushesLaterMaterialOnUnlockedTracks) {
    TimelineEditor editor = editorWith(
        {track("v", Kind::primaryVideo, {mediaItem("a", 0, 10), mediaItem("b", 10, 10)}),
         track("o", Kind::overlay, {overlayItem("d", 5, 8), overlayItem("c", 10, 5)}, TrackCollisionPolicy::allowOverlap),
         lockedTrack("l", Kind::audio, {audioItem("s", 12, 5)})},
        {transition("x", "a", "b", 4)}, {marker("m", 10)});
    const auto outcome = editor.insert(mediaItem("n", 0, 5), TimelineTime(10), trackID("v"), true, false);
    EXPECT_EQ(outcome.command().label(), "Ripple Insert Item");
    // Items starting at or after the insertion time move by the new item's length. b starts
    // exactly at 10, so it counts as later and goes to 10 + 5 = 15, which leaves room for n.
    EXPECT_EQ(layout(editor, "v"), "a:0+10 n:10+5 b:15+10");
    EXPECT_EQ(layout(editor, "o"), "d:5+8 c:15+5");  // d starts before the insertion time and stays
    // A locked track is skipped by the ripple instead of causing a refusal, so s stays at 12
    // although it lies after the insertion time.
    EXPECT_EQ(layout(editor, "l"), "s:12+5");
    // Ripple moves items only; the marker at the insertion time keeps its place.
    EXPECT_EQ(editor.timeline().markers()[0].time, TimelineTime(10));
    // n now stands between a and b, so the transition that joined them is removed.
    EXPECT_TRUE(editor.timeline().transitions().empty());
    // The locked item counts as affected although it stayed.
    EXPECT_EQ(texts(outcome.affectedItemIDs()), (std::vector<std::string>{"b", "c", "n", "s"}));
}

// The ripple moves b from 10 to 13 but leaves a, which starts before the insertion time 5 and
// still covers it. n at 5 to 8 therefore lies inside a, and the track's policy decides whether
// that is an error.
TEST(Insert, RippleIntoAnItemCollidesOnlyWhereOverlapIsForbidden) {
    const auto editorOf = [](TrackCollisionPolicy policy) {
        return editorWith({track("v", Kind::primaryVideo, {mediaItem("a", 0, 10), mediaItem("b", 10, 10)}, policy)});
    };
    TimelineEditor strict = editorOf(TrackCollisionPolicy::disallowOverlap);
    EXPECT_EQ(failureOf(strict, [](TimelineEditor& e) { (void)e.insert(mediaItem("n", 0, 3), TimelineTime(5), trackID("v"), true, false); }),
              Failure(M(M::Overlap{trackID("v"), itemID("a"), itemID("n")})));
    TimelineEditor loose = editorOf(TrackCollisionPolicy::allowOverlap);
    (void)loose.insert(mediaItem("n", 0, 3), TimelineTime(5), trackID("v"), true, false);
    EXPECT_EQ(layout(loose, "v"), "a:0+10 n:5+3 b:13+10");
}

TEST(Move, ShiftsTheItemAndItsLinkGroup) {
    TimelineEditor editor = editorWith({track("v", Kind::primaryVideo, {linked(mediaItem("a", 10, 10), "g"), mediaItem("b", 40, 5)}),
                                        track("w", Kind::primaryVideo, {}),
                                        track("s", Kind::audio, {linked(audioItem("sa", 12, 10), "g")})});
    // Without a target track the item stays on its own. The two flags then say whether linked
    // items come along and whether the time snaps.
    auto outcome = editor.move(itemID("a"), TimelineTime(20), std::nullopt, true, false);
    EXPECT_EQ(outcome.command().label(), "Move Item");
    EXPECT_EQ(layout(editor, "v"), "a:20+10 b:40+5");
    // Linked items move by the same shift, not to the same time: a goes from 10 to 20, so sa goes
    // from 12 to 22 and stays 2 behind.
    EXPECT_EQ(layout(editor, "s"), "sa:22+10");
    EXPECT_EQ(texts(outcome.affectedItemIDs()), (std::vector<std::string>{"a", "sa"}));

    // Only the named item changes track; its linked items move in time on their own tracks.
    (void)editor.move(itemID("a"), TimelineTime(0), trackID("w"), true, false);
    EXPECT_EQ(layout(editor, "v"), "b:40+5");
    EXPECT_EQ(layout(editor, "w"), "a:0+10");
    // The shift is taken from where a was before this move, 20 to 0, so sa goes from 22 to 2.
    EXPECT_EQ(layout(editor, "s"), "sa:2+10");

    // Without the link flag the group stays behind.
    (void)editor.move(itemID("a"), TimelineTime(30), std::nullopt, false, false);
    EXPECT_EQ(layout(editor, "w"), "a:30+10");
    EXPECT_EQ(layout(editor, "s"), "sa:2+10");
    // Moving one member alone does not break the link, so a later move with the flag set would
    // carry both again.
    EXPECT_EQ(groupOf(editor, "a"), groupOf(editor, "sa"));
}

TEST(Move, SnapsToOtherItemsButNeverToItsOwnGroup) {
    TimelineEditor editor = editorWith({track("v", Kind::primaryVideo, {linked(mediaItem("a", 100, 50), "g"), mediaItem("b", 300, 20)}),
                                        track("s", Kind::audio, {linked(audioItem("sa", 100, 50), "g")})});
    editor.setSnapConfiguration({true, TimelineTime(5), true, false, false});
    (void)editor.move(itemID("a"), TimelineTime(148), std::nullopt, true, true);
    // The old end of a and sa at 150 is only 2 from the requested 148, within the tolerance of 5.
    // It must not attract, or a short move would be pulled onto the item's own former edge.
    EXPECT_EQ(layout(editor, "v"), "a:148+50 b:300+20");
    (void)editor.move(itemID("a"), TimelineTime(323), std::nullopt, true, true);
    // b ends at 320, 3 away from the requested 323, so a lands there. The layout follows start
    // order, which puts b first now.
    EXPECT_EQ(layout(editor, "v"), "b:300+20 a:320+50");
    // Linked items follow the snapped shift, 320 - 148 = 172, not the requested 175; otherwise the
    // pair would drift apart by 3.
    EXPECT_EQ(layout(editor, "s"), "sa:320+50");
}

TEST(Move, Refusals) {
    // Group g joins a with sa, both on unlocked tracks. Group h joins wa on the unlocked w with la
    // on the locked l, while lb is on l without a group, so the rows can tell an item's own lock
    // from that of a linked one.
    const auto base = [] {
        return editorWith({track("v", Kind::primaryVideo, {linked(mediaItem("a", 10, 10), "g"), mediaItem("b", 30, 10)}),
                           track("s", Kind::audio, {linked(audioItem("sa", 5, 10), "g")}),
                           lockedTrack("l", Kind::primaryVideo, {linked(mediaItem("la", 50, 5), "h"), mediaItem("lb", 60, 5)}),
                           track("w", Kind::primaryVideo, {linked(mediaItem("wa", 0, 5), "h")})});
    };
    // One row also pins the order of checks: lb is on a locked track and its target does not
    // exist, and the lock is what gets reported.
    const struct {
        const char* what;
        std::function<void(TimelineEditor&)> edit;
        // The time errors follow from the numbers. Moving a from 10 to 2 is a shift of -8, which
        // puts sa at 5 - 8 = -3. b starting 5 ticks below the largest value would need an end 10
        // ticks later, which does not fit.
        Failure failure;
    } cases[] = {
        {"unknown item", [](TimelineEditor& e) { (void)e.move(itemID("zz"), TimelineTime(0), std::nullopt, false, false); },
         E(E::ItemNotFound{itemID("zz")})},
        {"own track locked", [](TimelineEditor& e) { (void)e.move(itemID("lb"), TimelineTime(0), trackID("nope"), false, false); },
         E(E::TrackLocked{trackID("l")})},
        {"unknown target", [](TimelineEditor& e) { (void)e.move(itemID("b"), TimelineTime(0), trackID("nope"), false, false); },
         E(E::TrackNotFound{trackID("nope")})},
        {"locked target", [](TimelineEditor& e) { (void)e.move(itemID("b"), TimelineTime(0), trackID("l"), false, false); },
         E(E::TrackLocked{trackID("l")})},
        {"linked item on a locked track", [](TimelineEditor& e) { (void)e.move(itemID("wa"), TimelineTime(1), std::nullopt, true, false); },
         E(E::TrackLocked{trackID("l")})},
        {"linked item before zero", [](TimelineEditor& e) { (void)e.move(itemID("a"), TimelineTime(2), std::nullopt, true, false); },
         TimelineTimeError::negativeTime(-3)},
        {"other kind of track", [](TimelineEditor& e) { (void)e.move(itemID("b"), TimelineTime(50), trackID("s"), false, false); },
         M(M::IncompatibleItem{itemID("b"), Kind::audio})},
        {"collision", [](TimelineEditor& e) { (void)e.move(itemID("b"), TimelineTime(15), std::nullopt, false, false); },
         M(M::Overlap{trackID("v"), itemID("a"), itemID("b")})},
        {"end past the last tick",
         [](TimelineEditor& e) { (void)e.move(itemID("b"), TimelineTime(std::numeric_limits<std::int64_t>::max() - 5), std::nullopt, false, false); },
         TimelineTimeError::overflow()},
    };
    for (const auto& c : cases) {
        // Each row starts from a fresh editor, so an edit that unexpectedly succeeds cannot
        // disturb the rows after it.
        TimelineEditor editor = base();
        EXPECT_EQ(failureOf(editor, c.edit), c.failure) << c.what;
    }
}

}  // namespace
}  // namespace placement_tests

}  // namespace zentavo::editor
