// Composing one 1920 x 1080 output frame: the plain path (a display recorded at canvas size),
// scaling from a larger display, protected regions, the full-canvas mask, a running dissolve,
// and a privacy frame; and a canvas-sized frame from capture to encoder input, composed in full
// then converted to 4:2:0, against passed on as it is with the watermark laid while converting
// (what the writer does when it takes a picture).
// Run with --benchmark_repetitions=N to read medians.
#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Graphics/YuvConversion.h"
#include "ZentavoCore/Media/VideoFrameCompositor.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zentavo::RationalTime;
using zentavo::core::ProtectedApplicationMaskSnapshot;
using zentavo::core::RecordingSettings;
using zentavo::core::Size;
using zentavo::core::VideoFrameCompositor;
using zentavo::platform::PixelBuffer;

// Moving content rather than a flat colour, so no path can shortcut uniform pixels.
PixelBuffer pattern(int width, int height) {
    auto buffer = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = buffer.mutableRow(y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = 0xFF000000U | static_cast<std::uint32_t>((x * 7 + y * 3) & 0xFF) |
                                        static_cast<std::uint32_t>((x ^ y) & 0xFF) << 8U |
                                        static_cast<std::uint32_t>((y * 5) & 0xFF) << 16U;
            std::memcpy(row + static_cast<std::size_t>(x) * 4, &value, 4);
        }
    }
    return buffer;
}

void run(benchmark::State& state, const PixelBuffer& source, VideoFrameCompositor& compositor) {
    double seconds = 0;
    for (auto _ : state) {
        auto output = compositor.compose(source, RationalTime::fromSeconds(seconds, 600), std::nullopt);
        benchmark::DoNotOptimize(output.data());
        seconds += 1.0 / 60;
    }
}

void ComposeCanvasSized(benchmark::State& state) {
    VideoFrameCompositor compositor(Size{1920, 1080}, std::nullopt);
    run(state, pattern(1920, 1080), compositor);
}

void ComposeScaledFrom2560x1600(benchmark::State& state) {
    VideoFrameCompositor compositor(Size{1920, 1080}, std::nullopt);
    run(state, pattern(2560, 1600), compositor);
}

void ComposeWithTwoProtectedWindows(benchmark::State& state) {
    VideoFrameCompositor compositor(Size{1920, 1080}, std::nullopt);
    compositor.setProtectedApplicationMask(
        ProtectedApplicationMaskSnapshot::withCanvasRegions(1, {{200, 300, 640, 420}, {1100, 100, 500, 700}}, false, {42}));
    run(state, pattern(1920, 1080), compositor);
}

void ComposeWithFullCanvasMask(benchmark::State& state) {
    VideoFrameCompositor compositor(Size{1920, 1080}, std::nullopt);
    compositor.setProtectedApplicationMask(ProtectedApplicationMaskSnapshot::withCanvasRegions(1, {}, true, {42}));
    run(state, pattern(1920, 1080), compositor);
}

void ComposeDuringDissolve(benchmark::State& state) {
    VideoFrameCompositor compositor(Size{1920, 1080}, std::nullopt);
    const auto source = pattern(1920, 1080);
    (void)compositor.compose(source, RationalTime::zero(), std::nullopt);
    for (auto _ : state) {
        // Re-armed each time so every measured frame blends; the time stays inside the dissolve.
        compositor.beginDisplayTransition(RecordingSettings::TransitionStyle::shortCrossfade);
        (void)compositor.compose(source, RationalTime::fromSeconds(1, 600), std::nullopt);
        auto output = compositor.compose(source, RationalTime::fromSeconds(1.09, 600), std::nullopt);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetLabel("two frames per iteration");
}

void EnterPrivacy(benchmark::State& state) {
    VideoFrameCompositor compositor(Size{1920, 1080}, std::nullopt);
    for (auto _ : state) {
        auto output = compositor.enterPrivacy("This display is not selected for recording");
        benchmark::DoNotOptimize(output.data());
    }
}

struct Planes {
    std::vector<std::uint8_t> y = std::vector<std::uint8_t>(1920 * 1080);
    std::vector<std::uint8_t> u = std::vector<std::uint8_t>(960 * 540);
    std::vector<std::uint8_t> v = std::vector<std::uint8_t>(960 * 540);
    zentavo::platform::I420Planes destination() { return {y.data(), 1920, u.data(), 960, v.data(), 960}; }
};

// The capture's frames are frozen when they reach the compositor.
PixelBuffer capturedFrame() {
    auto frame = pattern(1920, 1080);
    frame.freeze();
    return frame;
}

void ComposeThenConvert(benchmark::State& state) {
    VideoFrameCompositor compositor(Size{1920, 1080}, std::nullopt);
    const auto source = capturedFrame();
    Planes planes;
    double seconds = 0;
    for (auto _ : state) {
        const auto output = compositor.compose(source, RationalTime::fromSeconds(seconds, 600), std::nullopt);
        zentavo::platform::convertBgraToI420(output, planes.destination());
        benchmark::DoNotOptimize(planes.y.data());
        seconds += 1.0 / 60;
    }
}

void DeferWatermarkThenConvert(benchmark::State& state) {
    VideoFrameCompositor compositor(Size{1920, 1080}, std::nullopt);
    const auto source = capturedFrame();
    Planes planes;
    double seconds = 0;
    for (auto _ : state) {
        const auto output = compositor.composeDeferringWatermark(source, RationalTime::fromSeconds(seconds, 600), std::nullopt);
        zentavo::platform::convertBgraToI420(output.pixels, output.watermark, planes.destination());
        benchmark::DoNotOptimize(planes.y.data());
        seconds += 1.0 / 60;
    }
}

}  // namespace

BENCHMARK(ComposeThenConvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DeferWatermarkThenConvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ComposeCanvasSized)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ComposeScaledFrom2560x1600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ComposeWithTwoProtectedWindows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ComposeWithFullCanvasMask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ComposeDuringDissolve)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EnterPrivacy)->Unit(benchmark::kMillisecond)->UseRealTime();
