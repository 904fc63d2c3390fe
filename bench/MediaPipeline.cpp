// One 1080p30 recording step through the session's media pipeline: a captured 1920 x 1080
// frame composed onto the canvas and appended to the writer's next slot, as fast as the
// pipeline takes them. Encoding runs on the writer's own thread and cannot keep up with that
// pace; the frames it declined are reported as "declined". (Audio is left out: fed faster than
// real time, the writer's bounded audio queue overflows and ends the session, as it should.)
// Run with --benchmark_repetitions=N.
#include "Foundation/Concurrency/DrivenLoop.h"
#include "ZentavoCore/Media/MediaPipeline.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace {

using namespace zentavo;
using namespace zentavo::core;

platform::CaptureSampleBufferRef frame(const platform::PixelBuffer& pixels, RationalTime time) {
    auto buffer = std::make_shared<platform::CaptureSampleBuffer>();
    buffer->presentationTime = time;
    buffer->payload = pixels;
    buffer->frameInfo = platform::CaptureFrameInfo{};
    return buffer;
}

void RecordOneFrameAt1080p30(benchmark::State& state) {
    const auto url = std::filesystem::temp_directory_path() / ("zentavo-bench-pipeline-" + std::to_string(getpid()) + ".mp4");
    RecordingSettings settings("/tmp");
    settings.capturesMicrophone = false;
    auto diagnostics = std::make_shared<RecordingDiagnostics>();
    auto pipeline = MediaPipeline::make({url, Size{1920, 1080}, settings, diagnostics, std::nullopt, std::nullopt,
                                         TopDonorZentavoFallback{}, {}, {}});
    auto pixels = platform::PixelBuffer::allocate(1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            const std::uint32_t value = 0xFF000000U | static_cast<std::uint32_t>((x * 7 + y * 3) & 0xFF) |
                                        static_cast<std::uint32_t>((x ^ y) & 0xFF) << 8U;
            std::memcpy(pixels.mutableRow(y) + static_cast<std::size_t>(x) * 4, &value, 4);
        }
    }
    DrivenLoop loop;
    std::int64_t index = 0;
    for (auto _ : state) {
        const auto time = RationalTime::make(3000 + index, 30);
        loop.runToCompletion(pipeline->process({frame(pixels, time), CapturedMediaType::video, 0, std::nullopt}));
        ++index;
    }
    const auto counted = diagnostics->snapshot();
    state.counters["declined"] = static_cast<double>(counted.videoBackpressureDrops);
    loop.runToCompletion(pipeline->cancel());
    std::filesystem::remove(url);
}

}  // namespace

BENCHMARK(RecordOneFrameAt1080p30)->Unit(benchmark::kMillisecond);
