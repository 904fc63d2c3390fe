// Studio export cost side by side: a 60-second 1080p30 project of two video layers (a full-frame
// clip and a 640 × 360 picture-in-picture), a caption and the clip's sound, exported to MP4 by
// RenderExportOperation, against the ffmpeg command that builds the same picture with an
// overlay filter graph (scale, overlay, drawbox, drawtext) and the same encoder settings: x264
// veryfast at CRF 18, High profile, no B-frames, a key frame every 30 frames, AAC 48 kHz stereo
// at 192 kbit/s.
//
//   <build>/bench/bench_StudioExportComparison
// ZENTAVO_BENCH_SECONDS sets the project's length (60 by default). The source clips are made
// once with ffmpeg in $TMPDIR/zentavo-studio-bench and kept for later runs.
//
// Counters: wall_s is the export's wall time, cpu_s its CPU time (all threads; for ffmpeg its
// child-process time), load_1m the machine's one-minute load average when the run ended.
#include "ZentavoEditorRender/Export/RenderExportOperation.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace zentavo::render;

namespace {

double projectSeconds() {
    const char* text = std::getenv("ZENTAVO_BENCH_SECONDS");
    return text != nullptr ? std::atof(text) : 60.0;
}

std::filesystem::path folder() {
    const auto path = std::filesystem::temp_directory_path() / "zentavo-studio-bench";
    std::filesystem::create_directories(path);
    return path;
}

void ffmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -hide_banner -v error -y " + arguments;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
}

// The two source clips, made once per length.
std::pair<std::filesystem::path, std::filesystem::path> sources() {
    const std::string length = std::to_string(static_cast<int>(projectSeconds()));
    const auto base = folder() / ("base-" + length + ".mp4");
    const auto inset = folder() / ("inset-" + length + ".mp4");
    if (!std::filesystem::exists(base)) {
        ffmpeg("-f lavfi -i testsrc2=s=1920x1080:r=30:d=" + length + " -f lavfi -i sine=frequency=440:sample_rate=48000:d=" +
               length + " -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -shortest '" + base.string() + "'");
    }
    if (!std::filesystem::exists(inset)) {
        ffmpeg("-f lavfi -i smptehdbars=s=1280x720:r=30:d=" + length +
               " -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p '" + inset.string() + "'");
    }
    return {base, inset};
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](timeval time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double loadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

RenderScalarAnimation constant(double value) { return {value, {}}; }
RenderTransformAnimation still() { return {constant(0), constant(0), constant(1), constant(1), constant(0)}; }

EditorRenderPlan project() {
    const RenderTime length = RenderTime::fromSeconds(projectSeconds());
    const RenderTimeRange whole{RenderTime::zero(), length};
    RenderVisualLayer base{"base", 0, whole, visual_content::Video{"base", whole},
                           {std::nullopt, RenderContentMode::fit, 0}, still(), constant(1)};
    RenderVisualLayer inset{"inset", 1, whole, visual_content::Video{"inset", whole},
                            {RenderRect{1200, 60, 640, 360}, RenderContentMode::fit, 0}, still(), constant(1)};
    // The caption band of a 1920 × 1080 canvas, as the editor lays captions out.
    RenderVisualLayer caption{"caption", 1, whole,
                              visual_content::Text{{"Quarterly review — the numbers behind the launch", std::nullopt,
                                                    48.6, RenderColor::white(), RenderColor{0, 0, 0, 0.6},
                                                    RenderTextAlignment::center}},
                              {RenderRect{153.6, 842.4, 1612.8, 151.2}, RenderContentMode::fit, 10}, still(), constant(1)};
    RenderAudioLayer sound{"sound", "base", whole, RenderTime::zero(), constant(1), std::nullopt, std::nullopt, false};
    return {{1920, 1080}, 30, RenderColor::black(), {base, inset, caption}, {sound}};
}

void BM_StudioExport(benchmark::State& state) {
    const auto [base, inset] = sources();
    const DictionaryRenderAssetResolver resolver({{"base", base}, {"inset", inset}});
    const auto output = folder() / "studio.mp4";
    for (auto _ : state) {
        std::filesystem::remove(output);
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto started = std::chrono::steady_clock::now();
        RenderExportOperation operation;
        const RenderExportSettings settings{RenderOutputContainer::mp4, RenderVideoCodec::h264, std::nullopt, false,
                                            std::nullopt, false, true, RenderFailureArtifactPolicy::deleteStaging};
        const RenderExportResult result = operation.exportPlan(project(), resolver, output, settings);
        benchmark::DoNotOptimize(result);
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(wall.count());
        state.counters["wall_s"] = wall.count();
        state.counters["cpu_s"] = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        state.counters["load_1m"] = loadAverage();
    }
}

void BM_FFmpegOverlay(benchmark::State& state) {
    const auto [base, inset] = sources();
    const auto output = folder() / "ffmpeg.mp4";
    const std::string graph =
        "[1:v]scale=640:360[inset];[0:v][inset]overlay=1200:60,"
        "drawbox=x=153:y=842:w=1613:h=151:color=black@0.6:t=fill,"
        "drawtext=text='Quarterly review — the numbers behind the launch':fontsize=48.6:fontcolor=white:"
        "x=(w-text_w)/2:y=842+(151-text_h)/2[v]";
    const std::string command = "ffmpeg -nostdin -hide_banner -v error -y -i '" + base.string() + "' -i '" +
                                inset.string() + "' -filter_complex \"" + graph +
                                "\" -map '[v]' -map 0:a -c:v libx264 -preset veryfast -crf 18 -profile:v high -bf 0 "
                                "-g 30 -pix_fmt yuv420p -c:a aac -b:a 192k -ar 48000 -ac 2 '" +
                                output.string() + "'";
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        const auto started = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(wall.count());
        state.counters["wall_s"] = wall.count();
        state.counters["cpu_s"] = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
        state.counters["load_1m"] = loadAverage();
    }
}

}  // namespace

BENCHMARK(BM_StudioExport)->Iterations(1)->Repetitions(2)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegOverlay)->Iterations(1)->Repetitions(2)->UseManualTime()->Unit(benchmark::kSecond);
