// What a Studio export costs when its raster layers are far larger than the canvas: three
// 16384 × 16384 shape layers over a one-second 320 × 180 clip. Counters: wall_s, and
// peak_rss_mb, the process's peak resident memory after the export (getrusage), so run one
// benchmark per process:
//
//   <build>/bench/bench_RasterLayerCost
#include "ZentavoEditorRender/Export/RenderExportOperation.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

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

}  // namespace
