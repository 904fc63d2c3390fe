// What the Studio's own layers and project entries cost when a project is made to be
// expensive: a text layer of a file's text (long unbroken runs, endless clusters), many
// canvas-sized shape layers, and a project naming files under many asset ids. Each benchmark
// runs once; run one per process, as bench/hostile-shapes.py does:
//
//   ZENTAVO_BENCH_TEXT=<file> ZENTAVO_BENCH_TEXT_WIDTH=100 <build>/bench/bench_HostileLayerCost --benchmark_filter=TextLayer
//       an export of a one-second 320 × 180 clip under a text layer of the file's text, the
//       layer that wide and the canvas high; TextLayerCancel cancels it after
//       ZENTAVO_BENCH_CANCEL_AFTER seconds (default 0.5) and counts how long the cancel took.
//   ZENTAVO_BENCH_SHAPES=300 <build>/bench/bench_HostileLayerCost --benchmark_filter=ShapeLayers
//       an export of a one-second 1920 × 1080 clip under that many canvas-sized shapes, with
//       a memory budget of ZENTAVO_BENCH_BUDGET_MB (default 1024). ZENTAVO_BENCH_SHAPE_SIDE=8
//       makes each shape that many pixels square at the canvas's centre, scaled to cover the
//       canvas; ZENTAVO_BENCH_TURN=1 turns each by that many degrees; ZENTAVO_BENCH_DURATION=0.2
//       exports that many seconds of it (counter: frames).
//   ZENTAVO_BENCH_KEYFRAMES=10000 [ZENTAVO_BENCH_KEY_GAP=35] <build>/bench/bench_HostileLayerCost --benchmark_filter=EasedKeyframes
//       a text layer over a one-second 320 × 180 clip, 30 fps, with that many eased keyframes
//       that many seconds apart (a 97-hour layer by default). EasedKeyframesBuild builds its
//       composition (what an export plans before its first frame); EasedKeyframesCancel
//       exports it and cancels after ZENTAVO_BENCH_CANCEL_AFTER seconds (default 5). Either
//       gives up after ZENTAVO_BENCH_GIVE_UP_AFTER seconds (default 120), printing what it has.
//       ZENTAVO_BENCH_EASED_VIDEO=1 puts the keyframes on the clip instead, stretched over as long;
//       ZENTAVO_BENCH_EASED_AUDIO=1 on the gain of an audio layer as long, with an eased fade-in
//       and fade-out, over a silent WAV of 1 sample a second.
//   ZENTAVO_BENCH_ENTRIES=1100 [ZENTAVO_BENCH_DISTINCT=1] <build>/bench/bench_HostileLayerCost --benchmark_filter=ProjectEntries
//       opening a project whose entries name one file (or each its own file) under that many
//       asset ids, at the soft descriptor limit ZENTAVO_BENCH_NOFILE (default 1024, a desktop
//       session's).
//
// Counters: wall_s; peak_tree_MB (this process and its children at one instant, sampled every
// 10 ms, for the eased keyframes); refused = 1 when the step ended with an error (printed as "refused: ...");
// peak_app_MB (this process's peak resident size); cancel_to_end_s; open_fds and
// opened_entries (entries with a descriptor) after a project opened.
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Support/ProcessTreeMemory.h"
#include "Foundation/Files/AtomicFile.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoEditor/Studio/StudioWorkspaceModel.h"
#include "ZentavoEditorRender/Export/RenderExportOperation.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

using namespace zentavo;
using namespace zentavo::render;

namespace {

// An unset variable gives the fallback. One set to an empty string comes back as it stands, and
// std::stoi or std::stod then throws on it.
std::string environment(const char* name, const char* fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? text : fallback;
}

RenderTime seconds(double value) { return RenderTime::fromSeconds(value); }
// An animation with a base value and no keyframes.
RenderScalarAnimation constant(double value) { return {value, {}}; }
// The identity transform: zero offsets and rotation, scale 1 on both axes. Callers take this and
// overwrite the one or two members they need.
RenderTransformAnimation still() { return {constant(0), constant(0), constant(1), constant(1), constant(0)}; }

// Makes a one-second red clip at 30 fps with ffmpeg and keeps it in the temporary directory for
// later runs. The benchmarks call it before their timed step, so neither the encoding nor its
// failure counts as part of the measurement.
std::filesystem::path plainClip(int width, int height) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("zentavo-layer-bench-" + std::to_string(width) + "x" + std::to_string(height) + ".mp4");
    // Only the size is in the name, and a file found there is used without a look at its contents.
    // After a change to the ffmpeg arguments, delete the old clips or change the name, or the old
    // ones stay in use.
    if (!std::filesystem::exists(path)) {
        const std::string command = "ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i color=c=red:s=" + std::to_string(width) +
                                    "x" + std::to_string(height) + ":r=30:d=1 -c:v libx264 -pix_fmt yuv420p '" + path.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
    }
    return path;
}

// A silent WAV of one 8-bit sample a second: an audio asset of many hours in a few hundred KB.
std::filesystem::path silentSound(double seconds) {
    // The cast drops the fraction, here and in the -t argument, so the file can be up to a second
    // shorter than asked. The caller adds a second to make up for it.
    const auto path = std::filesystem::temp_directory_path() /
                      ("zentavo-layer-bench-silence-" + std::to_string(static_cast<std::int64_t>(seconds)) + ".wav");
    if (!std::filesystem::exists(path)) {
        const std::string command = "ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i anullsrc=r=1:cl=mono -t " +
                                    std::to_string(static_cast<std::int64_t>(seconds)) + " -c:a pcm_u8 '" + path.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
    }
    return path;
}

// The kernel's high-water mark for this process, in KB on Linux. It never goes down within a
// process, so it also covers the setup and any benchmark that ran earlier; child processes are
// left out.
double peakMegabytes() {
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    return static_cast<double>(self.ru_maxrss) / 1024;
}

// Runs the step and records its counters whether it returns or throws. A std::exception becomes
// refused = 1 and a line on stderr, so a step reports failure by throwing; setup that throws
// outside the step is not caught here. A step may set counters of its own before it throws.
template <typename Step>
void timed(benchmark::State& state, Step step) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool refused = false;
        try {
            step();
        } catch (const std::exception& error) {
            refused = true;
            std::cerr << "refused: " << error.what() << "\n";
        }
        // Read after the catch, so a refused step still reports how long it took to be refused.
        state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["refused"] = refused ? 1 : 0;
        state.counters["peak_app_MB"] = peakMegabytes();
    }
}

RenderExportSettings exportSettings() {
    return {RenderOutputContainer::mp4, RenderVideoCodec::h264, std::nullopt, false, std::nullopt, false, false,
            RenderFailureArtifactPolicy::deleteStaging};
}

// The plan the export benchmarks start from: one video layer, numbered 0, with added layers
// numbered 1. Its asset id "plain" must be a key of the resolver passed with the plan, and it must
// stay the first visual layer, since callers change it through visualLayers.front().
EditorRenderPlan clipPlan(std::int64_t width, std::int64_t height) {
    const RenderTimeRange second{seconds(0), seconds(1)};
    EditorRenderPlan plan{{width, height}, 30, RenderColor::black(), {}, {}};
    plan.visualLayers.push_back({"clip", 0, second, visual_content::Video{"plain", second},
                                 {std::nullopt, RenderContentMode::fit, 0}, still(), constant(1)});
    return plan;
}

EditorRenderPlan textPlan() {
    // The stream isn't checked: a file that can't be opened gives an empty text, and the benchmark
    // then times an empty layer instead of failing.
    std::ifstream in(environment("ZENTAVO_BENCH_TEXT", ""), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const double width = std::stod(environment("ZENTAVO_BENCH_TEXT_WIDTH", "100"));
    EditorRenderPlan plan = clipPlan(320, 180);
    RenderTextContent content{std::move(text), std::nullopt, 14, RenderColor::white(), RenderColor::clear(),
                              RenderTextAlignment::leading};
    // The layer's box takes its width from the environment and its height from the canvas, so a
    // narrow width makes the text wrap into far more lines than the 180 pixels can show.
    plan.visualLayers.push_back({"text", 1, {seconds(0), seconds(1)}, visual_content::Text{std::move(content)},
                                 {RenderRect{0, 0, width, 180}, RenderContentMode::fit, 0}, still(), constant(1)});
    return plan;
}

void TextLayer(benchmark::State& state) {
    // The text is read and the clip encoded here, before the clock starts, so wall_s covers the
    // export alone.
    const EditorRenderPlan plan = textPlan();
    const DictionaryRenderAssetResolver resolver({{"plain", plainClip(320, 180)}});
    const auto output = std::filesystem::temp_directory_path() / "zentavo-layer-bench-text.mp4";
    // A run that was killed may have left its output behind; this way the export starts with
    // nothing at its destination.
    std::filesystem::remove(output);
    timed(state, [&] {
        RenderExportOperation operation;
        static_cast<void>(operation.exportPlan(plan, resolver, output, exportSettings()));
    });
    std::filesystem::remove(output);
}

// Exports on this thread while a second one sleeps and then cancels. For a cancelled export wall_s
// is about the delay plus cancel_to_end_s. An export that finishes before the cancel still waits
// for the canceller, so wall_s is then at least the delay and cancel_to_end_s is not set.
void TextLayerCancel(benchmark::State& state) {
    const EditorRenderPlan plan = textPlan();
    const DictionaryRenderAssetResolver resolver({{"plain", plainClip(320, 180)}});
    const auto output = std::filesystem::temp_directory_path() / "zentavo-layer-bench-cancel.mp4";
    std::filesystem::remove(output);
    const auto after = std::chrono::duration<double>(std::stod(environment("ZENTAVO_BENCH_CANCEL_AFTER", "0.5")));
    timed(state, [&] {
        RenderExportOperation operation;
        // Not atomic: the canceller writes it and the catch block reads it after join(), which
        // orders the two. Reading it before the join would be a data race.
        std::chrono::steady_clock::time_point cancelled;
        std::thread canceller([&] {
            std::this_thread::sleep_for(after);
            cancelled = std::chrono::steady_clock::now();
            operation.cancel();
        });
        try {
            static_cast<void>(operation.exportPlan(plan, resolver, output, exportSettings()));
        } catch (...) {
            // The thread must be joined on this path as well: destroying a joinable std::thread
            // ends the process, and the canceller still refers to the operation and the locals
            // here.
            canceller.join();
            state.counters["cancel_to_end_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count();
            // Passed on so that timed() marks the run as refused; a cancelled export therefore
            // shows refused = 1.
            throw;
        }
        canceller.join();
    });
    std::filesystem::remove(output);
}

void ShapeLayers(benchmark::State& state) {
    const int count = std::stoi(environment("ZENTAVO_BENCH_SHAPES", "300"));
    const double side = std::stod(environment("ZENTAVO_BENCH_SHAPE_SIDE", "0"));
    const double turn = std::stod(environment("ZENTAVO_BENCH_TURN", "0"));
    const double duration = std::stod(environment("ZENTAVO_BENCH_DURATION", "1"));
    EditorRenderPlan plan = clipPlan(1920, 1080);
    // The clip's place on the timeline and the part of the source it plays are set to the same
    // length, which keeps its speed unchanged. The generated file is one second long, so a longer
    // duration reaches past its end.
    plan.visualLayers.front().timelineRange = {seconds(0), seconds(duration)};
    std::get<visual_content::Video>(plan.visualLayers.front().content).sourceRange = {seconds(0), seconds(duration)};
    // A side of 0 means canvas-sized shapes. With a side of 8 the frame sits at (956, 536), and
    // the scales below are 1920 / 8 = 240 and 1080 / 8 = 135, which bring the 8 pixels back to
    // 1920 × 1080.
    const RenderRect frame = side > 0 ? RenderRect{(1920 - side) / 2, (1080 - side) / 2, side, side} : RenderRect{0, 0, 1920, 1080};
    RenderTransformAnimation transform = still();
    transform.rotationDegrees = constant(turn);
    if (side > 0) {
        transform.scaleX = constant(1920 / side);
        transform.scaleY = constant(1080 / side);
    }
    for (int i = 0; i < count; ++i) {
        // At an opacity of 0.01 no shape hides the ones below it: blended one over another, 300 of
        // them still let about 5% of the clip through (0.99 to the power of 300).
        plan.visualLayers.push_back({"shape" + std::to_string(i), 1, {seconds(0), seconds(duration)},
                                     visual_content::Shape{{RenderShapeKind::rectangle, RenderColor{0, 0, 1, 0.01},
                                                            RenderColor::clear(), 0}},
                                     {frame, RenderContentMode::fit, 0}, transform, constant(1)});
    }
    // Rounded because the product of a decimal fraction may fall just beside a whole number; 0.2 s
    // at 30 fps gives 6.
    state.counters["frames"] = std::round(duration * plan.frameRate);
    const DictionaryRenderAssetResolver resolver({{"plain", plainClip(1920, 1080)}});
    const auto output = std::filesystem::temp_directory_path() / "zentavo-layer-bench-shapes.mp4";
    std::filesystem::remove(output);
    RenderMemoryBudget budget;
    // Megabytes to bytes: 1024 << 20 is 1,073,741,824.
    budget.bytes = std::stoll(environment("ZENTAVO_BENCH_BUDGET_MB", "1024")) << 20;
    timed(state, [&] {
        RenderExportOperation operation(budget);
        static_cast<void>(operation.exportPlan(plan, resolver, output, exportSettings()));
    });
    std::filesystem::remove(output);
}

bool easedAudio() { return environment("ZENTAVO_BENCH_EASED_AUDIO", "0") == "1"; }

// Builds one of three plans with the same keyframe times: on an audio layer's gain, on the clip's
// horizontal position, or on a text layer's. The audio switch is looked at first and wins when
// both are set.
EditorRenderPlan easedKeyframesPlan() {
    const int count = std::stoi(environment("ZENTAVO_BENCH_KEYFRAMES", "10000"));
    const double gap = std::stod(environment("ZENTAVO_BENCH_KEY_GAP", "35"));
    EditorRenderPlan plan = clipPlan(320, 180);
    std::vector<RenderScalarKeyframe> keyframes;
    for (int i = 0; i < count; ++i) {
        // Values alternate between 0 and 100, so no two neighbours are equal and there is real
        // movement to ease between each pair of keyframes.
        keyframes.push_back({seconds(gap * i), 100.0 * (i % 2), RenderInterpolation::easeInOut});
    }
    // One second past the last keyframe. By default that keyframe is at 35 × 9999 = 349,965 s, so
    // the layer lasts 349,966 s, a little over 97 hours.
    const RenderTime length = seconds(gap * (count - 1) + 1);
    if (easedAudio()) {
        // Brings the values from 0 and 100 down to gains of 0 and 1.
        for (RenderScalarKeyframe& keyframe : keyframes) keyframe.value = keyframe.value / 100;
        plan.audioLayers.push_back({"gain", "silence", {RenderTime::zero(), length}, RenderTime::zero(),
                                    RenderScalarAnimation(1, std::move(keyframes)), RenderAudioFade{seconds(2), RenderInterpolation::easeIn},
                                    RenderAudioFade{seconds(2), RenderInterpolation::easeOut}, false});
        return plan;
    }
    RenderTransformAnimation moving = still();
    moving.translationX = RenderScalarAnimation(0, std::move(keyframes));
    if (environment("ZENTAVO_BENCH_EASED_VIDEO", "0") == "1") {
        // Only the timeline range grows; the source range stays at one second, so the clip is
        // slowed down to fill the whole length.
        plan.visualLayers.front().timelineRange = {seconds(0), length};
        plan.visualLayers.front().transform = moving;
        return plan;
    }
    RenderTextContent content{"Eased", std::nullopt, 14, RenderColor::white(), RenderColor::clear(), RenderTextAlignment::leading};
    plan.visualLayers.push_back({"eased", 1, {seconds(0), length}, visual_content::Text{std::move(content)},
                                 {RenderRect{0, 0, 100, 40}, RenderContentMode::fit, 0}, moving, constant(1)});
    return plan;
}

// Makes the silent file only when the plan has an audio layer, as long as that layer needs. The
// extra second covers the fraction silentSound drops: a layer of 2.5 s asks for 3.5 and gets a
// file of 3. The default layer gets 349,967 samples, about 342 KB.
DictionaryRenderAssetResolver easedKeyframesAssets(const EditorRenderPlan& plan) {
    std::map<std::string, std::filesystem::path> files{{"plain", plainClip(320, 180)}};
    if (!plan.audioLayers.empty()) files.emplace("silence", silentSound(plan.audioLayers.front().sourceRange.duration.seconds() + 1));
    return DictionaryRenderAssetResolver(std::move(files));
}

// Ends the process, with the counters so far, when a step runs past its allowance.
class GiveUp {
public:
    // Starts a watcher that checks the clock about every 50 ms, counting from this constructor. It
    // keeps a reference to the tree, so declare the tree first: locals are destroyed in reverse
    // order, and the watcher is then joined before the tree goes.
    explicit GiveUp(const zentavo::bench::ProcessTreePeak& tree) {
        const auto allowance = std::chrono::duration<double>(std::stod(environment("ZENTAVO_BENCH_GIVE_UP_AFTER", "120")));
        thread_ = std::jthread([&tree, allowance, start = std::chrono::steady_clock::now()](std::stop_token stop) {
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (std::chrono::steady_clock::now() - start < allowance) continue;
                std::cout << "gave up after " << allowance.count() << " s: peak_tree_MB so far " << tree.peakMegabytes();
                // Below zero means no cancel has been asked for yet, which is how it starts and
                // how it stays in EasedKeyframesBuild.
                if (cancelledAt >= 0) std::cout << ", cancelled at " << cancelledAt.load() << " s and not ended";
                std::cout << std::endl;
                // Ends the process at once, without destructors, as the step may be stuck and
                // could not be joined. Nothing flushes the streams on this path, so the std::endl
                // above is needed for the message to appear. Temporary output stays on disk.
                std::_Exit(2);
            }
        });
    }
    // Seconds from the start to the cancel, once asked.
    static inline std::atomic<double> cancelledAt = -1;

private:
    // Its destructor asks for a stop and joins, which ends the loop after at most one sleep when
    // the benchmark finishes in time.
    std::jthread thread_;
};

// Times opening the assets and building the composition, with no frame rendered. The keys counter
// is set at the end of the step, so a refused build reports none.
void EasedKeyframesBuild(benchmark::State& state) {
    const EditorRenderPlan plan = easedKeyframesPlan();
    const DictionaryRenderAssetResolver resolver = easedKeyframesAssets(plan);
    const zentavo::bench::ProcessTreePeak tree;
    const GiveUp giveUp(tree);
    timed(state, [&] {
        const auto session = resolver.openSession(plan.referencedAssetIDs());
        const BuiltRenderComposition built = RenderCompositionBuilder::build(plan, *session);
        // Adds up what the composition holds for animation in three places: overlay keys, the
        // video layers' transform ramps and the audio mix's volume ramps. The environment can put
        // the keyframes on the text, the clip or the gain, and one counter serves all three.
        std::size_t keys = 0;
        if (const auto& overlay = built.videoComposition->animationTool) {
            for (const RasterOverlayLayer& layer : overlay->layers) keys += layer.keys.size();
        }
        for (const VideoLayerInstruction& instruction : built.videoComposition->layerInstructions) {
            keys += instruction.transformRamps.size();
        }
        if (built.audioMix) {
            for (const AudioMixInputParameters& parameters : built.audioMix->inputParameters) keys += parameters.volumeRamps.size();
        }
        state.counters["keys"] = static_cast<double>(keys);
    });
    state.counters["peak_tree_MB"] = tree.peakMegabytes();
}

// Like TextLayerCancel, but with the whole process tree's memory sampled and a limit on the total
// time, so an export that doesn't react to the cancel still ends with a report.
void EasedKeyframesCancel(benchmark::State& state) {
    const EditorRenderPlan plan = easedKeyframesPlan();
    const DictionaryRenderAssetResolver resolver = easedKeyframesAssets(plan);
    const auto output = std::filesystem::temp_directory_path() / "zentavo-layer-bench-eased.mp4";
    std::filesystem::remove(output);
    const auto after = std::chrono::duration<double>(std::stod(environment("ZENTAVO_BENCH_CANCEL_AFTER", "5")));
    const zentavo::bench::ProcessTreePeak tree;
    const GiveUp giveUp(tree);
    std::atomic<double>& cancelledAt = GiveUp::cancelledAt;
    // The cancel and the end of the export are both measured from this moment, so their difference
    // is the time the cancel took: cancelled at 5.0 s and ended at 5.3 s gives 0.3 s.
    const auto start = std::chrono::steady_clock::now();
    timed(state, [&] {
        RenderExportOperation operation;
        // Declared after the operation, so it is joined before the operation is destroyed and
        // cancel() can't reach a dead object. The catch block reads the time without joining
        // first, which is why that value is atomic.
        std::jthread canceller([&] {
            std::this_thread::sleep_for(after);
            cancelledAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            operation.cancel();
        });
        try {
            static_cast<void>(operation.exportPlan(plan, resolver, output, exportSettings()));
        } catch (...) {
            state.counters["cancel_to_end_s"] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - cancelledAt;
            throw;
        }
    });
    state.counters["peak_tree_MB"] = tree.peakMegabytes();
    std::filesystem::remove(output);
}

class NoProbe final : public editor::StudioMediaProbing {
public:
    // Not a coroutine: it throws at the call itself, before there is anything to await. The
    // entries get ready-made descriptors, so nothing here needs a file probed.
    asio::awaitable<editor::EditorAssetDescriptor> probe(std::filesystem::path) override { throw CancellationError(); }
};

class NoRenderer final : public editor::StudioRendering {
public:
    // Hands back the destination without writing a file there; it only fills the model's renderer
    // parameter.
    asio::awaitable<std::filesystem::path> render(editor::EditorProjectManifest, editor::StudioAssetFiles,
                                                  std::filesystem::path destination) override {
        co_return destination;
    }
};

// Counts the entries of /proc/self/fd, so it works on Linux only. The descriptor the iterator
// holds while listing is among them, which makes the result one higher than what is open
// otherwise.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Writes a project with one model, drops that model, lowers the descriptor limit and times a fresh
// model opening the file. The order matters: the first model's descriptors must not take part in
// the count, and the lower limit must not get in the way of preparing the files.
void ProjectEntries(benchmark::State& state) {
    const int entries = std::stoi(environment("ZENTAVO_BENCH_ENTRIES", "1100"));
    const bool distinct = environment("ZENTAVO_BENCH_DISTINCT", "0") == "1";
    const auto folder = std::filesystem::temp_directory_path() / ("zentavo-layer-bench-project-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "media");
    // Declared before the models, which use its executor, and so destroyed after them; the same
    // holds for the defaults.
    DrivenLoop loop;
    platform::UserDefaults defaults(folder / "defaults.json");
    const auto makeModel = [&] {
        return std::make_unique<editor::StudioWorkspaceModel>(
            std::make_shared<workspace::AtomicWorkspaceDocumentStore>(std::make_shared<workspace::LocalWorkspaceFileManager>()),
            std::make_shared<NoProbe>(), std::make_shared<NoRenderer>(), std::make_shared<workspace::LocalWorkspaceFileManager>(),
            defaults, [] { return Date{1'765'000'000}; }, loop.executor());
    };
    auto model = makeModel();
    model->newProject("Entries", editor::EditorProjectCanvas(editor::PixelSize(1920, 1080), 30, editor::RGBAColor::black));
    const editor::VideoAssetDescriptor descriptor(editor::TimelineTime(1'000'000), editor::PixelSize(64, 64), 25, false);
    std::vector<editor::EditorAsset> assets;
    for (int i = 0; i < entries; ++i) {
        const std::string path = distinct ? "media/clip" + std::to_string(i) + ".mov" : "media/clip.mov";
        // The shared file is written once, on the first pass; with distinct files each pass writes
        // its own. The contents are four letters, not media.
        if (i == 0 || distinct) writeFileAtomically(folder / path, std::string("clip"));
        // Each entry gets an asset id of its own even when the path repeats, so one file can stand
        // behind 1100 entries.
        assets.emplace_back(editor::AssetID(), path, editor::asset_origin::ProjectFile{editor::ProjectFileReference(path)},
                            editor::asset_availability::Available{}, editor::asset_descriptor::Video{descriptor}, std::nullopt);
    }
    static_cast<void>(model->commit("Add", model->project()->replacingAssets(assets, model->project()->modifiedAt()), {}));
    const auto file = folder / "Entries.zentavoproj";
    if (!loop.runToCompletion(model->saveProject(file))) throw std::runtime_error("the project was not saved");
    state.counters["project_KB"] = static_cast<double>(std::filesystem::file_size(file)) / 1024;
    model.reset();

    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // A soft limit can't exceed the hard one, so the smaller of the two is used: with a hard limit
    // of 4096, asking for 1024 gives 1024 and asking for 8192 gives 4096. It holds for the rest of
    // the process, including any benchmark run after this one.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, std::stoul(environment("ZENTAVO_BENCH_NOFILE", "1024")));
    ::setrlimit(RLIMIT_NOFILE, &limit);
    auto opened = makeModel();
    timed(state, [&] {
        // A failed open is reported by a false result, so it is turned into an exception carrying
        // the model's message for timed() to print as refused.
        if (!loop.runToCompletion(opened->openProject(file))) throw std::runtime_error(opened->presentedError().value_or("?"));
    });
    // Counted while the opened model is still alive, since it may be holding the files; resetting
    // it first would change both counters.
    state.counters["open_fds"] = static_cast<double>(openDescriptors());
    state.counters["opened_entries"] = static_cast<double>(opened->openedAssetFiles().size());
    opened.reset();
    std::filesystem::remove_all(folder);
}

// One iteration keeps the library from repeating steps that may take minutes and whose peak memory
// can't be reset. Real time is reported because work in other threads and child processes doesn't
// show in the main thread's CPU time.
BENCHMARK(TextLayer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(TextLayerCancel)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(ShapeLayers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(EasedKeyframesBuild)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(EasedKeyframesCancel)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(ProjectEntries)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
