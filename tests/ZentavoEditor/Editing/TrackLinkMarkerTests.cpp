/*
 * Checks the TimelineEditor edits that deal with tracks, link groups, markers and transitions
 * rather than with placing single items. The tests start from small timelines with a locked track
 * or an existing group or transition, run one edit, and compare its label, its affected items and
 * the resulting timeline. Refusals are gathered in tables that use a fresh editor per row, because
 * a successful edit would change the starting point of the next. Errors come in two types: E for
 * requests the editor turns down, and M for timelines that would break a rule of the model.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ZentavoEditor/Editing/EditingFixtures.h"

namespace zentavo::editor {

namespace track_link_marker_tests {
namespace {

using namespace testing;
using E = TimelineEditingError;
using M = TimelineModelError;
using Kind = TimelineTrackKind;

// Items a and b touch at tick 10 with a dissolve between them, and the last item ends at tick 20.
// The third track is locked, which the tests use to tell edits that respect a lock from those that
// do not.
TimelineEditor threeTracks() {
    return editorWith({track("one", Kind::primaryVideo, {mediaItem("a", 0, 10), mediaItem("b", 10, 10)}),
                       track("two", Kind::overlay, {overlayItem("c", 0, 5)}), lockedTrack("three", Kind::audio, {audioItem("s", 0, 5)})},
                      {transition("x", "a", "b", 4)});
}

TEST(TrackEdits, AddAtAPosition) {
    const struct {
        // No index means the new track goes to the end.
        std::optional<std::int64_t> index;
        std::string order;  // empty when refused
    } cases[] = {
        {std::nullopt, "one two three new"}, {0, "new one two three"}, {2, "one two new three"},
        {3, "one two three new"},           {-1, ""},                 {4, ""},
    };
    // With three tracks the valid positions are 0 to 3. Index 3 equals the count and appends, just
    // like no index, while 4 and -1 are refused.
    for (const auto& c : cases) {
        TimelineEditor editor = threeTracks();
        // A refused edit throws before it returns an outcome, so the two expectations inside run
        // for accepted rows alone.
        const auto failure = failureOf(editor, [&](TimelineEditor& e) {
            const auto outcome = e.addTrack(track("new", Kind::overlay, {overlayItem("n", 0, 1)}), c.index);
            EXPECT_EQ(outcome.command().label(), "Add Track");
            EXPECT_EQ(texts(outcome.affectedItemIDs()), (std::vector<std::string>{"n"}));
        });
        if (c.order.empty()) {
            // The rows with an empty order all carry an index, so there is a value to read here.
            EXPECT_EQ(failure, Failure(E(E::InvalidTrackIndex{*c.index})));
        } else {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_EQ(trackOrder(editor), c.order);
        }
    }
    TimelineEditor empty = editorWith({});
    (void)empty.addTrack(lockedTrack("t", Kind::audio, {}), 0);
    EXPECT_EQ(empty.timeline().revision(), 1u);
    // The lock stops neither the adding of such a track nor its position 0 in an empty timeline.
    EXPECT_TRUE(empty.timeline().tracks()[0].isLocked());

    TimelineEditor editor = threeTracks();
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.addTrack(track("two", Kind::overlay, {})); }),
              Failure(M(M::DuplicateTrackID{trackID("two")})));
    // Item c already lies on track two, so item identifiers must be unique across the whole
    // timeline and not just within one track.
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.addTrack(track("new", Kind::overlay, {overlayItem("c", 0, 1)})); }),
              Failure(M(M::DuplicateItemID{itemID("c")})));
}

TEST(TrackEdits, RemoveAndReorder) {
    TimelineEditor editor = threeTracks();
    editor.select(TimelineSelection(itemIDs({"a", "c"}), {trackID("one"), trackID("two")}));
    // Removing track one takes a and b with it, and with them the transition x and their part of
    // the selection. Item c and track two stay selected.
    const auto removed = editor.removeTrack(trackID("one"));
    EXPECT_EQ(removed.command().label(), "Remove Track");
    EXPECT_EQ(texts(removed.affectedItemIDs()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(trackOrder(editor), "two three");
    EXPECT_TRUE(editor.timeline().transitions().empty());
    EXPECT_EQ(editor.selection(), TimelineSelection(itemIDs({"c"}), {trackID("two")}));
    // A locked track cannot be removed, though the table below shows that it can be moved.
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.removeTrack(trackID("three")); }), Failure(E(E::TrackLocked{trackID("three")})));
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.removeTrack(trackID("one")); }), Failure(E(E::TrackNotFound{trackID("one")})));

    const struct {
        const char* track;
        std::int64_t destination;
        std::optional<Failure> failure;
        const char* order;
    } moves[] = {
        {"one", 2, std::nullopt, "two three one"},
        {"three", 0, std::nullopt, "three one two"},  // a locked track may be moved
        {"two", 1, std::nullopt, "one two three"},
        {"one", 3, E(E::InvalidTrackIndex{3}), "one two three"},
        {"one", -1, E(E::InvalidTrackIndex{-1}), "one two three"},
        {"nope", 7, E(E::TrackNotFound{trackID("nope")}), "one two three"},
    };
    // The destination is the index the track has afterwards, so moving one to 2 gives two three
    // one. The range therefore ends at 2, not at 3 as for adding. The unknown track is reported
    // before its index of 7 is looked at.
    for (const auto& m : moves) {
        TimelineEditor reordered = threeTracks();
        EXPECT_EQ(failureOf(reordered, [&](TimelineEditor& e) { (void)e.moveTrack(trackID(m.track), m.destination); }), m.failure) << m.track;
        EXPECT_EQ(trackOrder(reordered), m.order) << m.track;
    }
}

TEST(LinkEdits, LinkMakesOneNewGroup) {
    // Items a, b and sa share the group g, d has no group, and c sits on a locked track.
    const auto base = [] {
        return editorWith({track("v", Kind::primaryVideo, {linked(mediaItem("a", 0, 10), "g"), linked(mediaItem("b", 10, 10), "g")}),
                           track("s", Kind::audio, {linked(audioItem("sa", 0, 10), "g"), audioItem("d", 10, 5)}),
                           lockedTrack("l", Kind::overlay, {overlayItem("c", 0, 5)})});
    };
    TimelineEditor editor = base();
    // The repeated sa counts once. It leaves g to join d, and the group they share is newly made
    // rather than g extended to d.
    const auto outcome = editor.link(itemIDs({"sa", "d", "sa"}));
    EXPECT_EQ(outcome.command().label(), "Link Items");
    EXPECT_EQ(texts(outcome.affectedItemIDs()), (std::vector<std::string>{"d", "sa"}));
    ASSERT_TRUE(groupOf(editor, "d"));
    EXPECT_EQ(groupOf(editor, "d"), groupOf(editor, "sa"));
    EXPECT_NE(groupOf(editor, "d"), LinkGroupID::validating("g"));
    // The old group keeps its other two members.
    EXPECT_EQ(groupOf(editor, "a"), LinkGroupID::validating("g"));
    EXPECT_EQ(groupOf(editor, "b"), LinkGroupID::validating("g"));

    // Items that already share a group can be linked again. This commits an edit instead of being
    // refused with NoChanges.
    const auto relinked = editor.link(itemIDs({"d", "sa"}));
    EXPECT_NE(relinked.command().before(), relinked.command().after());
    EXPECT_NE(groupOf(editor, "d"), groupOf(editor, "a"));

    // Linked items move together afterwards.
    (void)editor.move(itemID("d"), TimelineTime(20), std::nullopt, true, false);
    // Moving d from 10 to 20 shifts it by 10, and the linked sa follows by the same amount from 0
    // to 10. It now covers 10 to 20, where d used to start, which works because d moves away in
    // the same edit.
    EXPECT_EQ(layout(editor, "s"), "sa:10+10 d:20+5");

    // Two mentions of a are still one item, and one item cannot form a group. When several items
    // are missing, the lowest identifier is reported, so yy is named although zz was listed first.
    const struct {
        std::vector<TimelineItemID> ids;
        Failure failure;
    } refusals[] = {
        {itemIDs({"a", "a"}), E(E::LinkRequiresMultipleItems{})},
        {{}, E(E::LinkRequiresMultipleItems{})},
        {itemIDs({"b", "a0"}), E(E::ItemNotFound{itemID("a0")})},
        {itemIDs({"zz", "yy"}), E(E::ItemNotFound{itemID("yy")})},
        {itemIDs({"a", "c"}), E(E::TrackLocked{trackID("l")})},
    };
    for (const auto& r : refusals) {
        TimelineEditor refused = base();
        EXPECT_EQ(failureOf(refused, [&](TimelineEditor& e) { (void)e.link(r.ids); }), r.failure);
    }
}

TEST(LinkEdits, UnlinkClearsOnlyTheNamedItems) {
    const auto base = [] {
        return editorWith({track("v", Kind::primaryVideo, {linked(mediaItem("a", 0, 10), "g"), linked(mediaItem("b", 10, 10), "g"), mediaItem("e", 20, 5)}),
                           lockedTrack("l", Kind::overlay, {overlayItem("c", 0, 5)})});
    };
    TimelineEditor editor = base();
    // An unknown identifier does not stop the edit as long as another item really loses its group,
    // and it is still listed among the affected items.
    const auto outcome = editor.unlink(itemIDs({"a", "ghost"}));
    EXPECT_EQ(outcome.command().label(), "Unlink Items");
    EXPECT_EQ(texts(outcome.affectedItemIDs()), (std::vector<std::string>{"a", "ghost"}));
    EXPECT_EQ(groupOf(editor, "a"), std::nullopt);
    // Item b is now the last member of g, and the group is kept for it.
    EXPECT_EQ(groupOf(editor, "b"), LinkGroupID::validating("g"));

    // NoChanges covers a request in which no named item has a group to lose. The lock refuses the
    // last row even though c has no group and a could have been unlinked.
    const struct {
        std::vector<TimelineItemID> ids;
        Failure failure;
    } refusals[] = {
        {{}, E(E::NoChanges{})},
        {itemIDs({"ghost"}), E(E::NoChanges{})},
        {itemIDs({"e"}), E(E::NoChanges{})},
        {itemIDs({"c", "a"}), E(E::TrackLocked{trackID("l")})},
    };
    for (const auto& r : refusals) {
        TimelineEditor refused = base();
        EXPECT_EQ(failureOf(refused, [&](TimelineEditor& e) { (void)e.unlink(r.ids); }), r.failure);
    }
    TimelineEditor empty = editorWith({});
    EXPECT_EQ(failureOf(empty, [](TimelineEditor& e) { (void)e.unlink(itemIDs({"a"})); }), Failure(E(E::NoChanges{})));
}

TEST(MarkerEdits, AddAndRemove) {
    TimelineEditor editor = threeTracks();
    auto outcome = editor.addMarker(marker("z", 5));
    EXPECT_EQ(outcome.command().label(), "Add Marker");
    // A marker belongs to the timeline and not to an item, so no item is affected.
    EXPECT_TRUE(outcome.affectedItemIDs().empty());
    (void)editor.addMarker(marker("y", 5));
    (void)editor.addMarker(marker("late", 900));  // after the last item, and duration ignores it
    // Both markers sit at tick 5. The tie is settled by identifier, so y comes first although z
    // was added first.
    EXPECT_EQ(editor.timeline().markers()[0].id.rawValue(), "y");
    EXPECT_EQ(editor.timeline().markers()[1].id.rawValue(), "z");
    EXPECT_EQ(editor.timeline().duration(), TimelineTime(20));
    EXPECT_EQ(editor.timeline().transitions().size(), 1u);

    TimelineMarker tinted = marker("t", 1);
    // A red value of 1.5 lies above the upper limit of 1 for a colour channel, which makes the
    // whole marker invalid.
    tinted.color = RGBAColor{1.5, 0, 0, 1};
    EXPECT_EQ(failureOf(editor, [&](TimelineEditor& e) { (void)e.addMarker(tinted); }), Failure(M(M::InvalidMarker{MarkerID::validating("t")})));
    // The time differs from that of the existing y, so the identifier alone makes it a duplicate.
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.addMarker(marker("y", 7)); }),
              Failure(M(M::DuplicateMarkerID{MarkerID::validating("y")})));

    outcome = editor.removeMarker(MarkerID::validating("z"));
    EXPECT_EQ(outcome.command().label(), "Remove Marker");
    EXPECT_EQ(editor.timeline().markers().size(), 2u);
    EXPECT_EQ(failureOf(editor, [](TimelineEditor& e) { (void)e.removeMarker(MarkerID::validating("z")); }),
              Failure(E(E::MarkerNotFound{MarkerID::validating("z")})));
}

TEST(TransitionEdits, AreRefusedRatherThanDropped) {
    // Item b covers 0 to 10, a covers 10 to 16 and c covers 17 to 22, so b and a touch while a and
    // c are one tick apart. The identifiers are deliberately not in time order, which shows that
    // affected items are sorted by identifier.
    const auto base = [] {
        return editorWith({track("v", Kind::primaryVideo, {mediaItem("b", 0, 10), mediaItem("a", 10, 6), mediaItem("c", 17, 5)}),
                           track("o", Kind::overlay, {overlayItem("p", 0, 5), overlayItem("q", 5, 5)})},
                          {transition("x", "b", "a", 2)});
    };
    TimelineEditor editor = base();
    // Six ticks is the full length of a, the longest this cut can carry. The existing x on the
    // same cut does not stand in the way.
    const auto added = editor.addTransition(transition("y", "b", "a", 6));
    EXPECT_EQ(added.command().label(), "Add Transition");
    EXPECT_EQ(texts(added.affectedItemIDs()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(editor.timeline().transitions().size(), 2u);

    const auto removed = editor.removeTransition(TransitionID::validating("x"));
    EXPECT_EQ(removed.command().label(), "Remove Transition");
    EXPECT_EQ(texts(removed.affectedItemIDs()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(editor.timeline().transitions().size(), 1u);
    // Undo brings back the timeline with both transitions, x included.
    editor.undo(removed.command());
    EXPECT_EQ(editor.timeline().transitions().size(), 2u);

    const TransitionID z = TransitionID::validating("z");
    // A transition that is asked for by name is refused with the rule it breaks, unlike one that
    // loses its cut through another edit and is dropped. The row of 7 ticks fails because a is
    // only 6 long.
    const struct {
        const char* what;
        std::function<void(TimelineEditor&)> edit;
        Failure failure;
    } refusals[] = {
        {"gap of one tick", [](TimelineEditor& e) { (void)e.addTransition(transition("z", "a", "c", 1)); }, M(M::TransitionItemsNotAdjacent{z})},
        {"overlay track", [](TimelineEditor& e) { (void)e.addTransition(transition("z", "p", "q", 1)); }, M(M::InvalidTransitionReferences{z})},
        {"longer than an item", [](TimelineEditor& e) { (void)e.addTransition(transition("z", "b", "a", 7)); }, M(M::InvalidTransitionDuration{})},
        {"same id", [](TimelineEditor& e) { (void)e.addTransition(transition("x", "b", "a", 1)); },
         M(M::DuplicateTransitionID{TransitionID::validating("x")})},
        {"unknown id", [](TimelineEditor& e) { (void)e.removeTransition(TransitionID::validating("z")); }, E(E::TransitionNotFound{z})},
    };
    for (const auto& r : refusals) {
        TimelineEditor refused = base();
        EXPECT_EQ(failureOf(refused, r.edit), r.failure) << r.what;
    }
}

}  // namespace
}  // namespace track_link_marker_tests

}  // namespace zentavo::editor
