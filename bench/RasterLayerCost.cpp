// What a Studio export costs in raster layers. Run one benchmark per process:
//
//   <build>/bench/bench_RasterLayerCost --benchmark_filter=HugeLayers
//       three 16384 × 16384 shape layers over a one-second 320 × 180 clip. Counters: wall_s,
//       and peak_rss_mb, the process's peak resident memory after the export (getrusage).
//   ZENTAVO_BENCH_CUES=50000 [ZENTAVO_BENCH_CUE_FRAMES=1] [ZENTAVO_BENCH_STOP_AFTER=30] \
//     <build>/bench/bench_RasterLayerCost --benchmark_filter=CaptionCues
//       a 1920 × 1080, 30 fps export of that many caption cues back to back, each that many
//       frames long, in the caption band the editor lays them out in, over a clip as long;
//       cancelled after ZENTAVO_BENCH_STOP_AFTER seconds when set. Counters: wall_s, frames
//       (the export's, when it completed), cancel_to_end_s; peak_tree_simultaneous_MB, the most
//       this process and its children (the media probes) held at one instant while the export
//       ran, sampled every 2 ms, and peak_probe_MB, the most one child held then; and the
//       conservative getrusage figures: peak_self_MB (this process's VmHWM), peak_child_MB (the
//       largest child's ever, the ffmpeg that makes the clip included when this run made it),
//       peak_tree_MB (their sum, two peaks that need not coincide).
//   <build>/bench/bench_RasterLayerCost --benchmark_filter=DrawWeights
//       what placing one layer's picture on a 1920 × 1080 canvas costs for each way a frame
//       places it, against the canvas area it covers: on whole pixels (a copy), scaled, turned,
//       a small picture scaled and turned over the whole canvas, and drawing a canvas-sized
//       shape's picture. Counter: ns_per_pixel, of the covered area (of the picture for the shape).
#include "Platform/Graphics/BitmapCanvas.h"
#include "Support/ProcessTreeMemory.h"
#include "ZentavoEditorRender/Export/RenderExportOperation.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace zentavo::render;

namespace {

RenderTime seconds(double value) { return RenderTime::fromSeconds(value); }
RenderScalarAnimation constant(double value) { return {value, {}}; }
RenderTransformAnimation still() { return {constant(0), constant(0), constant(1), constant(1), constant(0)}; }

std::filesystem::path plainClip() {
    const auto path = std::filesystem::temp_directory_path() / "zentavo-raster-bench-plain.mp4";
    if (!std::filesystem::exists(path)) {
        const std::string command = "ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i color=c=red:s=320x180:r=30:d=1 "
                                    "-c:v libx264 -pix_fmt yuv420p '" + path.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
    }
    return path;
}

void HugeLayers(benchmark::State& state) {
    const RenderTimeRange second{seconds(0), seconds(1)};
    EditorRenderPlan plan{{320, 180}, 30, RenderColor::black(), {}, {}};
    plan.visualLayers.push_back({"clip", 0, second, visual_content::Video{"plain", second},
                                 {std::nullopt, RenderContentMode::fit, 0}, still(), constant(1)});
    for (int i = 0; i < 3; ++i) {
        plan.visualLayers.push_back({"shape" + std::to_string(i), i + 1, second,
                                     visual_content::Shape{{RenderShapeKind::ellipse, RenderColor{0, 0.3 * i, 1, 0.5},
                                                            RenderColor::white(), 4}},
                                     {RenderRect{-100.0 * i, -50.0 * i, 16384, 16384}, RenderContentMode::fit, 0}, still(),
                                     constant(1)});
    }
    const DictionaryRenderAssetResolver resolver({{"plain", plainClip()}});
    const auto output = std::filesystem::temp_directory_path() / "zentavo-raster-bench-out.mp4";
    std::filesystem::remove(output);
    const RenderExportSettings settings{RenderOutputContainer::mp4, RenderVideoCodec::h264, std::nullopt, false,
                                        std::nullopt, false, false, RenderFailureArtifactPolicy::deleteStaging};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        RenderExportOperation operation;
        static_cast<void>(operation.exportPlan(plan, resolver, output, settings));
        state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
    std::filesystem::remove(output);
}

BENCHMARK(HugeLayers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

double environmentNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::stod(text) : fallback;
}

// A 1920 × 1080 clip of one picture a second: decoding it costs little beside the captions.
std::filesystem::path longClip(int seconds, bool& made) {
    const auto path = std::filesystem::temp_directory_path() / ("zentavo-caption-bench-" + std::to_string(seconds) + ".mp4");
    made = !std::filesystem::exists(path);
    if (made) {
        const std::string command = "ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i testsrc2=s=1920x1080:r=1:d=" +
                                    std::to_string(seconds) + " -c:v libx264 -preset ultrafast -g 600 -pix_fmt yuv420p '" +
                                    path.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
    }
    return path;
}

void CaptionCues(benchmark::State& state) {
    const auto cues = static_cast<std::int64_t>(environmentNumber("ZENTAVO_BENCH_CUES", 50000));
    const auto cueFrames = static_cast<std::int64_t>(environmentNumber("ZENTAVO_BENCH_CUE_FRAMES", 1));
    const double stopAfter = environmentNumber("ZENTAVO_BENCH_STOP_AFTER", 0);
    constexpr std::int64_t frameTicks = RenderTime::timescale / 30;
    const RenderTime duration(cues * cueFrames * frameTicks);
    const int clipSeconds = static_cast<int>(std::ceil(duration.seconds())) + 1;
    const RenderTimeRange whole{RenderTime::zero(), duration};
    EditorRenderPlan plan{{1920, 1080}, 30, RenderColor::black(), {}, {}};
    plan.visualLayers.push_back({"clip", 0, whole, visual_content::Video{"clip", whole},
                                 {std::nullopt, RenderContentMode::stretch, 0}, still(), constant(1)});
    // The editor's caption band and default style at 1080p.
    const RenderVisualLayout band{RenderRect{0.08 * 1920, 0.78 * 1080, 0.84 * 1920, 0.14 * 1080}, RenderContentMode::fit, 10};
    for (std::int64_t i = 0; i < cues; ++i) {
        RenderTextContent text{"Caption number " + std::to_string(i) + ", as a speaker might say it in a talk.", "Sans",
                               0.045 * 1080, RenderColor::white(), RenderColor{0, 0, 0, 0.72}, RenderTextAlignment::center};
        plan.visualLayers.push_back({"item.caption." + std::to_string(i), 1,
                                     {RenderTime(i * cueFrames * frameTicks), RenderTime(cueFrames * frameTicks)},
                                     visual_content::Text{std::move(text)}, band, still(), constant(1)});
    }
    bool clipMade = false;
    const DictionaryRenderAssetResolver resolver({{"clip", longClip(clipSeconds, clipMade)}});
    if (clipMade) std::cout << "The clip was made in this run: peak_child_MB is ffmpeg's; run again for the probe's.\n";
    const auto output = std::filesystem::temp_directory_path() / "zentavo-caption-bench-out.mp4";
    std::filesystem::remove(output);
    const RenderExportSettings settings{RenderOutputContainer::mp4, RenderVideoCodec::h264, std::nullopt, false,
                                        std::nullopt, false, true, RenderFailureArtifactPolicy::deleteStaging};
    for (auto _ : state) {
        const zentavo::bench::ProcessTreePeak tree(std::chrono::milliseconds(2));
        const auto start = std::chrono::steady_clock::now();
        RenderExportOperation operation;
        std::atomic<bool> finished = false;
        std::atomic<double> cancelledAt = -1;
        std::jthread canceller([&](std::stop_token stop) {
            if (!(stopAfter > 0)) return;
            const auto deadline = start + std::chrono::duration<double>(stopAfter);
            while (!stop.stop_requested() && !finished && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (finished || stop.stop_requested()) return;
            cancelledAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            operation.cancel();
        });
        try {
            static_cast<void>(operation.exportPlan(plan, resolver, output, settings));
            state.counters["frames"] = static_cast<double>(cues * cueFrames);
        } catch (const std::exception& error) {
            std::cout << "ended: " << error.what() << "\n";
        }
        finished = true;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["wall_s"] = wall;
        if (cancelledAt >= 0) state.counters["cancel_to_end_s"] = wall - cancelledAt;
        state.counters["peak_tree_simultaneous_MB"] = tree.peakMegabytes();
        state.counters["peak_probe_MB"] = tree.childPeakMegabytes();
    }
    rusage self{};
    rusage children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    state.counters["peak_self_MB"] = static_cast<double>(self.ru_maxrss) / 1024;
    state.counters["peak_child_MB"] = static_cast<double>(children.ru_maxrss) / 1024;
    state.counters["peak_tree_MB"] = static_cast<double>(self.ru_maxrss + children.ru_maxrss) / 1024;
    std::filesystem::remove(output);
}

BENCHMARK(CaptionCues)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Placements as drawOverlay makes them, each covering the 1920 × 1080 canvas (a turned one all
// but its corners).
void DrawWeights(benchmark::State& state) {
    using zentavo::platform::AffineTransform;
    using zentavo::platform::BitmapCanvas;
    using zentavo::platform::PixelBuffer;
    constexpr int width = 1920;
    constexpr int height = 1080;
    const auto placement = static_cast<int>(state.range(0));
    const int side = placement == 3 || placement == 4 ? 8 : 0;
    PixelBuffer picture = PixelBuffer::allocate(side > 0 ? side : width, side > 0 ? side : height);
    picture.fill(0x80402010);
    picture.freeze();
    PixelBuffer target = PixelBuffer::allocate(width, height);
    target.fill(0xff000000);
    const double turn = std::numbers::pi / 180;
    const auto aboutCentre = [&](const AffineTransform& shape) {
        return AffineTransform::translation(-picture.width() / 2.0, -picture.height() / 2.0)
            .then(shape)
            .then(AffineTransform::translation(width / 2.0, height / 2.0));
    };
    const std::vector<AffineTransform> placements{
        {},                                                                                  // 0: on whole pixels
        aboutCentre(AffineTransform::scale(1.01, 1.01)),                                     // 1: scaled
        aboutCentre(AffineTransform::rotation(turn)),                                        // 2: turned
        aboutCentre(AffineTransform::scale(width / 8.0, height / 8.0)),                      // 3: small, scaled over
        aboutCentre(AffineTransform::rotation(turn).then(AffineTransform::scale(width / 8.0, height / 8.0))),  // 4: and turned
        {},                                                                                  // 5: half transparent
    };
    std::int64_t drawn = 0;
    for (auto _ : state) {
        if (placement == 6) {
            // A canvas-sized shape's picture drawn afresh, as a frame does beyond the held ones.
            PixelBuffer shape = PixelBuffer::allocate(width, height);
            shape.fill(0);
            BitmapCanvas canvas(shape);
            canvas.drawShape(false, 0, 0, width, height, {0, 0, 1, 0.01}, {0, 0, 0, 0}, 0);
        } else {
            BitmapCanvas canvas(target);
            canvas.drawImageTransformed(picture, placements[static_cast<std::size_t>(placement)], placement == 5 ? 0.5 : 1);
        }
        ++drawn;
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(static_cast<double>(drawn) * width * height * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(DrawWeights)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
