// Cost of keeping a Studio project valid: validation of a project with N assets and N items
// (expected to grow linearly), reading it from JSON, and keyframe evaluation (no allocation).

#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Project/EditorProjectManifest.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace zentavo;
using namespace zentavo::editor;

constexpr std::int64_t second = TimelineTime::ticksPerSecond;

// One video asset and one media item per step, items back to back on the primary track, and
// a cross dissolve at every cut.
EditorProjectManifest makeProject(int count) {
    std::vector<EditorAsset> assets;
    std::vector<TimelineItem> items;
    std::vector<TimelineTransition> transitions;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        assets.emplace_back(AssetID::validating("asset-" + n), "Clip " + n, asset_origin::ProjectFile{ProjectFileReference("Media/clip-" + n + ".mov")},
                            asset_availability::Available{},
                            asset_descriptor::Video{VideoAssetDescriptor(TimelineTime(10 * second), PixelSize(1920, 1080), 30, true)},
                            std::nullopt);
        items.emplace_back(TimelineItemID::validating("item-" + n), TimelineRange(TimelineTime(i * 2 * second), TimelineTime(2 * second)),
                           TimelineRange(TimelineTime(second), TimelineTime(2 * second)),
                           item_content::Media{{AssetID::validating("asset-" + n), true, {}}}, std::nullopt);
        if (i > 0) {
            transitions.emplace_back(TransitionID::validating("transition-" + n), TimelineItemID::validating("item-" + std::to_string(i - 1)),
                                     TimelineItemID::validating("item-" + n), TimelineTime(second / 2),
                                     TransitionAlignment::centeredOnCut, transition_kind::CrossDissolve{});
        }
    }
    TimelineTrack track(TrackID::validating("video"), "Video", TimelineTrackKind::primaryVideo, TrackCollisionPolicy::disallowOverlap,
                        false, false, std::move(items));
    return EditorProjectManifest(EditorProjectSchemaVersion::current(), ProjectID::validating("bench"), "Bench", Date{0}, std::nullopt,
                                 EditorProjectCanvas(PixelSize(1920, 1080), 30, RGBAColor::black), std::move(assets),
                                 EditorTimeline(1, {std::move(track)}, std::move(transitions), {}), {});
}

void BM_ValidateProject(benchmark::State& state) {
    const EditorProjectManifest project = makeProject(static_cast<int>(state.range(0)));
    for (auto _ : state) project.validate();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ValidateProject)->RangeMultiplier(4)->Range(64, 4096)->Complexity();

void BM_DecodeProject(benchmark::State& state) {
    const std::string text = json::encode(makeProject(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(json::decode<EditorProjectManifest>(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeProject)->Arg(1000);

void BM_EvaluateKeyframes(benchmark::State& state) {
    std::vector<Keyframe<double>> keyframes;
    for (int i = 0; i < 100; ++i) keyframes.emplace_back(TimelineTime(i * second), i % 2, KeyframeInterpolation::easeInOut);
    const KeyframeTrack<double> track(0, std::move(keyframes));
    std::int64_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(track.value(TimelineTime(t)));
        t = (t + 999'983) % (100 * second);
    }
}
BENCHMARK(BM_EvaluateKeyframes);

}  // namespace

BENCHMARK_MAIN();
