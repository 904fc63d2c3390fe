// The desktop application as a user runs it, against `ffmpeg -f x11grab` + libx264 in the same
// run: the `zentavo` binary with its stored settings in a temporary home (1080p H.264, system
// audio on, microphone off), a session started and stopped with the global Ctrl+Shift+2 through
// xdotool, a full-screen barcode client repainting at the capture rate (with ZENTAVO_BENCH_AV=1 a
// white flash and a beep every 2 s for the A/V offset); and ffmpeg recording the same screen and the
// same system audio (the default sink's monitor) with the writer's preset, bit rate, GOP and AAC
// rate, twice: as the plain command a user types, and with a deep queue on each input
// (`-thread_queue_size 512`). The three run one after another, in that order, or in the reverse
// order with ZENTAVO_BENCH_REVERSE=1 (a series alternates, so neither side always runs first).
//
// Needs an Xvfb rig, the PulseAudio rig and the framecheck tools (/work/shared/tools/framecheck):
//   tests/rigs/x11-rig.sh start xvfb /tmp/rig <build>/tests/tools
//   tests/rigs/pulseaudio-rig.sh start /tmp/pulse
//   make -C /work/shared/tools/framecheck   (or cc -O2 barcode-client.c ... -lpulse-simple -lpulse)
//   ZENTAVO_RIG_STATE=/tmp/rig PULSE_SERVER=unix:/tmp/pulse/native
//   ZENTAVO_BARCODE_CLIENT=<framecheck>/barcode-client ZENTAVO_FRAMECHECK_ANALYZER=<framecheck>/analyze.py
//   <build>/bench/bench_ApplicationRecording
// ZENTAVO_APP_BINARY names the application (by default <build>/src/ZentavoApp/zentavo beside this
// benchmark's build folder); ZENTAVO_BENCH_SECONDS the length of each recording (20 by default);
// ZENTAVO_BENCH_KEEP a folder that keeps the files (app-<fps>.mp4, ffmpeg-<fps>.mp4,
// ffmpeg_deep-<fps>.mp4); ZENTAVO_BENCH_DEEP=0 leaves the deep-queue command out (at 60 fps on
// two cores its queue grows by gigabytes and its run outlasts the other two); ZENTAVO_BENCH_SMAPS a folder that receives each recorder's
// /proc/PID/smaps as it stood at its highest resident size seen (sampled every 100 ms), named
// <side>-<fps>-<pid>.smaps, for bench/smaps-summary.py. For two cores run the rigs and the benchmark
// under `taskset -c 0,1`: the X server counts.
//
// Counters, each side: cpu_per_s is CPU seconds of the recorder plus the X server per second of
// the file, recorder_cpu_per_s and server_cpu_per_s split it (from the session's start to its
// file being complete); cpu_ms_per_repaint the same CPU in milliseconds per distinct repaint the
// file holds (a recorder that misses repaints encodes repeated pictures, which cost it little);
// peak_mb the recorder's peak resident memory (VmHWM) over its whole life; frames, distinct and
// missing repaints as the analyzer reads them; av_offset_ms the mean audio-minus-video offset of
// the flashes and beeps (NaN without ZENTAVO_BENCH_AV=1 or when none paired); client_skipped the
// ticks the barcode client was too late to paint, from a second before that side's recording to
// its file's completion (numbers no recorder could hold, among its missing ones where they fell
// inside the file). Each row holds the
// three sides, app_*, ffmpeg_* (the plain command) and ffmpeg_deep_*, and the application's
// ratios to each command: cpu_ratio, repaint_cpu_ratio, server_ratio and mem_ratio, with _deep for
// the deep-queue command. The application's side also tells where its slots went, from its own
// log (ZENTAVO_LOG_STDERR): app_capture_* from the capture stream (frames handed out, unchanged
// reads, frames dropped, slots passed without a frame and the most together, frames that took
// longer than a slot and the longest in ms, changes missed) and app_writer_* from the writer
// (slots, repeated slots, slots the encoder's queue refused, in how many runs, the longest run),
// app_pipeline_dropped and app_pipeline_rejected (frames dropped before the pipeline while it was
// busy, frames it rejected), app_encoder_* (the encoder thread's longest encode call and file
// write in ms, writes over 50 ms).
#include "Platform/System/UserDefaults.h"
#include "Support/BenchChild.h"
#include "Support/BenchProcess.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bench = zentavo::bench;
using namespace std::chrono_literals;

double recordingSeconds() {
    const char* text = std::getenv("ZENTAVO_BENCH_SECONDS");
    return text != nullptr ? std::atof(text) : 20.0;
}

// ZENTAVO_BENCH_PAUSES=N pauses the application's session N times with the global Ctrl+Shift+7,
// for ZENTAVO_BENCH_PAUSE_SECONDS each (10 by default), the recording's length cut into N + 1
// equal stretches between them; the microphone is then captured too (muted: the rig's
// microphone is a tone that would drown the beeps), as a user records with it on. With
// ZENTAVO_BENCH_AV=1 and ZENTAVO_BENCH_KEEP the kept file shows, through the analyzer's flash
// list, whether the sound moved against the picture at a pause.
int pauseCount() {
    const char* text = std::getenv("ZENTAVO_BENCH_PAUSES");
    return text != nullptr ? std::max(0, std::atoi(text)) : 0;
}

double pauseSeconds() {
    const char* text = std::getenv("ZENTAVO_BENCH_PAUSE_SECONDS");
    return text != nullptr ? std::atof(text) : 10.0;
}

double fileDuration(const fs::path& file) {
    const auto text = bench::commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "' 2>/dev/null");
    return text.empty() ? 0 : std::atof(text.c_str());
}

double frameCount(const fs::path& file) {
    const auto text = bench::commandOutput("ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
                                           file.string() + "'");
    return text.empty() ? 0 : std::atof(text.c_str());
}

// Peak resident memory of a running process, in MB.
double peakMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// Keeps the smaps of a process as it stood at the highest resident size seen, sampling every
// 100 ms until destroyed (ZENTAVO_BENCH_SMAPS names the folder; nothing without it).
class PeakSmaps {
public:
    PeakSmaps(pid_t pid, const std::string& name) {
        const char* folder = std::getenv("ZENTAVO_BENCH_SMAPS");
        if (folder == nullptr) return;
        const fs::path target = fs::path(folder) / (name + "-" + std::to_string(pid) + ".smaps");
        fs::create_directories(folder);
        sampler_ = std::jthread([pid, target](std::stop_token stop) {
            double highest = 0;
            while (!stop.stop_requested()) {
                std::ifstream status("/proc/" + std::to_string(pid) + "/status");
                std::string line;
                double rss = 0;
                while (std::getline(status, line)) {
                    if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6);
                }
                if (rss > highest) {
                    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
                    std::ofstream out(target);
                    out << "# VmRSS " << rss << " kB\n" << smaps.rdbuf();
                    highest = rss;
                }
                std::this_thread::sleep_for(100ms);
            }
        });
    }

private:
    std::jthread sampler_;
};

// With ZENTAVO_BENCH_AV=1 the barcode client flashes white with a beep on the default sink
// every 2 s, so the analyzer reads the A/V offset. Off by default: with the beeping stream
// playing into the sink it records, the application was seen to record only the first few
// seconds of the session at a high CPU cost, which hides what the rest of the figures measure.
bool runsDeepQueues() {
    const char* text = std::getenv("ZENTAVO_BENCH_DEEP");
    return text == nullptr || std::string(text) != "0";
}

bool measuresAvOffset() {
    const char* text = std::getenv("ZENTAVO_BENCH_AV");
    return text != nullptr && std::string(text) == "1";
}

struct Reading {
    double distinct = -1;
    double missing = -1;
    double avOffset = std::numeric_limits<double>::quiet_NaN();
};

double field(const std::string& text, const std::string& name) {
    std::smatch match;
    const std::regex pattern("\"" + name + "\":(-?[0-9.]+)");
    return std::regex_search(text, match, pattern) ? std::atof(match[1].str().c_str()) : std::numeric_limits<double>::quiet_NaN();
}

Reading read(const fs::path& file) {
    Reading result;
    const char* analyzer = std::getenv("ZENTAVO_FRAMECHECK_ANALYZER");
    if (analyzer == nullptr) return result;
    const std::string flash = measuresAvOffset() ? "--flash " : "";
    const auto text = bench::commandOutput(std::string("python3 '") + analyzer + "' " + flash + "'" + file.string() + "' 2>/dev/null | tail -1");
    // "missing" also names each listed gap's size; the total stands right after "distinct".
    std::smatch match;
    static const std::regex totals("\"distinct\":([0-9]+),\"missing\":([0-9]+)");
    if (std::regex_search(text, match, totals)) {
        result.distinct = std::atof(match[1].str().c_str());
        result.missing = std::atof(match[2].str().c_str());
    }
    result.avOffset = field(text, "av_offset_mean_ms");
    return result;
}

struct Side {
    double recorderCpu = 0;
    double serverCpu = 0;
    double peakMb = 0;
    fs::path file;
    double clientSkipped = std::numeric_limits<double>::quiet_NaN();
    // The application's own account of its slots, read from its log (NaN where it said nothing).
    std::vector<std::pair<std::string, double>> slotCounters;
};

// Where the application says its slots went: the capture stream's and the writer's summaries.
std::vector<std::pair<std::string, double>> slotCounters(const fs::path& log) {
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double none = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::pair<std::string, double>> result;
    const auto take = [&](const std::regex& pattern, const std::vector<std::string>& names) {
        std::smatch match;
        const bool found = std::regex_search(text, match, pattern);
        for (std::size_t i = 0; i < names.size(); ++i) result.emplace_back(names[i], found ? std::atof(match[i + 1].str().c_str()) : none);
    };
    take(std::regex(R"(Screen frames: (\d+) handed out \((\d+) unchanged\), (\d+) dropped[^,]*, (\d+) slots passed without a frame \(at most (\d+) together\), (\d+) frames took longer than a slot \(the longest (\d+) ms\), (\d+) changes missed)"),
         {"capture_frames", "capture_unchanged", "capture_dropped", "capture_slots_passed", "capture_longest_pass", "capture_frames_over_slot",
          "capture_longest_frame_ms", "capture_changes_missed"});
    take(std::regex(R"(Video slots: (\d+), repeated (\d+), refused by the encoder's queue (\d+) in (\d+) runs, the longest (\d+))"),
         {"writer_slots", "writer_repeated", "writer_refused", "writer_refusal_runs", "writer_longest_refusal_run"});
    take(std::regex(R"(Screen frames dropped before the pipeline while it was busy: (\d+), rejected by it: (\d+))"),
         {"pipeline_dropped", "pipeline_rejected"});
    take(std::regex(R"(the longest video encode call took (\d+) ms, the longest file write (\d+) ms, (\d+) writes over 50 ms)"),
         {"encoder_longest_encode_ms", "encoder_longest_write_ms", "encoder_slow_writes"});
    return result;
}

void report(benchmark::State& state, const std::string& prefix, const Side& side) {
    const double duration = fileDuration(side.file);
    const Reading reading = read(side.file);
    const double seconds = duration > 0 ? duration : 1;
    state.counters[prefix + "cpu_per_s"] = (side.recorderCpu + side.serverCpu) / seconds;
    state.counters[prefix + "recorder_cpu_per_s"] = side.recorderCpu / seconds;
    state.counters[prefix + "server_cpu_per_s"] = side.serverCpu / seconds;
    state.counters[prefix + "peak_mb"] = side.peakMb;
    state.counters[prefix + "frames"] = frameCount(side.file);
    state.counters[prefix + "distinct"] = reading.distinct;
    state.counters[prefix + "cpu_ms_per_repaint"] =
        reading.distinct > 0 ? 1000.0 * (side.recorderCpu + side.serverCpu) / reading.distinct : std::numeric_limits<double>::quiet_NaN();
    state.counters[prefix + "missing"] = reading.missing;
    state.counters[prefix + "av_offset_ms"] = reading.avOffset;
    state.counters[prefix + "seconds"] = duration;
    state.counters[prefix + "client_skipped"] = side.clientSkipped;
    for (const auto& [name, value] : side.slotCounters) state.counters[prefix + name] = value;
}

template <typename Condition>
bool waitUntil(Condition condition, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

void press(const std::string& display, const std::string& keys) {
    bench::commandOutput("DISPLAY='" + display + "' xdotool key " + keys);
}

// The barcode client repainting the whole screen at the recording's rate, given a second to show
// its first repaint.
class Barcode {
public:
    Barcode(const std::string& display, int rate)
        : report_(fs::temp_directory_path() / ("zentavo-bench-barcode-" + std::to_string(::getpid()) + ".log")) {
        client_.emplace(arguments(display, rate), std::vector<std::pair<std::string, std::string>>{{"PULSE_SERVER", measuresAvOffset() ? std::getenv("PULSE_SERVER") : ""}},
                        report_.string());
        if (client_->running()) std::this_thread::sleep_for(1s);
    }
    ~Barcode() {
        client_.reset();
        fs::remove(report_);
    }
    Barcode(const Barcode&) = delete;
    Barcode& operator=(const Barcode&) = delete;

    // Stops the client and returns the ticks it found itself too late to paint over its life
    // (from a second before the recording until the file is complete; NaN if it did not say). Its
    // numbers stay tied to time, so a skipped tick is a number that never reached the screen: a
    // recorder can only miss it, and a loaded machine makes the client skip too.
    double stopAndCountSkipped() {
        client_.reset();
        std::ifstream in(report_);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::smatch match;
        if (!std::regex_search(text, match, std::regex(R"(ticks skipped (\d+))"))) return std::numeric_limits<double>::quiet_NaN();
        return std::atof(match[1].str().c_str());
    }

private:
    static std::vector<std::string> arguments(const std::string& display, int rate) {
        const char* client = std::getenv("ZENTAVO_BARCODE_CLIENT");
        if (client == nullptr) return {};
        std::vector<std::string> result{client, "--display", display, "--rate", std::to_string(rate), "--duration", "0"};
        if (measuresAvOffset()) result.insert(result.end(), {"--flash-every", "2"});
        return result;
    }
    fs::path report_;
    std::optional<bench::ChildProcess> client_;
};

fs::path applicationBinary() {
    if (const char* binary = std::getenv("ZENTAVO_APP_BINARY")) return binary;
    // <build>/bench/bench_ApplicationRecording → <build>/src/ZentavoApp/zentavo
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "ZentavoApp" / "zentavo";
}

// One session of the application from its first start: a fresh home holding only the stored
// settings, the main window up, then the barcode client above it and the shortcut twice.
std::optional<Side> recordWithApplication(const bench::Rig& rig, int fps, std::string& failure) {
    const fs::path home = fs::temp_directory_path() / ("zentavo-bench-app-" + std::to_string(::getpid()));
    const fs::path output = home / "Recordings";
    fs::remove_all(home);
    fs::create_directories(home / "config" / "Zentavo");
    fs::create_directories(output);
    {
        zentavo::platform::UserDefaults defaults(home / "config" / "Zentavo" / "com.zentavo.recorder.json");
        defaults.setValue("Zentavo.OutputFolderBookmark", output.string());
        defaults.setValue("Zentavo.FirstRunCompleted.v2", true);
        const std::string settings = R"({"resolution":"hd1080","frameRate":)" + std::to_string(fps) +
                                     R"(,"codec":"h264","capturesSystemAudio":true,"capturesMicrophone":)" +
                                     (pauseCount() > 0 ? "true" : "false") + R"(,"microphoneMuted":true,"showsCursor":true})";
        defaults.setData("Zentavo.RecordingSettings.v1", std::span(reinterpret_cast<const std::uint8_t*>(settings.data()), settings.size()));
    }
    Side side;
    {
        bench::ChildProcess app({applicationBinary().string()},
                                {{"DISPLAY", rig.display},
                                 {"HOME", home.string()},
                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                 {"XDG_DATA_HOME", (home / "data").string()},
                                 {"XDG_SESSION_TYPE", "x11"},
                                 {"ZENTAVO_LOG_STDERR", "1"}},
                                (home / "app.log").string());
        const PeakSmaps smaps(app.pid(), "app-" + std::to_string(fps));
        const bool shown = waitUntil([&] {
            return !bench::commandOutput("DISPLAY='" + rig.display + "' xdotool search --onlyvisible --name '^Zentavo$' 2>/dev/null").empty();
        }, 60s);
        if (!shown) {
            failure = "the application's main window never appeared";
            return std::nullopt;
        }
        std::this_thread::sleep_for(5s);  // settle: icons, previews, first paints
        Barcode barcode(rig.display, fps);
        const double recorderBefore = bench::processCpu(app.pid());
        const double serverBefore = bench::processCpu(rig.server);
        press(rig.display, "ctrl+shift+2");
        const auto stretch = std::chrono::duration<double>(recordingSeconds() / (pauseCount() + 1));
        for (int pause = 0; pause < pauseCount(); ++pause) {
            std::this_thread::sleep_for(stretch);
            press(rig.display, "ctrl+shift+7");
            std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds()));
            press(rig.display, "ctrl+shift+7");
        }
        std::this_thread::sleep_for(stretch);
        press(rig.display, "ctrl+shift+2");
        // The finished file is moved into the output folder, which may be a copy from another
        // file system: complete once it is there and its size stands still for a second.
        std::uintmax_t lastSize = 0;
        auto stillSince = std::chrono::steady_clock::now();
        const bool complete = waitUntil([&] {
            for (const auto& entry : fs::directory_iterator(output)) {
                if (entry.path().extension() != ".mp4") continue;
                std::error_code error;
                const auto size = fs::file_size(entry.path(), error);
                const auto now = std::chrono::steady_clock::now();
                if (error || size != lastSize || side.file != entry.path()) {
                    side.file = entry.path();
                    lastSize = error ? 0 : size;
                    stillSince = now;
                    return false;
                }
                return now - stillSince >= 1s && fileDuration(entry.path()) > 0;
            }
            return false;
        }, 120s);
        side.recorderCpu = bench::processCpu(app.pid()) - recorderBefore;
        side.serverCpu = bench::processCpu(rig.server) - serverBefore;
        side.peakMb = peakMegabytes(app.pid());
        side.slotCounters = slotCounters(home / "app.log");
        side.clientSkipped = barcode.stopAndCountSkipped();
        if (!complete) {
            failure = "no recording appeared in " + output.string();
            return std::nullopt;
        }
    }
    // Named after this process: other benchmarks on the machine keep files of their own.
    const fs::path kept = fs::temp_directory_path() / ("zentavo-bench-app-" + std::to_string(::getpid()) + "-" + std::to_string(fps) + ".mp4");
    fs::copy_file(side.file, kept, fs::copy_options::overwrite_existing);
    side.file = kept;
    fs::remove_all(home);
    return side;
}

// `deepQueue`: each live input gets a deep queue of its own. With x11grab's default of 8 packets,
// the grab waits whenever the sound server's input holds the muxer up, and the screen it reads
// stands still for up to 2 s at a time; with 512, the queue grows by the hundred frames whenever
// the encoder falls behind. Without it, the plain command a user types.
Side recordWithFfmpeg(const bench::Rig& rig, int fps, bool deepQueue) {
    Barcode barcode(rig.display, fps);
    Side side;
    // Named after this process: other benchmarks on the machine keep files of their own.
    side.file = fs::temp_directory_path() /
                ("zentavo-bench-ffmpeg-" + std::string(deepQueue ? "deep-" : "") + std::to_string(::getpid()) + "-" + std::to_string(fps) + ".mp4");
    fs::remove(side.file);
    const std::string rate = std::to_string(fps);
    const std::string length = std::to_string(recordingSeconds());
    // The writer's choices for a 1920x1080 canvas: superfast, 8 or 12 Mbit/s, a key frame every
    // 2 s, AAC at 192 kbit/s.
    const std::string bitrate = fps == 60 ? "12M" : "8M";
    const std::string gop = std::to_string(2 * fps);
    std::vector<std::string> arguments{"ffmpeg", "-v", "error", "-y"};
    const auto queue = [&] {
        if (deepQueue) arguments.insert(arguments.end(), {"-thread_queue_size", "512"});
    };
    queue();
    arguments.insert(arguments.end(), {"-f", "x11grab", "-framerate", rate, "-video_size", "1920x1080", "-i", rig.display});
    queue();
    arguments.insert(arguments.end(), {"-f", "pulse", "-i", "@DEFAULT_MONITOR@", "-t", length, "-c:v", "libx264", "-preset", "superfast",
                                       "-b:v", bitrate, "-g", gop, "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-ar", "48000",
                                       side.file.string()});
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const double serverBefore = bench::processCpu(rig.server);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    {
        const PeakSmaps smaps(child, (deepQueue ? "ffmpeg_deep-" : "ffmpeg-") + rate);
        ::wait4(child, &status, 0, &usage);
    }
    const auto seconds = [](const timeval& value) { return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6; };
    side.recorderCpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    side.serverCpu = bench::processCpu(rig.server) - serverBefore;
    side.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    side.clientSkipped = barcode.stopAndCountSkipped();
    return side;
}

void BM_ApplicationAgainstX11grab(benchmark::State& state) {
    const auto rig = bench::rig();
    if (!rig) {
        state.SkipWithError("set ZENTAVO_RIG_STATE to a running Xvfb rig's state folder");
        return;
    }
    if (std::getenv("PULSE_SERVER") == nullptr) {
        state.SkipWithError("set PULSE_SERVER to the PulseAudio rig (unix:<dir>/native)");
        return;
    }
    const int fps = static_cast<int>(state.range(0));
    const char* reverse = std::getenv("ZENTAVO_BENCH_REVERSE");
    const bool reversed = reverse != nullptr && std::string(reverse) == "1";
    for (auto _ : state) {
        std::string failure;
        std::optional<Side> app;
        Side plain;
        Side deep;
        const auto recordApplication = [&] {
            app = recordWithApplication(*rig, fps, failure);
            return app.has_value();
        };
        const bool withDeep = runsDeepQueues();
        if (reversed) {
            if (withDeep) deep = recordWithFfmpeg(*rig, fps, true);
            plain = recordWithFfmpeg(*rig, fps, false);
        }
        if (!recordApplication()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        if (!reversed) {
            plain = recordWithFfmpeg(*rig, fps, false);
            if (withDeep) deep = recordWithFfmpeg(*rig, fps, true);
        }
        state.SetIterationTime(recordingSeconds());
        std::vector<std::pair<std::string, const Side*>> sides{{"app_", &*app}, {"ffmpeg_", &plain}};
        if (withDeep) sides.emplace_back("ffmpeg_deep_", &deep);
        for (const auto& [prefix, side] : sides) report(state, prefix, *side);
        const auto ratio = [&](const std::string& other, const std::string& name) {
            const double theirs = state.counters[other + name];
            return theirs > 0 ? static_cast<double>(state.counters["app_" + name]) / theirs : 0.0;
        };
        for (const auto& [suffix, other] : {std::pair<std::string, std::string>{"", "ffmpeg_"}, {"_deep", "ffmpeg_deep_"}}) {
            if (suffix == "_deep" && !withDeep) continue;
            state.counters["cpu_ratio" + suffix] = ratio(other, "cpu_per_s");
            state.counters["repaint_cpu_ratio" + suffix] = ratio(other, "cpu_ms_per_repaint");
            state.counters["server_ratio" + suffix] = ratio(other, "server_cpu_per_s");
            state.counters["mem_ratio" + suffix] = ratio(other, "peak_mb");
        }
        if (const char* keep = std::getenv("ZENTAVO_BENCH_KEEP")) {
            for (const auto& [prefix, side] : sides) {
                std::error_code ignored;
                fs::copy_file(side->file, fs::path(keep) / (prefix.substr(0, prefix.size() - 1) + "-" + std::to_string(fps) + ".mp4"),
                              fs::copy_options::overwrite_existing, ignored);
            }
        }
        for (const auto& [prefix, side] : sides) fs::remove(side->file);
    }
}

}  // namespace

BENCHMARK(BM_ApplicationAgainstX11grab)->Arg(30)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
