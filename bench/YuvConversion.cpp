// BGRA to YUV conversion of one 1080p frame, the step every recorded frame takes before the
// encoder. Run with --benchmark_repetitions=15 to get the median.
#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Graphics/YuvConversion.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace zentavo::platform;

namespace {

// Times the conversion of one synthetic BGRA frame to planar I420 and to NV12. Each benchmark
// builds the frame and its output planes before the timed loop, so only the conversion is
// measured, and every iteration overwrites the same planes.
constexpr int width = 1920;
constexpr int height = 1080;

PixelBuffer screenLikeFrame() {
    auto buffer = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = buffer.mutableRow(y);
        for (int x = 0; x < width; ++x) {
            // The cast keeps the low eight bits, so the ramp restarts every 256 pixels: x = 300
            // stores 44.
            row[x * 4 + 0] = static_cast<std::uint8_t>(x);
            row[x * 4 + 1] = static_cast<std::uint8_t>(y);
            row[x * 4 + 2] = static_cast<std::uint8_t>(x ^ y);
            row[x * 4 + 3] = 255;
        }
    }
    return buffer;
}

void bgraToI420(benchmark::State& state) {
    const auto frame = screenLikeFrame();
    // Chroma is halved both ways, 960 x 540 = 518400 bytes each for U and V; the exact quarter
    // needs even dimensions.
    std::vector<std::uint8_t> y(width * height), u(width * height / 4), v(width * height / 4);
    for (auto _ : state) {
        convertBgraToI420(frame, {y.data(), width, u.data(), width / 2, v.data(), width / 2});
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
}

void bgraToNv12(benchmark::State& state) {
    const auto frame = screenLikeFrame();
    std::vector<std::uint8_t> y(width * height), uv(width * height / 2);
    for (auto _ : state) {
        // U and V alternate in one plane, so a chroma row holds 960 pairs, 1920 bytes, the same
        // stride as luma.
        convertBgraToNv12(frame, {y.data(), width, uv.data(), width});
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(bgraToI420)->Name("BgraToI420/1920x1080")->Unit(benchmark::kMillisecond)->Repetitions(15);
BENCHMARK(bgraToNv12)->Name("BgraToNv12/1920x1080")->Unit(benchmark::kMillisecond)->Repetitions(15);
