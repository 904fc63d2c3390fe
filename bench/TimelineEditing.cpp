// Cost of one timeline edit on a long project: every edit rebuilds the changed tracks, prunes
// and validates the whole timeline and keeps both timelines in its command, so an edit is
// expected to grow linearly with the number of items. Each iteration edits and undoes, so
// the timeline stays the same from one iteration to the next.

#include "ZentavoEditor/Editing/TimelineEditor.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace zentavo::editor;

constexpr std::int64_t second = TimelineTime::ticksPerSecond;

// N media items back to back with a cross dissolve at every cut, and under each a linked
// audio item.
TimelineEditor makeEditor(int count) {
    std::vector<TimelineItem> video;
    std::vector<TimelineItem> audio;
    std::vector<TimelineTransition> transitions;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const TimelineRange range(TimelineTime(i * 2 * second), TimelineTime(2 * second));
        const LinkGroupID group = LinkGroupID::validating("group-" + n);
        video.emplace_back(TimelineItemID::validating("item-" + n), range, TimelineRange(TimelineTime(second), TimelineTime(2 * second)),
                           item_content::Media{{AssetID::validating("asset-" + n), true, {}}}, group);
        audio.emplace_back(TimelineItemID::validating("sound-" + n), range, std::nullopt,
                           item_content::Audio{{AssetID::validating("music"), 1, std::nullopt}}, group);
        if (i > 0) {
            transitions.emplace_back(TransitionID::validating("transition-" + n), TimelineItemID::validating("item-" + std::to_string(i - 1)),
                                     TimelineItemID::validating("item-" + n), TimelineTime(second / 2), TransitionAlignment::centeredOnCut,
                                     transition_kind::CrossDissolve{});
        }
    }
    std::vector<TimelineTrack> tracks;
    tracks.emplace_back(TrackID::validating("video"), "Video", TimelineTrackKind::primaryVideo, TrackCollisionPolicy::disallowOverlap, false,
                        false, std::move(video));
    tracks.emplace_back(TrackID::validating("audio"), "Audio", TimelineTrackKind::audio, TrackCollisionPolicy::disallowOverlap, false, false,
                        std::move(audio));
    return TimelineEditor(EditorTimeline(1, std::move(tracks), std::move(transitions), {}), {},
                          TimelineSnapConfiguration{true, TimelineTime(second / 10), true, true, true});
}

template <typename Edit>
void editAndUndo(benchmark::State& state, Edit edit) {
    TimelineEditor editor = makeEditor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const TimelineEditOutcome outcome = edit(editor, static_cast<int>(state.range(0)));
        editor.undo(outcome.command());
    }
    state.SetComplexityN(state.range(0));
}

void BM_SplitLinked(benchmark::State& state) {
    editAndUndo(state, [](TimelineEditor& editor, int count) {
        const int middle = count / 2;
        return editor.split(TimelineItemID::validating("item-" + std::to_string(middle)), TimelineTime(middle * 2 * second + second), true);
    });
}
BENCHMARK(BM_SplitLinked)->RangeMultiplier(4)->Range(64, 4096)->Complexity();

void BM_RippleDeleteLinked(benchmark::State& state) {
    editAndUndo(state, [](TimelineEditor& editor, int) { return editor.rippleDelete(TimelineItemID::validating("item-0"), true); });
}
BENCHMARK(BM_RippleDeleteLinked)->RangeMultiplier(4)->Range(64, 4096)->Complexity();

void BM_SnappedMove(benchmark::State& state) {
    editAndUndo(state, [](TimelineEditor& editor, int count) {
        return editor.move(TimelineItemID::validating("item-" + std::to_string(count - 1)), TimelineTime(count * 2 * second + 1), std::nullopt,
                           true, true);
    });
}
BENCHMARK(BM_SnappedMove)->RangeMultiplier(4)->Range(64, 4096)->Complexity();

}  // namespace
