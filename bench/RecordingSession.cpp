// A whole Record session through the recording coordinator on a 1920x1080 X display (the real
// X11 capture, pipeline, compositor and H.264 writer at the default settings) while a full-screen
// window repaints a numbered barcode every frame, side by side with `ffmpeg -f x11grab` encoding
// the same screen with libx264 at the writer's preset and bit rate.
//
// Needs a running Xvfb rig and the framecheck tools (/work/shared/tools/framecheck):
//   tests/rigs/x11-rig.sh start xvfb /tmp/rig <build>/tests/tools
//   cc -O2 -o /tmp/fc/barcode-client barcode-client.c $(pkg-config --cflags --libs xcb) -lm
//   ZENTAVO_RIG_STATE=/tmp/rig ZENTAVO_BARCODE_CLIENT=/tmp/fc/barcode-client
//   ZENTAVO_FRAMECHECK_ANALYZER=/work/shared/tools/framecheck/analyze.py
//   <build>/bench/bench_RecordingSession   (with the three variables above set)
// ZENTAVO_BENCH_SECONDS sets the length of each recording (20 by default); ZENTAVO_BENCH_KEEP
// names a folder that keeps the recorder's files (recorder-<fps>.mp4). Run it under
// `taskset -c 0,1` to hold both to two cores, and under
// `setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice` for a user without the right to raise
// the capture thread's priority. Audio capture is off in both, so the figures compare the video
// road alone. The barcode client (-lm as well) and the X server share the cores given.
//
// Counters: cpu_per_s is CPU seconds (recorder or ffmpeg, plus the X server) per recorded
// second, client_cpu_per_s and server_cpu_per_s split it; frames is how many video frames the
// file holds and slots_missing how many slots of its time span at its frame rate hold none
// (a constant-rate file has 0); distinct how many different repaints the analyzer read in it,
// repaints_missing how many between the first and last read are not in it, longest_gap the
// longest run of those; expected the repaints the client made while recording. For the recorder,
// capture_missed is how many frame times its capture stream let pass while a frame was still
// being made, capture_dropped how many frames it made but dropped because the recorder still held
// its queue's buffers (the stream running at the end, counted just before the stop).
#include "Support/BenchChild.h"
#include "Support/BenchProcess.h"
#include "ZentavoCore/CoordinatorOnRig/RigSession.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zentavo;
using namespace zentavo::core;

namespace {

using bench::processCpu;
using bench::Rig;
using bench::rig;
using bench::selfCpu;

double seconds(const timeval& value) { return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6; }

double seconds() {
    const char* text = std::getenv("ZENTAVO_BENCH_SECONDS");
    return text != nullptr ? std::atof(text) : 20.0;
}

double frameCount(const std::filesystem::path& file) {
    const auto text = bench::commandOutput("ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
                          file.string() + "'");
    return text.empty() ? 0 : std::atof(text.c_str());
}

// The slots the file's time span holds at its frame rate, whether or not a frame fills each.
double slotCount(const std::filesystem::path& file, int fps) {
    const auto text = bench::commandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 '" + file.string() + "'");
    return text.empty() ? 0 : std::round(std::atof(text.c_str()) * fps);
}

// What the analyzer read in the file: how many different repaints, how many of the client's
// repaints between the first and the last one read are not in it, and the longest run of them.
struct Repaints {
    double distinct = -1;
    double missing = -1;
    double longestGap = -1;
};

Repaints repaints(const std::filesystem::path& file) {
    Repaints result;
    const char* analyzer = std::getenv("ZENTAVO_FRAMECHECK_ANALYZER");
    if (analyzer == nullptr) return result;
    const auto text = bench::commandOutput(std::string("python3 '") + analyzer + "' '" + file.string() + "' 2>/dev/null | tail -1");
    // "missing" also names each listed gap's size; the total stands right after "distinct".
    std::smatch match;
    static const std::regex totals("\"distinct\":([0-9]+),\"missing\":([0-9]+)");
    if (std::regex_search(text, match, totals)) {
        result.distinct = std::atof(match[1].str().c_str());
        result.missing = std::atof(match[2].str().c_str());
    }
    static const std::regex longest("\"longest_gap\":([0-9]+)");
    if (std::regex_search(text, match, longest)) result.longestGap = std::atof(match[1].str().c_str());
    return result;
}

// The rig's X11 streams, watched: what the streams still running have counted.
class WatchedStreams final : public platform::CaptureStreamFactory {
public:
    explicit WatchedStreams(const std::string& display) : inner_(platform::LinuxCaptureEnvironment{display, std::nullopt}) {}

    std::shared_ptr<platform::CaptureStream> makeStream(platform::CaptureContentFilter filter,
                                                        platform::CaptureStreamConfiguration configuration,
                                                        std::shared_ptr<platform::CaptureStreamOutput> delegate) override {
        auto stream = inner_.makeStream(std::move(filter), std::move(configuration), std::move(delegate));
        const std::lock_guard lock(mutex_);
        made_.push_back(std::dynamic_pointer_cast<platform::LinuxCaptureStream>(stream));
        return stream;
    }

    [[nodiscard]] platform::LinuxCaptureStream::Statistics running() const {
        platform::LinuxCaptureStream::Statistics sum;
        const std::lock_guard lock(mutex_);
        for (const auto& weak : made_) {
            if (const auto stream = weak.lock()) {
                const auto counted = stream->statistics();
                sum.framesDelivered += counted.framesDelivered;
                sum.framesMissed += counted.framesMissed;
                sum.framesDropped += counted.framesDropped;
                sum.framesRepeated += counted.framesRepeated;
            }
        }
        return sum;
    }

private:
    platform::LinuxCaptureStreamFactory inner_;
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<platform::LinuxCaptureStream>> made_;
};

// The barcode client repainting the whole screen at the recording's rate, given a second to
// show its first repaint.
class Barcode {
public:
    Barcode(const std::string& display, int rate) : client_(arguments(display, rate)) {
        if (client_.running()) std::this_thread::sleep_for(std::chrono::seconds(1));
    }

private:
    static std::vector<std::string> arguments(const std::string& display, int rate) {
        const char* client = std::getenv("ZENTAVO_BARCODE_CLIENT");
        if (client == nullptr) return {};
        return {client, "--display", display, "--rate", std::to_string(rate), "--duration", "0", "--quiet"};
    }
    bench::ChildProcess client_;
};

void report(benchmark::State& state, double duration, double client, double server, const std::filesystem::path& file, int fps) {
    const double frames = frameCount(file);
    const Repaints read = repaints(file);
    state.SetIterationTime(duration);
    state.counters["cpu_per_s"] = (client + server) / duration;
    state.counters["client_cpu_per_s"] = client / duration;
    state.counters["server_cpu_per_s"] = server / duration;
    state.counters["frames"] = frames;
    state.counters["slots_missing"] = std::max(0.0, slotCount(file, fps) - frames);
    state.counters["distinct"] = read.distinct;
    state.counters["repaints_missing"] = read.missing;
    state.counters["longest_gap"] = read.longestGap;
    state.counters["expected"] = duration * fps;
}

RecordingSettings benchSettings(const core::testing::RigSession& session, int fps) {
    RecordingSettings settings = session.settings();
    settings.sourceMode = RecordingSettings::SourceMode::followMouse;
    settings.frameRate = fps == 60 ? RecordingSettings::FrameRate::fps60 : RecordingSettings::FrameRate::fps30;
    settings.codec = RecordingSettings::Codec::h264;
    settings.resolution = RecordingSettings::Resolution::hd1080;
    settings.capturesSystemAudio = false;
    settings.capturesMicrophone = false;
    settings.showsCursor = true;
    return settings;
}

// The rig both sides record, or the benchmark skipped with what to set.
std::optional<Rig> rigOrSkip(benchmark::State& state) {
    auto target = rig();
    if (!target) state.SkipWithError("set ZENTAVO_RIG_STATE to a running Xvfb rig's state folder");
    return target;
}

void BM_CoordinatorRecordSession(benchmark::State& state) {
    const auto target = rigOrSkip(state);
    if (!target) return;
    const int fps = static_cast<int>(state.range(0));
    const Barcode barcode(target->display, fps);
    for (auto _ : state) {
        const auto streams = std::make_shared<WatchedStreams>(target->display);
        core::testing::RigSession session(target->display, false, streams);
        const RecordingSettings settings = benchSettings(session, fps);
        const double clientBefore = selfCpu();
        const double serverBefore = processCpu(target->server);
        const auto begin = std::chrono::steady_clock::now();
        core::testing::await(session.coordinator->start(settings));
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds()));
        const auto counted = streams->running();
        core::testing::await(session.coordinator->stop());
        const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double client = selfCpu() - clientBefore;
        const double server = processCpu(target->server) - serverBefore;
        const auto file = session.completedFile();
        if (!file) {
            state.SkipWithError(("the session did not complete: " +
                                 core::testing::await(session.coordinator->currentState()).message.value_or("")).c_str());
            return;
        }
        report(state, duration, client, server, *file, fps);
        state.counters["capture_missed"] = static_cast<double>(counted.framesMissed);
        state.counters["capture_dropped"] = static_cast<double>(counted.framesDropped);
        // ZENTAVO_BENCH_KEEP names a folder that keeps the recording for a closer look.
        if (const char* keep = std::getenv("ZENTAVO_BENCH_KEEP")) {
            std::error_code ignored;
            std::filesystem::copy_file(*file, std::filesystem::path(keep) / ("recorder-" + std::to_string(fps) + ".mp4"),
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        }
    }
}

void BM_FfmpegX11grabLibx264(benchmark::State& state) {
    const auto target = rigOrSkip(state);
    if (!target) return;
    const int fps = static_cast<int>(state.range(0));
    const Barcode barcode(target->display, fps);
    // The writer's choices for a 1920x1080 canvas: x264 superfast at 8 or 12 Mbit/s.
    const std::string bitrate = fps == 60 ? "12M" : "8M";
    const auto file = std::filesystem::temp_directory_path() / ("zentavo-bench-x11grab-" + std::to_string(fps) + ".mp4");
    for (auto _ : state) {
        std::filesystem::remove(file);
        const double serverBefore = processCpu(target->server);
        const auto begin = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            const std::string rate = std::to_string(fps);
            const std::string length = std::to_string(seconds());
            ::execlp("ffmpeg", "ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", rate.c_str(), "-video_size",
                     "1920x1080", "-i", target->display.c_str(), "-t", length.c_str(), "-c:v", "libx264", "-preset",
                     "superfast", "-b:v", bitrate.c_str(), "-pix_fmt", "yuv420p", file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        report(state, duration, seconds(usage.ru_utime) + seconds(usage.ru_stime), processCpu(target->server) - serverBefore,
               file, fps);
    }
    std::filesystem::remove(file);
}

}  // namespace

BENCHMARK(BM_CoordinatorRecordSession)->Arg(30)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FfmpegX11grabLibx264)->Arg(30)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
