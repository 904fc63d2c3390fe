// Encoding cost of the MP4 writer against the ffmpeg command on the same raw frames with the
// same codec settings, and whether the writer keeps up in real time on two cores.
//
//   writer/...   CPU seconds of this process per recorded second (all encoder threads)
//   ffmpeg/...   the same for `ffmpeg -f rawvideo ... -c:v libx264|libx265 ...`
//   realtime/... frames fed at the real rate with the process held to two cores; frames the
//                writer could not take are counted as dropped, as the recorder would drop them
//
// ZENTAVO_BENCH_SECONDS sets the recorded length (20 s by default).
#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Media/Mp4Writer.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Handed to posix_spawnp so that ffmpeg runs with this process's environment.
extern char** environ;

using namespace zentavo::platform;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
// Distinct frames in the loop; the encoders only look a few frames back, so the loop reads as
// continuous motion.
constexpr int distinctFrames = 16;

// Text that is not a number reads as 0 through atoi and is raised to 1, so the divisions by this
// length stay valid. Unset gives 20.
int recordedSeconds() {
    const char* text = std::getenv("ZENTAVO_BENCH_SECONDS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 20;
}

// User and system time together, with the microsecond parts added as fractions of a second.
double cpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// RUSAGE_SELF sums all threads of the process, which is how the encoder's threads get counted, but
// no child process. ffmpegCost therefore takes its usage from wait4.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
}

// A screen-like picture: a gradient scrolling sideways, a bright window moving over it and a
// band of fine text-like detail, different in every frame.
const std::vector<PixelBuffer>& movingFrames() {
    // Made once, on the first call, and shared by the later benchmarks. The 16 frames hold 16 x
    // 1920 x 1080 x 4 bytes, about 133 MB of pixels.
    static const std::vector<PixelBuffer> frames = [] {
        std::vector<PixelBuffer> result;
        for (int index = 0; index < distinctFrames; ++index) {
            auto frame = PixelBuffer::allocate(width, height);
            // In the last frame (index 15) the box spans x 800 to 1279 and y 450 to 769, so it
            // stays inside the picture and above the text band, which starts at row 801.
            const int boxX = 200 + index * 40;
            const int boxY = 150 + index * 20;
            for (int y = 0; y < height; ++y) {
                auto* row = frame.mutableRow(y);
                for (int x = 0; x < width; ++x) {
                    auto* pixel = row + x * 4;
                    const bool inBox = x >= boxX && x < boxX + 480 && y >= boxY && y < boxY + 320;
                    const bool text = y > 800 && y < 900 && ((x * 7 + y * 3 + index * 11) % 13) < 4;
                    // The largest values still fit a byte: (1919 + 120) / 8 = 254 here, 215 + 15 =
                    // 230 and 2998 / 12 = 249 below. A larger picture or more frames could wrap
                    // around and put hard edges into the gradient.
                    pixel[0] = inBox ? 240 : static_cast<std::uint8_t>((x + index * 8) / 8);
                    pixel[1] = inBox ? 240 : static_cast<std::uint8_t>(y / 5 + index);
                    pixel[2] = inBox ? 240 : static_cast<std::uint8_t>((x + y) / 12);
                    pixel[3] = 255;
                    if (text) {
                        pixel[0] = pixel[1] = pixel[2] = 20;
                    }
                }
            }
            result.push_back(frame);
        }
        return result;
    }();
    return frames;
}

std::int64_t bitRateFor(int fps) { return fps == 60 ? 12'000'000 : 8'000'000; }  // the recorder's figure at 1080p

// Bit rate, key frame distance (two seconds, so 60 frames at 30 fps) and preset are repeated in
// ffmpegCost's arguments. Change both together, or the two costs no longer compare.
Mp4WriterConfiguration configurationFor(VideoCodec codec, int fps, const std::string& preset,
                                        const std::filesystem::path& path) {
    Mp4WriterConfiguration config;
    config.path = path;
    config.width = width;
    config.height = height;
    config.codec = codec;
    config.framesPerSecond = fps;
    config.videoBitRate = bitRateFor(fps);
    config.keyFrameInterval = 2 * fps;
    config.preset = preset;
    return config;
}

std::filesystem::path scratch(const std::string& name) { return std::filesystem::temp_directory_path() / name; }

// Feeds the frames as fast as the writer takes them and measures from before its construction
// until finish returns, so setup and the final drain are part of the cost.
void writerCost(benchmark::State& state, VideoCodec codec, int fps, std::string preset) {
    const auto& frames = movingFrames();
    const int total = recordedSeconds() * fps;
    for (auto _ : state) {
        const auto path = scratch("zentavo-bench-writer.mp4");
        const double cpuBefore = processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        Mp4Writer writer(configurationFor(codec, fps, preset, path));
        writer.start();
        for (int index = 0; index < total; ++index) {
            // A refused frame is offered again after a short sleep, so none is dropped and the
            // writer encodes the same number of frames as ffmpeg.
            while (!writer.appendVideo(frames[static_cast<std::size_t>(index % distinctFrames)], index)) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
        if (writer.finish() != Mp4WriterStatus::completed) {
            state.SkipWithError(writer.errorDescription().value_or("writer failed").c_str());
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        state.SetIterationTime(wall);
        // For example, 30 CPU seconds for a 20 second recording give 1.5: one and a half cores
        // kept busy at the real rate.
        state.counters["cpu_s_per_recorded_s"] = (processCpuSeconds() - cpuBefore) / recordedSeconds();
        state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
        std::filesystem::remove(path);
    }
}

// The frames as one raw BGRA file for ffmpeg to loop over; removed when the run ends.
struct RawFrameFile {
    std::filesystem::path path = scratch("zentavo-bench-frames.bgra");
    RawFrameFile() {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const auto& frame : movingFrames()) {
            // Written row by row through row(y), because ffmpeg expects exactly width x 4 bytes
            // per row with nothing in between.
            for (int y = 0; y < height; ++y) {
                out.write(reinterpret_cast<const char*>(frame.row(y)), static_cast<std::streamsize>(width) * 4);
            }
        }
    }
    ~RawFrameFile() {
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    // A copy would delete the file while the other object still names it.
    RawFrameFile(const RawFrameFile&) = delete;
    RawFrameFile& operator=(const RawFrameFile&) = delete;
};

// The file is written on the first call and lives until the program exits, so all ffmpeg runs
// share it.
const std::filesystem::path& rawFrames() {
    static const RawFrameFile file;
    return file.path;
}

void ffmpegCost(benchmark::State& state, VideoCodec codec, int fps, std::string preset) {
    // Fetched before the loop, so writing the raw file is not part of the measured time.
    const auto& input = rawFrames();
    const int total = recordedSeconds() * fps;
    const auto output = scratch("zentavo-bench-ffmpeg.mp4");
    const bool hevc = codec == VideoCodec::hevc;
    // The input loops without end (-stream_loop -1) and only -frames:v stops the run, at the same
    // frame count the writer gets.
    std::vector<std::string> arguments{"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                       std::to_string(width) + "x" + std::to_string(height), "-r", std::to_string(fps),
                                       "-stream_loop", "-1", "-i", input.string(), "-frames:v", std::to_string(total),
                                       "-c:v", hevc ? "libx265" : "libx264", "-preset", preset, "-b:v",
                                       std::to_string(bitRateFor(fps)), "-bf", "0", "-g", std::to_string(2 * fps),
                                       "-pix_fmt", "yuv420p", "-movflags",
                                       "frag_keyframe+empty_moov+delay_moov+default_base_moof"};
    // x265 has a log level of its own, set here beside ffmpeg's -v error.
    if (hevc) {
        arguments.insert(arguments.end(), {"-x265-params", "log-level=error", "-tag:v", "hvc1"});
    } else {
        arguments.insert(arguments.end(), {"-profile:v", "high"});
    }
    arguments.push_back(output.string());
    // These pointers lead into the strings of arguments, so that vector must not change from here
    // on. The closing null marks the end of the list for the spawned program.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    for (auto _ : state) {
        const auto wallBefore = std::chrono::steady_clock::now();
        pid_t child = 0;
        // posix_spawnp looks ffmpeg up in PATH and returns an error number, 0 meaning that the
        // child was started.
        if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot run ffmpeg");
            return;
        }
        int status = 0;
        rusage usage{};
        // Gives the usage of this child alone; the total for all children would also hold the
        // earlier runs.
        wait4(child, &status, 0, &usage);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count());
        // The exit code means something only after a normal exit, so that is tested first; a child
        // ended by a signal counts as failed too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ffmpeg failed");
        }
        state.counters["cpu_s_per_recorded_s"] = cpuSeconds(usage) / recordedSeconds();
        state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(output)) / 1e6;
        std::filesystem::remove(output);
    }
}

// Holds this thread, and every thread it starts from now on, to the first two CPUs.
class TwoCores {
public:
    // Picks from the CPUs the process may already use: if those are 4 to 7, it takes 4 and 5. With
    // a single one allowed, it makes do with that one.
    TwoCores() {
        sched_getaffinity(0, sizeof previous_, &previous_);
        cpu_set_t two;
        CPU_ZERO(&two);
        int chosen = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu) {
            if (CPU_ISSET(cpu, &previous_)) {
                CPU_SET(cpu, &two);
                ++chosen;
            }
        }
        sched_setaffinity(0, sizeof two, &two);
    }
    // Restores the mask of the calling thread only, so the object must be destroyed on the thread
    // that made it.
    ~TwoCores() { sched_setaffinity(0, sizeof previous_, &previous_); }
    TwoCores(const TwoCores&) = delete;
    TwoCores& operator=(const TwoCores&) = delete;

private:
    cpu_set_t previous_{};
};

// Offers each frame once, at its due time, and counts the refusals instead of waiting as
// writerCost does.
void realtime(benchmark::State& state, VideoCodec codec, int fps, std::string preset) {
    const auto& frames = movingFrames();
    const int total = recordedSeconds() * fps;
    for (auto _ : state) {
        // Must stand before the writer, whose threads inherit the mask when they are started.
        // Being declared first, it is also destroyed after the writer.
        const TwoCores twoCores;
        const auto path = scratch("zentavo-bench-realtime.mp4");
        const double cpuBefore = processCpuSeconds();
        Mp4Writer writer(configurationFor(codec, fps, preset, path));
        writer.start();
        int dropped = 0;
        std::int64_t written = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int index = 0; index < total; ++index) {
            // Due times count from the start, not from the frame before, so one late frame does
            // not delay the rest: at 60 fps frame 1 is due at 16,666 µs and frame 60 at 1,000,000.
            // The LL matters in long runs, as the product outgrows a 32-bit int from frame 2148,
            // about 36 seconds in.
            std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * index / fps));
            if (!writer.isReadyForVideo() ||
                !writer.appendVideo(frames[static_cast<std::size_t>(index % distinctFrames)], index)) {
                // The index moves on regardless, so later frames keep their own times and the drop
                // leaves a gap.
                ++dropped;
            } else {
                ++written;
            }
        }
        // The time finish takes from here shows how much work was still queued after the last
        // frame.
        const auto fed = std::chrono::steady_clock::now();
        writer.finish();
        const double drainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fed).count();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["dropped_frames"] = dropped;
        state.counters["written_frames"] = static_cast<double>(written);
        state.counters["cpu_s_per_recorded_s"] = (processCpuSeconds() - cpuBefore) / recordedSeconds();
        state.counters["finish_s"] = drainSeconds;
        std::filesystem::remove(path);
    }
}

void registerAll() {
    struct Codec {
        VideoCodec codec;
        const char* name;
    };
    for (const auto& codec : {Codec{VideoCodec::h264, "h264"}, Codec{VideoCodec::hevc, "hevc"}}) {
        const auto preset = Mp4Writer::defaultPreset(codec.codec);
        for (const int fps : {30, 60}) {
            const auto suffix = std::string(codec.name) + "/" + preset + "/" + std::to_string(fps) + "fps";
            // One iteration already encodes a whole recording. Manual time makes the library
            // report the span each function measured itself, which for ffmpeg includes the work of
            // the child process.
            benchmark::RegisterBenchmark(("writer/" + suffix).c_str(), writerCost, codec.codec, fps, preset)
                ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
            benchmark::RegisterBenchmark(("ffmpeg/" + suffix).c_str(), ffmpegCost, codec.codec, fps, preset)
                ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
        }
    }
    // The presets weighed for the default, held to two cores at 1080p60.
    for (const auto& [codec, name, preset] : std::vector<std::tuple<VideoCodec, std::string, std::string>>{
             {VideoCodec::h264, "h264", "faster"}, {VideoCodec::h264, "h264", "veryfast"},
             {VideoCodec::h264, "h264", "superfast"}, {VideoCodec::hevc, "hevc", "superfast"},
             {VideoCodec::hevc, "hevc", "ultrafast"}}) {
        benchmark::RegisterBenchmark(("realtime_2cores/" + name + "/" + preset + "/60fps").c_str(), realtime, codec,
                                     60, preset)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    }
}

// Initialising this constant runs registerAll before main, so the benchmarks exist by the time the
// library selects which to run. The frames are not built here but when a benchmark first asks for
// them.
const bool registered = (registerAll(), true);

}  // namespace
