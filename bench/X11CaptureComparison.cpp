// Screen capture cost side by side: our composed capture stream against `ffmpeg -f x11grab`
// reading the same display into raw frames, at 30 and 60 frames a second, with five windows on
// the screen, one of them protected (left out of our frames), still or with a sixth window
// repainted 60 times a second. Composition happens inside the X server, so the server's CPU time counts for both.
//
// Needs a running X rig (its state folder holds `display` and `server.pid`) and the test tools:
//   tests/rigs/x11-rig.sh start xvfb /tmp/rig <build>/tests/tools
//   ZENTAVO_RIG_STATE=/tmp/rig ZENTAVO_BINARY_DIR=<build> <build>/bench/bench_X11CaptureComparison
// ZENTAVO_BENCH_SECONDS sets the length of each run (20 by default).
//
// Counters: cpu_per_s is CPU seconds (client + X server) per captured second; client_cpu_per_s
// and server_cpu_per_s split it; frames is how many frames were delivered, missed how many of
// the run's frame times had no frame (for our stream this includes the time start and stop
// take; missed_by_pacing counts only frame times skipped while running).
#include "Support/BenchProcess.h"
#include "Adapters/Capture/LinuxCaptureStream.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Monitor.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "rigs/X11Rig.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zentavo;

namespace {

using bench::processCpu;
using bench::Rig;
using bench::rig;
using bench::selfCpu;

double seconds() {
    const char* text = std::getenv("ZENTAVO_BENCH_SECONDS");
    return text != nullptr ? std::atof(text) : 20.0;
}

// Five overlapping windows, the protected one in the middle of the stack.
struct Desktop {
    std::vector<std::unique_ptr<test::TestWindowProcess>> windows;
    pid_t protectedProcess = 0;

    explicit Desktop(const std::string& display) {
        const char* colours[] = {"cc3333", "33cc33", "3333cc", "cccc33", "33cccc"};
        for (int i = 0; i < 5; ++i) {
            const std::string geometry = std::to_string(900) + "x" + std::to_string(600) + "+" + std::to_string(100 + i * 200) + "+" +
                                         std::to_string(60 + i * 90);
            windows.push_back(std::make_unique<test::TestWindowProcess>(
                display, std::vector<std::string>{"--color", colours[i], "--geometry", geometry}));
        }
        protectedProcess = windows[2]->pid();
    }
};

// Repaints one large window 60 times a second, so that frames cannot simply be repeated: the
// cost of composing changing content, like a video playing in a window.
class Animator {
public:
    explicit Animator(const std::string& display) : connection_(platform::X11Connection::open(display)) {
        xcb_connection_t* c = connection_->raw();
        window_ = xcb_generate_id(c);
        const std::uint32_t pixel = 0x808080;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, connection_->root(), 500, 250, 1000, 700, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &pixel);
        xcb_map_window(c, window_);
        xcb_flush(c);
        thread_ = std::thread([this] {
            xcb_connection_t* connection = connection_->raw();
            for (std::uint32_t frame = 0; !stop_.load(); ++frame) {
                const std::uint32_t colour = (frame * 0x050301U) & 0xffffffU;
                xcb_change_window_attributes(connection, window_, XCB_CW_BACK_PIXEL, &colour);
                xcb_clear_area(connection, 0, window_, 0, 0, 0, 0);
                xcb_flush(connection);
                std::this_thread::sleep_for(std::chrono::microseconds(16667));
            }
        });
    }
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;
    ~Animator() {
        stop_ = true;
        thread_.join();
    }

private:
    std::shared_ptr<platform::X11Connection> connection_;
    xcb_window_t window_ = XCB_NONE;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class DiscardingOutput final : public platform::CaptureStreamOutput {
public:
    void receiveSample(const platform::CaptureSampleBufferRef&, platform::CaptureOutputType) override {}
    void didStopWithError(const std::string&) override {}
};

void report(benchmark::State& state, double duration, double client, double server, double frames, double expected) {
    state.SetIterationTime(duration);
    state.counters["cpu_per_s"] = (client + server) / duration;
    state.counters["client_cpu_per_s"] = client / duration;
    state.counters["server_cpu_per_s"] = server / duration;
    state.counters["frames"] = frames;
    state.counters["missed"] = std::max(0.0, expected - frames);
}

void BM_ComposedCapture(benchmark::State& state) {
    const auto target = rig();
    if (!target) {
        state.SkipWithError("set ZENTAVO_RIG_STATE to a running rig's state folder");
        return;
    }
    const int fps = static_cast<int>(state.range(0));
    const Desktop desktop(target->display);
    const std::unique_ptr<Animator> animator = state.range(1) != 0 ? std::make_unique<Animator>(target->display) : nullptr;
    const auto connection = platform::X11Connection::open(target->display);
    const auto monitor = platform::readMonitors(*connection).at(0);
    for (auto _ : state) {
        platform::CaptureStreamConfiguration configuration;
        configuration.width = monitor.bounds.width;
        configuration.height = monitor.bounds.height;
        configuration.minimumFrameInterval = RationalTime::make(1, fps);
        configuration.queueDepth = 5;
        auto output = std::make_shared<DiscardingOutput>();
        platform::LinuxCaptureStream stream(platform::DisplayExcludingApplications{monitor.id, {desktop.protectedProcess}, {}},
                                            configuration, output, {target->display, std::nullopt});
        stream.addStreamOutput(output, platform::CaptureOutputType::screen, std::make_shared<SerialQueue>("com.zentavo.capture.video"));
        DrivenLoop loop;
        const double clientBefore = selfCpu();
        const double serverBefore = processCpu(target->server);
        const auto begin = std::chrono::steady_clock::now();
        loop.runToCompletion(stream.startCapture());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds()));
        loop.runToCompletion(stream.stopCapture());
        const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const auto statistics = stream.statistics();
        report(state, duration, selfCpu() - clientBefore, processCpu(target->server) - serverBefore,
               static_cast<double>(statistics.framesDelivered), duration * fps);
        // The stream's own account: frame times skipped because a frame took too long.
        state.counters["missed_by_pacing"] = static_cast<double>(statistics.framesMissed + statistics.framesDropped);
        state.counters["repeated"] = static_cast<double>(statistics.framesRepeated);
    }
}

void BM_FfmpegX11grab(benchmark::State& state) {
    const auto target = rig();
    if (!target) {
        state.SkipWithError("set ZENTAVO_RIG_STATE to a running rig's state folder");
        return;
    }
    const int fps = static_cast<int>(state.range(0));
    const Desktop desktop(target->display);
    const std::unique_ptr<Animator> animator = state.range(1) != 0 ? std::make_unique<Animator>(target->display) : nullptr;
    const auto connection = platform::X11Connection::open(target->display);
    const auto monitor = platform::readMonitors(*connection).at(0);
    const std::string progress = "/tmp/zentavo-x11grab-progress-" + std::to_string(::getpid());
    for (auto _ : state) {
        const double serverBefore = processCpu(target->server);
        const auto begin = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            const std::string size = std::to_string(monitor.bounds.width) + "x" + std::to_string(monitor.bounds.height);
            const std::string input = target->display + "+" + std::to_string(monitor.bounds.x) + "," + std::to_string(monitor.bounds.y);
            const std::string rate = std::to_string(fps);
            const std::string length = std::to_string(seconds());
            ::execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostats", "-f", "x11grab", "-draw_mouse", "0",
                     "-framerate", rate.c_str(), "-video_size", size.c_str(), "-i", input.c_str(), "-t", length.c_str(), "-fps_mode",
                     "passthrough", "-f", "null", "-progress", progress.c_str(), "-", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double client = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        double frames = 0;
        std::ifstream file(progress);
        for (std::string line; std::getline(file, line);) {
            if (line.rfind("frame=", 0) == 0) frames = std::atof(line.c_str() + 6);
        }
        std::remove(progress.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ffmpeg failed");
        report(state, duration, client, processCpu(target->server) - serverBefore, frames, seconds() * fps);
    }
}

}  // namespace

// Arguments: frames a second; 1 when a window's content changes all the time, 0 for a still
// desktop (where our stream repeats unchanged frames without composing them).
BENCHMARK(BM_ComposedCapture)->ArgsProduct({{30, 60}, {0, 1}})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FfmpegX11grab)->ArgsProduct({{30, 60}, {0, 1}})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
