// Cost of keeping a Studio project valid: validation of a project with N assets and N items
// (expected to grow linearly), of many caption items over one long caption asset, reading it
// from JSON, and keyframe evaluation (no allocation).

#include "Foundation/Json/Json.h"
#include "Support/LargeProject.h"
#include "ZentavoEditor/Project/EditorProjectManifest.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace zentavo;
using namespace zentavo::editor;

constexpr std::int64_t second = TimelineTime::ticksPerSecond;

void BM_ValidateProject(benchmark::State& state) {
    const EditorProjectManifest project = bench::largeProject(static_cast<int>(state.range(0)));
    for (auto _ : state) project.validate();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ValidateProject)->RangeMultiplier(4)->Range(64, 4096)->Complexity();

// Many caption items over one long caption asset (items, cues): each item's length check must
// not walk the asset's cues again.
void BM_ValidateCaptionItems(benchmark::State& state) {
    const EditorProjectManifest project = bench::captionProject(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) project.validate();
}
BENCHMARK(BM_ValidateCaptionItems)->Args({9'000, 20'000})->Args({90'000, 200'000})->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DecodeProject(benchmark::State& state) {
    const std::string text = json::encode(bench::largeProject(static_cast<int>(state.range(0))));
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
