// Per-frame costs of a render plan: animation evaluation and frame resolution run for every
// sampled instant, validation once per export.

#include "ZentavoEditorRender/RenderPlan/RenderFrameResolver.h"
#include "ZentavoEditorRender/RenderPlan/RenderPlanValidator.h"

#include <benchmark/benchmark.h>

namespace {

using namespace zentavo::render;

// Keys are spaced evenly from 0 and stop short of `length`: 16 keys over 6'000'000 lie 375'000
// apart, the last at 5'625'000. More keys than `length` would make the integer division repeat
// times.
RenderScalarAnimation animation(int keyframeCount, std::int64_t length) {
    std::vector<RenderScalarKeyframe> keyframes;
    for (int i = 0; i < keyframeCount; ++i) {
        keyframes.push_back({RenderTime(length * i / keyframeCount), static_cast<double>(i), RenderInterpolation::easeInOut});
    }
    return {0, std::move(keyframes)};
}

// `layerCount` ten-second layers, all present at once, each with every property animated.
EditorRenderPlan busyPlan(int layerCount, int keyframeCount) {
    constexpr std::int64_t length = 10 * RenderTime::timescale;
    EditorRenderPlan plan{{1920, 1080}, 60, RenderColor::black(), {}, {}};
    for (int i = 0; i < layerCount; ++i) {
        const RenderScalarAnimation a = animation(keyframeCount, length);
        // Ids are unique, but `i % 4` takes just four values, so layers 0, 4 and 8 share one.
        plan.visualLayers.push_back({"layer" + std::to_string(i), i % 4, {RenderTime(0), RenderTime(length)},
                                     visual_content::Video{"clip", {RenderTime(0), RenderTime(length)}},
                                     {std::nullopt, RenderContentMode::fit, 0}, {a, a, a, a, a}, a});
    }
    return plan;
}

void ScalarValue(benchmark::State& state) {
    const RenderScalarAnimation a = animation(static_cast<int>(state.range(0)), 6'000'000);
    std::int64_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.value(RenderTime(t)));
        // 9'973 shares no factor with 6'000'000, so laps do not repeat the same instants: 602
        // steps overshoot the end and the next lap starts at 3'746. With 2 keys, at 0 and
        // 3'000'000, about half the samples lie past the last key.
        t = (t + 9'973) % 6'000'000;
    }
}
BENCHMARK(ScalarValue)->Arg(2)->Arg(16)->Arg(128);

void ResolveFrame(benchmark::State& state) {
    const EditorRenderPlan plan = busyPlan(static_cast<int>(state.range(0)), 16);
    for (auto _ : state) benchmark::DoNotOptimize(RenderFrameResolver::layers(plan, RenderTime(3'000'000)));
}
BENCHMARK(ResolveFrame)->Arg(8)->Arg(64);

void ValidatePlan(benchmark::State& state) {
    const EditorRenderPlan plan = busyPlan(static_cast<int>(state.range(0)), 16);
    // The plan is built before the loop, so its cost is not timed; at 1024 layers it holds 1024 ×
    // 6 × 16 = 98'304 keyframes.
    for (auto _ : state) RenderPlanValidator::validate(plan);
}
BENCHMARK(ValidatePlan)->Arg(64)->Arg(1024);

}  // namespace
