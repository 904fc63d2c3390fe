// What one asset costs the Studio to probe and to export, for files made to be expensive (a
// picture declaring a huge size, a container declaring a huge index). Each benchmark runs once;
// run it under /usr/bin/time -v, one benchmark at a time, for the peak memory of that step:
//
//   ZENTAVO_BENCH_ASSET=<file> ZENTAVO_BENCH_KIND=video|image|audio|both \
//     /usr/bin/time -v <build>/bench/bench_HostileAssetCost --benchmark_filter=Probe
//
// A video asset is exported as a clip of ZENTAVO_BENCH_SECONDS (default one second), an image
// as a layer over a plain clip, a sound as a layer under it, and `both` as a clip with its own
// sound; `images` shows each file of ZENTAVO_BENCH_ASSETS (separated by ':') as an image layer,
// all of them ZENTAVO_BENCH_REPEAT times over (default once); `names` gives the asset (by default
// a plain 2-second clip; set ZENTAVO_BENCH_SECONDS=2) ZENTAVO_BENCH_NAMES hard links (default
// 600) and shows each name as a layer of its own, all of them over the same time (one file under
// many names): a video layer, a sound layer (ZENTAVO_BENCH_NAME_LAYERS=audio) or both (=both);
// with ZENTAVO_BENCH_COPIES=1 the names are copies instead (as many different files).
// ZENTAVO_BENCH_EXPORT_BUDGET raises the export's reading time (seconds) for the costly runs
// of the code before. With ZENTAVO_BENCH_PROJECT=1 each file is opened once up front and read
// through that descriptor only, as a project's files are (opened beneath its folder); with
// ZENTAVO_BENCH_CANCEL_AFTER the export is cancelled after that many seconds. Counters: wall_s,
// and refused = 1 when the step ended with an error (printed), as a hostile file should;
// peak_app_MB (this process's peak resident size), peak_child_MB (the largest of the media probe
// children it started), peak_tree_MB (this process and all its descendants together, sampled
// every 10 ms) and cancel_to_end_s. bench/hostile-shapes.py makes the hostile shapes and prints
// their table.
#include "Platform/Media/MediaSourceFile.h"
#include "Support/ProcessTreeMemory.h"
#include "ZentavoEditorRender/Assets/RenderAssetProbe.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuilder.h"
#include "ZentavoEditorRender/Export/RenderExportOperation.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zentavo::render;

namespace {

std::string environment(const char* name, const char* fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? text : fallback;
}

RenderTime seconds(double value) { return RenderTime::fromSeconds(value); }
RenderScalarAnimation constant(double value) { return {value, {}}; }
RenderTransformAnimation still() { return {constant(0), constant(0), constant(1), constant(1), constant(0)}; }

std::filesystem::path plainClip(int length = 1) {
    const std::string suffix = length == 1 ? "" : "-" + std::to_string(length) + "s";
    const auto path = std::filesystem::temp_directory_path() / ("zentavo-hostile-bench-plain" + suffix + ".mp4");
    if (!std::filesystem::exists(path)) {
        const std::string command = "ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i color=c=red:s=320x180:r=30:d=" +
                                    std::to_string(length) + " -c:v libx264 -pix_fmt yuv420p '" + path.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
    }
    return path;
}

std::vector<std::filesystem::path> assetFiles() {
    std::vector<std::filesystem::path> files;
    std::istringstream list(environment("ZENTAVO_BENCH_ASSETS", ""));
    for (std::string item; std::getline(list, item, ':');) {
        if (!item.empty()) files.emplace_back(item);
    }
    return files;
}

bool asProject() { return environment("ZENTAVO_BENCH_PROJECT", "0") == "1"; }

template <typename Step>
void timed(benchmark::State& state, Step step) {
    for (auto _ : state) {
        const zentavo::bench::ProcessTreePeak tree;
        const auto start = std::chrono::steady_clock::now();
        bool refused = false;
        try {
            step();
        } catch (const std::exception& error) {
            refused = true;
            std::cerr << "refused: " << error.what() << "\n";
        }
        state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["refused"] = refused ? 1 : 0;
        rusage self{};
        rusage children{};
        ::getrusage(RUSAGE_SELF, &self);
        ::getrusage(RUSAGE_CHILDREN, &children);
        state.counters["peak_app_MB"] = static_cast<double>(self.ru_maxrss) / 1024;
        state.counters["peak_child_MB"] = static_cast<double>(children.ru_maxrss) / 1024;
        state.counters["peak_tree_MB"] = tree.peakMegabytes();
    }
}

void Probe(benchmark::State& state) {
    const std::filesystem::path asset = environment("ZENTAVO_BENCH_ASSET", "");
    timed(state, [&] {
        if (asProject()) {
            static_cast<void>(RenderAssetProbe::inspect(zentavo::platform::MediaSourceFile::open(asset)));
        } else {
            static_cast<void>(RenderAssetProbe::inspect(asset));
        }
    });
}

void Export(benchmark::State& state) {
    const std::filesystem::path asset = environment("ZENTAVO_BENCH_ASSET", "");
    const std::string kind = environment("ZENTAVO_BENCH_KIND", "video");
    const RenderTimeRange second{seconds(0), seconds(std::stod(environment("ZENTAVO_BENCH_SECONDS", "1")))};
    const RenderVisualLayout full{std::nullopt, RenderContentMode::fit, 0};
    EditorRenderPlan plan{{320, 180}, 30, RenderColor::black(), {}, {}};
    const bool clipOfAsset = kind == "video" || kind == "both";
    plan.visualLayers.push_back({"clip", 0, second, visual_content::Video{clipOfAsset ? "asset" : "plain", second},
                                 full, still(), constant(1)});
    if (kind == "image") {
        plan.visualLayers.push_back({"image", 1, second, visual_content::Image{"asset"},
                                     {RenderRect{0, 0, 80, 80}, RenderContentMode::fit, 0}, still(), constant(1)});
    }
    if (kind == "audio" || kind == "both") {
        plan.audioLayers.push_back({"sound", "asset", second, seconds(0), constant(1), std::nullopt, std::nullopt, false});
    }
    // The plain clip under an image or a sound lasts the whole export.
    const int plainSeconds = static_cast<int>(std::ceil(second.duration.seconds()));
    std::map<std::string, std::filesystem::path> urls{{"asset", asset}, {"plain", plainClip(plainSeconds)}};
    if (kind == "names") {
        // ZENTAVO_BENCH_NAME_LAYERS=audio: each name is a sound layer under a plain clip; both:
        // each name is a video layer and a sound layer, as a clip with its own sound is placed.
        const std::string layers = environment("ZENTAVO_BENCH_NAME_LAYERS", "video");
        const bool sounds = layers == "audio" || layers == "both";
        const bool pictures = layers != "audio";
        if (pictures) plan.visualLayers.clear();
        if (!pictures) urls["plain"] = plainClip(2);
        const std::filesystem::path clip = asset.empty() ? plainClip(2) : asset;
        const auto folder = std::filesystem::temp_directory_path() / "zentavo-hostile-bench-names";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const int names = std::stoi(environment("ZENTAVO_BENCH_NAMES", "600"));
        const bool copies = environment("ZENTAVO_BENCH_COPIES", "0") == "1";
        for (int i = 0; i < names; ++i) {
            const std::string id = "name" + std::to_string(i);
            urls[id] = folder / (id + clip.extension().string());
            if (copies) {
                std::filesystem::copy_file(clip, urls[id]);
            } else {
                std::filesystem::create_hard_link(clip, urls[id]);
            }
            if (sounds) {
                plan.audioLayers.push_back({id + ".embedded-audio", id, second, seconds(0), constant(1), std::nullopt,
                                            std::nullopt, false});
            }
            if (pictures) {
                plan.visualLayers.push_back({id, i, second, visual_content::Video{id, second}, full, still(), constant(1)});
            }
        }
    }
    if (kind == "images") {
        const std::vector<std::filesystem::path> files = assetFiles();
        const int rounds = std::stoi(environment("ZENTAVO_BENCH_REPEAT", "1"));
        std::int64_t z = 1;
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t i = 0; i < files.size(); ++i) {
                const std::string id = "image" + std::to_string(i);
                urls[id] = files[i];
                plan.visualLayers.push_back({id + "-" + std::to_string(round), z++, second, visual_content::Image{id},
                                             {RenderRect{0, 0, 80, 80}, RenderContentMode::fit, 0}, still(), constant(1)});
            }
        }
    }
    std::map<std::string, zentavo::platform::MediaSourceFile> opened;
    if (asProject()) {
        for (const auto& [id, url] : urls) {
            if (!url.empty() && (id != "asset" || kind != "images")) opened.emplace(id, zentavo::platform::MediaSourceFile::open(url));
        }
    }
    const DictionaryRenderAssetResolver resolver(urls, opened);
    const auto output = std::filesystem::temp_directory_path() / "zentavo-hostile-bench-out.mp4";
    std::filesystem::remove(output);
    const RenderExportSettings settings{RenderOutputContainer::mp4, RenderVideoCodec::h264, std::nullopt, false,
                                        std::nullopt, false, false, RenderFailureArtifactPolicy::deleteStaging};
    const std::string cancelAfter = environment("ZENTAVO_BENCH_CANCEL_AFTER", "");
    timed(state, [&] {
#if __has_include("ZentavoEditorRender/Assets/RenderDecodeBudget.h")
        // ZENTAVO_BENCH_EXPORT_BUDGET (seconds): the export's reading time, past its default.
        RenderDecodeBudget decoding;
        if (const std::string budget = environment("ZENTAVO_BENCH_EXPORT_BUDGET", ""); !budget.empty()) {
            decoding.exportBase = std::chrono::seconds(std::stoi(budget));
        }
        RenderExportOperation operation({}, decoding);
#else
        RenderExportOperation operation;
#endif
        if (cancelAfter.empty()) {
            static_cast<void>(operation.exportPlan(plan, resolver, output, settings));
            return;
        }
        std::optional<std::chrono::steady_clock::time_point> cancelled;
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        std::thread canceller([&] {
            std::unique_lock guard(lock);
            if (finished.wait_for(guard, std::chrono::duration<double>(std::stod(cancelAfter)), [&] { return done; })) return;
            cancelled = std::chrono::steady_clock::now();
            guard.unlock();
            operation.cancel();
        });
        const auto ended = [&] {
            {
                const std::lock_guard guard(lock);
                done = true;
            }
            finished.notify_all();
            canceller.join();
            if (cancelled) {
                state.counters["cancel_to_end_s"] =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - *cancelled).count();
            }
        };
        try {
            static_cast<void>(operation.exportPlan(plan, resolver, output, settings));
        } catch (...) {
            ended();
            throw;
        }
        ended();
    });
    std::filesystem::remove(output);
}

// The export's drawing of one image layer showing the asset on a canvas of ZENTAVO_BENCH_CANVAS
// (WxH, default 320x180), as the export reads it there, without the rest of the export: what
// one picture's decode costs the process tree.
void Overlay(benchmark::State& state) {
    const std::filesystem::path asset = environment("ZENTAVO_BENCH_ASSET", "");
    const std::string canvas = environment("ZENTAVO_BENCH_CANVAS", "320x180");
    const std::int64_t width = std::stoll(canvas.substr(0, canvas.find('x')));
    const std::int64_t height = std::stoll(canvas.substr(canvas.find('x') + 1));
    const RenderTimeRange second{seconds(0), seconds(1)};
    EditorRenderPlan plan{{width, height}, 30, RenderColor::black(), {}, {}};
    plan.visualLayers.push_back({"image", 1, second, visual_content::Image{"asset"},
                                 {RenderRect{0, 0, 80, 80}, RenderContentMode::fit, 0}, still(), constant(1)});
    const DictionaryRenderAssetResolver resolver({{"asset", asset}});
    timed(state, [&] {
        const auto session = resolver.openSession({"asset"});
        static_cast<void>(RenderCompositionBuilder::makeRasterOverlayTree(plan, *session));
    });
}

BENCHMARK(Probe)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(Export)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(Overlay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
