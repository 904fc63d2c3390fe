/*
 * Exercises splitting an item at a time and trimming one of its edges, alone or together with
 * linked items. Both edits keep the source in step with the timeline, which layout makes visible
 * as the number after @. The left part of a split keeps the id, and with it whatever refers to
 * that id, while the right part gets a generated one, shown as *. Tables of cases run on a fresh
 * editor per row, and failureOf turns a refusal into a comparable value.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ZentavoEditor/Editing/EditingFixtures.h"

namespace zentavo::editor {

namespace split_trim_tests {
namespace {

using namespace testing;
using E = TimelineEditingError;
using M = TimelineModelError;
using Kind = TimelineTrackKind;

TEST(Split, CutsIntoALeftPartThatKeepsItsIdentityAndANewRightPart) {
    TimelineEditor editor = editorWith({track("v", Kind::primaryVideo, {sourced(mediaItem("a", 10, 5), 2)})});
    editor.select(TimelineSelection(itemIDs({"a"}), {}));
    const auto outcome = editor.split(itemID("a"), TimelineTime(12), false);
    EXPECT_EQ(outcome.command().label(), "Split Item");
    // a covers 10 to 15 and the cut at 12 is 2 ticks in. The left part keeps source start 2, the
    // right part takes the other 3 ticks and starts its source at 2 + 2 = 4.
    EXPECT_EQ(layout(editor, "v"), "a:10+2@2 *:12+3@4");
    EXPECT_EQ(outcome.affectedItemIDs().size(), 2u);
    // The selection goes by id, so it stays with the left part and does not grow to include the
    // right one.
    EXPECT_EQ(editor.selection().itemIDs(), itemIDs({"a"}));
}

TEST(Split, LinkedPartsRegroup) {
    TimelineEditor editor = editorWith({track("v", Kind::primaryVideo, {linked(mediaItem("a", 0, 10), "g")}),
                                        track("s", Kind::audio, {linked(audioItem("sa", 2, 10), "g"), linked(audioItem("sb", 20, 5), "g")}),
                                        track("o", Kind::overlay, {linked(overlayItem("c", 0, 10), "h")})});
    const auto outcome = editor.split(itemID("a"), TimelineTime(5), true);
    // sb lies outside the cut and stays whole; c is in another group and is not targeted.
    EXPECT_EQ(layout(editor, "v"), "a:0+5 *:5+5");
    // Linked items are cut at the same timeline time, not at the same distance from their start:
    // sa covers 2 to 12, so the cut at 5 gives lengths 3 and 7.
    EXPECT_EQ(layout(editor, "s"), "sa:2+3 *:5+7 sb:20+5");
    EXPECT_EQ(layout(editor, "o"), "c:0+10");
    // Both halves of a and of sa make up the four; sb is linked but uncut and is not counted.
    EXPECT_EQ(outcome.affectedItemIDs().size(), 4u);

    // Items are in order of start, so index 1 is the right part on both tracks; on the audio track
    // sb at 20 comes after it.
    const auto& videoRight = editor.timeline().tracks()[0].items()[1];
    const auto& audioRight = editor.timeline().tracks()[1].items()[1];
    const auto old = LinkGroupID::validating("g");
    EXPECT_EQ(groupOf(editor, "a"), old);
    EXPECT_EQ(groupOf(editor, "sa"), old);
    EXPECT_EQ(groupOf(editor, "sb"), old);
    // Without this check a right part that had lost its group would also pass the comparison with
    // the old one.
    ASSERT_TRUE(videoRight.linkGroupID());
    EXPECT_NE(videoRight.linkGroupID(), old);
    // The right parts share one new group, so each side of the cut can be edited as a linked unit
    // of its own.
    EXPECT_EQ(videoRight.linkGroupID(), audioRight.linkGroupID());
}

TEST(Split, Refusals) {
    // Keyframe times count from the start of the item. f covers 30 to 40, so a keyframe at 8 is
    // valid for the whole item, but a cut at 35 leaves a left part only 5 long and the keyframe
    // falls outside it.
    VisualLayerProperties lateFade;
    lateFade.animation.opacity = KeyframeTrack<double>(1, {{TimelineTime(8), 0}});
    const auto base = [&] {
        // Two groups each reach onto a locked track: g links a with la, and k links wa with ma. In
        // both rows that use them the locked item starts exactly at the cut.
        return editorWith({track("v", Kind::primaryVideo, {linked(mediaItem("a", 10, 10), "g"), mediaItem("f", 30, 10, "v", std::nullopt, lateFade)}),
                           lockedTrack("l", Kind::audio, {linked(audioItem("la", 15, 5), "g")}),
                           track("w", Kind::primaryVideo, {linked(mediaItem("wa", 0, 10), "k")}),
                           lockedTrack("m", Kind::audio, {linked(audioItem("ma", 2, 3), "k")})});
    };
    // A cut must lie strictly inside the item, since each part needs a positive length. For a,
    // covering 10 to 20, both 10 and 20 are therefore refused just like 25.
    const struct {
        const char* what;
        std::function<void(TimelineEditor&)> edit;
        Failure failure;
    } cases[] = {
        {"unknown item", [](TimelineEditor& e) { (void)e.split(itemID("zz"), TimelineTime(12), false); }, E(E::ItemNotFound{itemID("zz")})},
        {"at the start", [](TimelineEditor& e) { (void)e.split(itemID("a"), TimelineTime(10), false); },
         E(E::SplitOutsideItem{itemID("a"), TimelineTime(10)})},
        {"at the end", [](TimelineEditor& e) { (void)e.split(itemID("a"), TimelineTime(20), false); },
         E(E::SplitOutsideItem{itemID("a"), TimelineTime(20)})},
        {"outside", [](TimelineEditor& e) { (void)e.split(itemID("a"), TimelineTime(25), false); },
         E(E::SplitOutsideItem{itemID("a"), TimelineTime(25)})},
        // la starts exactly at the cut and would stay whole, but a locked track is never touched.
        {"linked item on a locked track", [](TimelineEditor& e) { (void)e.split(itemID("a"), TimelineTime(15), true); },
         E(E::TrackLocked{trackID("l")})},
        {"locked before nothing to split", [](TimelineEditor& e) { (void)e.split(itemID("wa"), TimelineTime(2), true); },
         E(E::TrackLocked{trackID("m")})},
        {"keyframe beyond the left part", [](TimelineEditor& e) { (void)e.split(itemID("f"), TimelineTime(35), false); },
         M(M::InvalidLayer{itemID("f")})},
    };
    for (const auto& c : cases) {
        TimelineEditor editor = base();
        EXPECT_EQ(failureOf(editor, c.edit), c.failure) << c.what;
    }
    // The same cut at 15 was refused with linked items; without them the locked track is not
    // involved and the split goes through.
    TimelineEditor editor = base();
    (void)editor.split(itemID("a"), TimelineTime(15), false);
    EXPECT_EQ(layout(editor, "v"), "a:10+5 *:15+5 f:30+10");
}

TEST(Split, DropsTheTransitionOutOfTheCutItemButKeepsTheOneInto) {
    TimelineEditor editor = editorWith({track("v", Kind::primaryVideo, {mediaItem("a", 0, 10), mediaItem("b", 10, 10), mediaItem("c", 20, 10)})},
                                       {transition("ab", "a", "b", 3), transition("bc", "b", "c", 3)});
    (void)editor.split(itemID("b"), TimelineTime(14), false);
    // b keeps its id and its start at 10, so the transition from a still fits. It now ends at 14
    // and is followed by its right part, so the one to c is dropped and not handed on to that
    // part.
    ASSERT_EQ(editor.timeline().transitions().size(), 1u);
    EXPECT_EQ(editor.timeline().transitions()[0].id().rawValue(), "ab");
}

TEST(Trim, MovesOneEdgeAndKeepsTheSourceInStep) {
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // Moving the start later moves the source start with it: 10 to 13 turns source 5 into 8, and
    // the end stays at 20, leaving length 7. Moving it from 10 to 8 is refused for the sourced
    // item, while the one without a source may go back to 0.
    const struct {
        const char* what;
        TimelineItem item;
        TimelineTrimEdge edge;
        // The time the edge should move to, not a shift. Equal edges give length 0 and a duration
        // error; crossed edges fail earlier, as a negative time: 20 - 25 = -5 for the start and 4
        // - 10 = -6 for the end.
        std::int64_t to;
        std::string expected;  // the layout, or empty when a failure is expected
        // In the overflow row the timeline range 10 to 40 is fine by itself, but a source starting
        // at largest - 20 with length 30 would end 10 past the largest value.
        std::optional<Failure> failure;
    } cases[] = {
        {"end later lengthens the source", sourced(mediaItem("a", 10, 10), 5), TimelineTrimEdge::end, 25, "a:10+15@5", std::nullopt},
        {"end earlier", sourced(mediaItem("a", 10, 10), 5), TimelineTrimEdge::end, 12, "a:10+2@5", std::nullopt},
        {"start later moves the source", sourced(mediaItem("a", 10, 10), 5), TimelineTrimEdge::start, 13, "a:13+7@8", std::nullopt},
        {"start earlier without source", mediaItem("a", 10, 10), TimelineTrimEdge::start, 0, "a:0+20", std::nullopt},
        {"same time", sourced(mediaItem("a", 10, 10), 5), TimelineTrimEdge::end, 20, "a:10+10@5", std::nullopt},
        {"start earlier with source", sourced(mediaItem("a", 10, 10), 5), TimelineTrimEdge::start, 8, "",
         E(E::TrimExceedsSource{itemID("a")})},
        {"end onto the start", mediaItem("a", 10, 10), TimelineTrimEdge::end, 10, "", TimelineTimeError::nonPositiveDuration()},
        {"start onto the end", mediaItem("a", 10, 10), TimelineTrimEdge::start, 20, "", TimelineTimeError::nonPositiveDuration()},
        {"start past the end", mediaItem("a", 10, 10), TimelineTrimEdge::start, 25, "", TimelineTimeError::negativeTime(-5)},
        {"end before the start", mediaItem("a", 10, 10), TimelineTrimEdge::end, 4, "", TimelineTimeError::negativeTime(-6)},
        {"end at the last tick", mediaItem("a", 10, 10), TimelineTrimEdge::end, largest, "a:10+" + std::to_string(largest - 10),
         std::nullopt},
        {"source end past the last tick", sourced(mediaItem("a", 10, 10), largest - 20), TimelineTrimEdge::end, 40, "",
         TimelineTimeError::overflow()},
    };
    for (const auto& c : cases) {
        TimelineEditor editor = editorWith({track("v", Kind::primaryVideo, {c.item})});
        const auto failure = failureOf(editor, [&](TimelineEditor& e) { (void)e.trim(itemID("a"), c.edge, TimelineTime(c.to), false); });
        EXPECT_EQ(failure, c.failure) << c.what;
        if (!c.failure) {
            EXPECT_EQ(layout(editor, "v"), c.expected) << c.what;
            // This holds for the "same time" row too: its layout does not change, yet the trim
            // succeeds and counts as one edit.
            EXPECT_EQ(editor.timeline().revision(), 1u) << c.what;
        }
    }
}

TEST(Trim, LinkedItemsMoveTheSameEdgeByTheSameAmount) {
    const auto base = [] {
        return editorWith({track("v", Kind::primaryVideo, {linked(mediaItem("a", 10, 10), "g"), mediaItem("b", 30, 5)}),
                           track("s", Kind::audio, {linked(audioItem("sa", 6, 20), "g")}),
                           lockedTrack("l", Kind::audio, {linked(audioItem("la", 0, 5), "k")}),
                           track("w", Kind::primaryVideo, {linked(mediaItem("wa", 0, 5), "k")})});
    };
    TimelineEditor editor = base();
    const auto outcome = editor.trim(itemID("a"), TimelineTrimEdge::start, TimelineTime(5), true);
    EXPECT_EQ(outcome.command().label(), "Trim Item");
    EXPECT_EQ(layout(editor, "v"), "a:5+15 b:30+5");
    // The shift of the named edge is applied to the linked item: a goes from 10 to 5, so sa goes
    // from 6 to 1. Its end stays at 26, which makes the length 25.
    EXPECT_EQ(layout(editor, "s"), "sa:1+25");
    EXPECT_EQ(texts(outcome.affectedItemIDs()), (std::vector<std::string>{"a", "sa"}));

    editor = base();
    // Time 3 would be valid for a itself, but the shift of -7 puts sa at 6 - 7 = -1, and the whole
    // edit is refused.
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.trim(itemID("a"), TimelineTrimEdge::start, TimelineTime(3), true); }),
              Failure(TimelineTimeError::negativeTime(-1)));
    // Trimming does not push later items away: a would reach 35 while b starts at 30.
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.trim(itemID("a"), TimelineTrimEdge::end, TimelineTime(35), false); }),
              Failure(M(M::Overlap{trackID("v"), itemID("a"), itemID("b")})));
    // wa is on an unlocked track; the lock that counts is that of its linked item la. The next
    // check names la directly and is refused even without the link flag.
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.trim(itemID("wa"), TimelineTrimEdge::end, TimelineTime(4), true); }),
              Failure(E(E::TrackLocked{trackID("l")})));
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.trim(itemID("la"), TimelineTrimEdge::end, TimelineTime(4), false); }),
              Failure(E(E::TrackLocked{trackID("l")})));
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.trim(itemID("zz"), TimelineTrimEdge::end, TimelineTime(4), false); }),
              Failure(E(E::ItemNotFound{itemID("zz")})));
}

}  // namespace
}  // namespace split_trim_tests

}  // namespace zentavo::editor
