/*
 * Checks the rules that timeline values enforce when they are built, and the queries and copies
 * made from them. Validation is layered: an item checks its source range, layer and audio, a track
 * checks its items against its kind and each other, and a timeline checks identifiers across
 * tracks and the items its transitions join. The tests climb the same layers, mostly by running a
 * constructor and comparing the error it throws. Several inputs break two rules at once to fix
 * which error is reported first. Ranges are half-open, so the edge cases sit one tick either side
 * of a boundary.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ZentavoEditor/EditorTestSupport.h"
#include "ZentavoEditor/Timeline/EditorTimeline.h"
#include "ZentavoEditor/Timeline/TimelineFixtures.h"
#include "ZentavoEditor/Timeline/TimelineModelError.h"
#include "ZentavoEditor/Timeline/TimelineSelection.h"

namespace zentavo::editor {

namespace timeline_model_tests {
namespace {

using namespace testing;
using E = TimelineModelError;
using Kind = TimelineTrackKind;

// Reduces items to their identifiers in stored order, so a sorting check reads as a list of
// strings.
std::vector<std::string> ids(const std::vector<TimelineItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.id().rawValue());
    return result;
}

TEST(TimelineItem, ChecksSourceRangeLayerAndAudio) {
    // The items below last 100 ticks. A key at 100, exactly on the end, is still accepted, while
    // one at 101 is refused.
    VisualLayerProperties fadeAtEnd;
    fadeAtEnd.animation.opacity = KeyframeTrack<double>(1, {{TimelineTime(100), 0}});
    VisualLayerProperties fadeAfterEnd;
    fadeAfterEnd.animation.opacity = KeyframeTrack<double>(1, {{TimelineTime(101), 0}});
    VisualLayerProperties transparent;
    transparent.opacity = 2;
    const auto volume = [](double defaultValue, std::int64_t time, double value) {
        return KeyframeTrack<double>(defaultValue, {{TimelineTime(time), value}});
    };
    // The second row breaks two rules, with 101 source ticks for 100 timeline ticks and an opacity
    // of 2, and expects the duration error, so the ranges are checked before the layer. Negative
    // zero compares equal to zero and passes as a gain, but NaN and infinity do not.
    const struct {
        const char* what;
        // Construction is what throws, so each row holds a function and the item is built only
        // inside the loop's assertion.
        std::function<TimelineItem()> build;
        std::optional<E> error;
    } cases[] = {
        {"matching source", [] { return mediaItem("a", 0, 100, "v", span(50, 100)); }, std::nullopt},
        {"longer source, bad layer too", [&] { return mediaItem("a", 0, 100, "v", span(0, 101), transparent); },
         E(E::SourceAndTimelineDurationMismatch{itemID("a")})},
        {"keyframe at the end", [&] { return mediaItem("a", 0, 100, "v", std::nullopt, fadeAtEnd); }, std::nullopt},
        {"keyframe after the end", [&] { return mediaItem("a", 0, 100, "v", std::nullopt, fadeAfterEnd); }, E(E::InvalidLayer{itemID("a")})},
        {"invalid layer", [&] { return mediaItem("a", 0, 100, "v", std::nullopt, transparent); }, E(E::InvalidLayer{itemID("a")})},
        {"gain 0", [] { return audioItem("a", 0, 100, "s", 0); }, std::nullopt},
        {"gain -0", [] { return audioItem("a", 0, 100, "s", -0.0); }, std::nullopt},
        {"gain infinite", [] { return audioItem("a", 0, 100, "s", std::numeric_limits<double>::infinity()); }, E(E::InvalidAudio{itemID("a")})},
        {"gain NaN", [] { return audioItem("a", 0, 100, "s", std::nan("")); }, E(E::InvalidAudio{itemID("a")})},
        {"volume default below 0", [&] { return audioItem("a", 0, 100, "s", 1, volume(-0.01, 10, 1)); }, E(E::InvalidAudio{itemID("a")})},
        {"volume key below 0", [&] { return audioItem("a", 0, 100, "s", 1, volume(1, 10, -0.01)); }, E(E::InvalidAudio{itemID("a")})},
        {"volume key at the end", [&] { return audioItem("a", 0, 100, "s", 1, volume(1, 100, 0)); }, std::nullopt},
        {"volume key after the end", [&] { return audioItem("a", 0, 100, "s", 1, volume(1, 101, 0)); }, E(E::InvalidAudio{itemID("a")})},
    };
    for (const auto& c : cases) {
        if (c.error) {
            EXPECT_EQ(thrown<E>(c.build), c.error) << c.what;
        } else {
            EXPECT_NO_THROW(c.build()) << c.what;
        }
    }
}

TEST(TimelineItem, ReplacingKeepsClearsOrSetsFields) {
    const TimelineItem item = TimelineItem(itemID("a"), span(0, 10), span(5, 10), item_content::Media{{assetID("v"), true, {}}},
                                           LinkGroupID::validating("group"));
    // A plain nullopt keeps a field. The third argument is an optional that holds an empty
    // optional, which clears the source range instead, while the link group is kept.
    const TimelineItem cleared = item.replacing(std::nullopt, span(20, 10), std::optional<TimelineRange>{}, std::nullopt);
    EXPECT_EQ(cleared.range(), span(20, 10));
    EXPECT_FALSE(cleared.sourceRange());
    EXPECT_EQ(cleared.linkGroupID(), item.linkGroupID());
    // The copy is validated again. The kept source range still has 10 ticks, so the new range of
    // 11 no longer matches it.
    EXPECT_EQ(thrown<E>([&] { (void)item.replacing(std::nullopt, span(0, 11), std::nullopt, std::nullopt); }),
              E(E::SourceAndTimelineDurationMismatch{itemID("a")}));
}

TEST(TimelineTrack, SortsItemsAndChecksThem) {
    // Items sort by start, then by identifier in byte order, which puts "B" before "b". Those two
    // share 10 to 15, so the track has to allow overlap.
    const TimelineTrack sorted = track("t", Kind::primaryVideo, {mediaItem("b", 10, 5), mediaItem("z", 0, 5), mediaItem("B", 10, 5)},
                                       TrackCollisionPolicy::allowOverlap);
    EXPECT_EQ(ids(sorted.items()), (std::vector<std::string>{"z", "B", "b"}));
    EXPECT_EQ(sorted.end(), TimelineTime(15));
    EXPECT_EQ(track("empty", Kind::audio, {}).end(), TimelineTime::zero);

    // Item a ends at 10, where b starts. Touching is not overlapping, but a single tick more, as
    // in the next check, is.
    EXPECT_NO_THROW(track("t", Kind::primaryVideo, {mediaItem("a", 0, 10), mediaItem("b", 10, 5)}));
    EXPECT_EQ(thrown<E>([] { track("t", Kind::primaryVideo, {mediaItem("a", 0, 11), mediaItem("b", 10, 5)}); }),
              E(E::Overlap{trackID("t"), itemID("a"), itemID("b")}));
    // The first pass over all items runs before any overlap is looked at.
    EXPECT_EQ(thrown<E>([] { track("t", Kind::primaryVideo, {mediaItem("a", 0, 11), mediaItem("b", 10, 5), captionItem("c", 50, 5)}); }),
              E(E::IncompatibleItem{itemID("c"), Kind::primaryVideo}));
    // The two items lie apart, so the repeated identifier is the only rule broken.
    EXPECT_EQ(thrown<E>([] { track("t", Kind::audio, {audioItem("a", 0, 5), audioItem("a", 10, 5)}); }), E(E::DuplicateItemID{itemID("a")}));
    EXPECT_EQ(thrown<E>([] { track("t", Kind::overlay, {audioItem("a", 0, 5)}); }), E(E::IncompatibleItem{itemID("a"), Kind::overlay}));
}

TEST(EditorTimeline, ChecksIdentifiersAcrossTracksAndMarkers) {
    const EditorTimeline empty = EditorTimeline::empty();
    EXPECT_EQ(empty.revision(), 0u);
    EXPECT_EQ(empty.duration(), TimelineTime::zero);
    EXPECT_TRUE(empty.allItems().empty());
    EXPECT_NO_THROW(empty.validate());

    // Track identifiers must be unique over the whole timeline, even between tracks of different
    // kinds.
    EXPECT_EQ(thrown<E>([] { EditorTimeline(0, {track("v", Kind::primaryVideo, {mediaItem("a", 0, 5)}), track("v", Kind::audio, {})}, {}, {}); }),
              E(E::DuplicateTrackID{trackID("v")}));
    // Item identifiers are unique across tracks too, not just within one.
    EXPECT_EQ(thrown<E>([] {
                  EditorTimeline(0, {track("v", Kind::primaryVideo, {mediaItem("a", 0, 5)}), track("s", Kind::audio, {audioItem("a", 0, 5)})},
                                 {}, {});
              }),
              E(E::DuplicateItemID{itemID("a")}));

    const auto marker = [](const char* id, std::int64_t time, std::optional<RGBAColor> color = std::nullopt) {
        return TimelineMarker{MarkerID::validating(id), TimelineTime(time), "", color};
    };
    // Markers sort by time and then by identifier: m1 and m2 share tick 9, so m1 leads, and m0
    // comes last because it sits at 100.
    const EditorTimeline marked(0, {track("v", Kind::primaryVideo, {mediaItem("a", 0, 5)})}, {},
                                {marker("m2", 9), marker("m1", 9, RGBAColor{0, 1, 0, 1}), marker("m0", 100)});
    EXPECT_EQ(marked.markers()[0].id.rawValue(), "m1");
    EXPECT_EQ(marked.markers()[2].id.rawValue(), "m0");
    EXPECT_EQ(marked.duration(), TimelineTime(5));  // markers do not lengthen the timeline
    // Colour channels may not exceed 1 even by a rounding error, and NaN is refused as well.
    EXPECT_EQ(thrown<E>([&] { EditorTimeline(0, {}, {}, {marker("m", 1, RGBAColor{0, 0, 0, 1.0000001})}); }), E(E::InvalidMarker{MarkerID::validating("m")}));
    EXPECT_EQ(thrown<E>([&] { EditorTimeline(0, {}, {}, {marker("m", 1, RGBAColor{std::nan(""), 0, 0, 1})}); }),
              E(E::InvalidMarker{MarkerID::validating("m")}));
    EXPECT_EQ(thrown<E>([&] { EditorTimeline(0, {}, {}, {marker("m", 1), marker("m", 2)}); }), E(E::DuplicateMarkerID{MarkerID::validating("m")}));
}

TEST(EditorTimeline, TransitionsJoinNeighboursOnThePrimaryVideoTrack) {
    // Item b covers 100 to 140 and c starts at 141, which leaves a gap of one tick. The 40 ticks
    // of b also set the longest transition allowed between a and b.
    const auto primary = track("v", Kind::primaryVideo, {mediaItem("a", 0, 100), mediaItem("b", 100, 40), mediaItem("c", 141, 10)});
    const auto overlays = track("o", Kind::overlay, {}, TrackCollisionPolicy::allowOverlap);
    // Building the timeline is what checks a transition against its items, so the errors in the
    // table below come from this call.
    const auto timeline = [&](TimelineTransition t) { return EditorTimeline(0, {primary, overlays}, {std::move(t)}, {}); };
    const auto id = [](const char* text) { return TransitionID::validating(text); };

    // A transition may be exactly as long as the shorter of its items, here b with 40 ticks; 41 is
    // the first length refused.
    EXPECT_NO_THROW(timeline(transition("t", "a", "b", 40)));
    EXPECT_NO_THROW(timeline(transition("t", "a", "b", 1, transition_kind::Wipe{WipeDirection::up})));
    // These transitions are valid by themselves and fail only against the tracks. An item that
    // cannot be found gives a reference error, while two known items that do not follow each other
    // directly give an adjacency error.
    const struct {
        const char* what;
        TimelineTransition transition;
        E error;
    } failures[] = {
        {"longer than the shorter item", transition("t", "a", "b", 41), E(E::InvalidTransitionDuration{})},
        {"gap of one tick", transition("t", "b", "c", 5), E(E::TransitionItemsNotAdjacent{id("t")})},
        {"backwards", transition("t", "b", "a", 5), E(E::TransitionItemsNotAdjacent{id("t")})},
        {"skipping an item", transition("t", "a", "c", 5), E(E::TransitionItemsNotAdjacent{id("t")})},
        {"missing to-item", transition("t", "a", "x", 5), E(E::InvalidTransitionReferences{id("t")})},
    };
    for (const auto& f : failures) EXPECT_EQ(thrown<E>([&] { (void)timeline(f.transition); }), f.error) << f.what;

    // Items x and y touch at 10, so what rules out their transition is the kind of their track,
    // not their position.
    const auto overlayPair = track("o", Kind::overlay, {TimelineItem(itemID("x"), span(0, 10), std::nullopt, item_content::Overlay{{assetID("i"), {}}}, std::nullopt),
                                                        TimelineItem(itemID("y"), span(10, 10), std::nullopt, item_content::Overlay{{assetID("i"), {}}}, std::nullopt)});
    EXPECT_EQ(thrown<E>([&] { EditorTimeline(0, {primary, overlayPair}, {transition("t", "x", "y", 5)}, {}); }),
              E(E::InvalidTransitionReferences{id("t")}));
    EXPECT_EQ(thrown<E>([&] { EditorTimeline(0, {primary, overlayPair}, {transition("t", "c", "x", 5)}, {}); }),
              E(E::InvalidTransitionReferences{id("t")}));
    // The next two fail in the transition's own constructor, before any timeline is involved.
    EXPECT_EQ(thrown<E>([] { (void)transition("t", "a", "b", 0); }), E(E::InvalidTransitionDuration{}));
    EXPECT_EQ(thrown<E>([] { (void)transition("t", "a", "a", 5); }), E(E::TransitionReferencesSameItem{itemID("a")}));
    EXPECT_EQ(thrown<E>([&] { EditorTimeline(0, {primary}, {transition("t", "a", "b", 5), transition("t", "a", "b", 6)}, {}); }),
              E(E::DuplicateTransitionID{id("t")}));
}

TEST(EditorTimeline, QueriesAndRevisions) {
    const EditorTimeline timeline(7, {track("v", Kind::primaryVideo, {mediaItem("b", 10, 5), mediaItem("a", 0, 5)}),
                                      track("s", Kind::audio, {audioItem("c", 0, 30)})},
                                  {}, {});
    // Items come track by track in track order, sorted only within a track. Item c starts at 0 but
    // follows b, which starts at 10.
    EXPECT_EQ(ids(timeline.allItems()), (std::vector<std::string>{"a", "b", "c"}));
    // The latest end on any track decides the duration, here the audio item's 30 against 15 on the
    // video track.
    EXPECT_EQ(timeline.duration(), TimelineTime(30));
    const auto found = timeline.item(itemID("c"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->track->id(), trackID("s"));
    EXPECT_FALSE(timeline.item(itemID("nope")));

    // With three nullopts the content stays the same and only the revision advances. Equality
    // includes the revision, so the copy still differs from its source.
    const EditorTimeline next = timeline.replacing(std::nullopt, std::nullopt, std::nullopt, true);
    EXPECT_EQ(next.revision(), 8u);
    EXPECT_NE(next, timeline);
    EXPECT_EQ(timeline.replacing(std::vector<TimelineTrack>{}, std::nullopt, std::nullopt, false).revision(), 7u);
    const EditorTimeline last(std::numeric_limits<std::uint64_t>::max(), {}, {}, {});
    // The replacement tracks share an identifier, which is an error in itself. The overflow is
    // reported instead, so the revision is advanced before the new content is validated.
    EXPECT_EQ(thrown<E>([&] { (void)last.replacing(std::vector<TimelineTrack>{track("x", Kind::audio, {}), track("x", Kind::audio, {})}, std::nullopt, std::nullopt, true); }),
              E(E::RevisionOverflow{}));
}

TEST(TimelineSelection, DeduplicatesSortsAndNormalizes) {
    // The constructor sorts both lists and removes duplicates, but keeps identifiers that no
    // timeline knows.
    const TimelineSelection selection({itemID("y"), itemID("x"), itemID("y")}, {trackID("gone"), trackID("v")});
    EXPECT_EQ(selection.itemIDs(), (std::vector<TimelineItemID>{itemID("x"), itemID("y")}));
    const EditorTimeline timeline(0, {track("v", Kind::primaryVideo, {mediaItem("x", 0, 5)})}, {}, {});
    // Normalizing drops what the timeline lacks: item y and track "gone" go, x and v stay.
    const TimelineSelection normalized = selection.normalized(timeline);
    EXPECT_EQ(normalized.itemIDs(), (std::vector<TimelineItemID>{itemID("x")}));
    EXPECT_EQ(normalized.trackIDs(), (std::vector<TrackID>{trackID("v")}));
    // Decoding, unlike the constructor, keeps the stored order and the duplicates.
    const auto stored = json::decode<TimelineSelection>(R"({"itemIDs":["B","A","A"],"trackIDs":[]})");
    EXPECT_EQ(stored.itemIDs(), (std::vector<TimelineItemID>{itemID("B"), itemID("A"), itemID("A")}));
}

}  // namespace
}  // namespace timeline_model_tests

}  // namespace zentavo::editor
