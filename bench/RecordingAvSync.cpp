// Audio against picture over a long Record session through the recording coordinator: a
// full-screen window flashes white once a second while a 1 kHz beep plays into the default sink
// at the same instant, and the recording takes system audio from that sink's monitor, as the
// default settings do. The analyzer pairs each flash with its beep in the written file.
//
// Needs a running Xvfb rig, the PulseAudio rig and the framecheck tools:
//   tests/rigs/x11-rig.sh start xvfb /tmp/rig <build>/tests/tools
//   tests/rigs/pulseaudio-rig.sh start /tmp/pulse-rig
//   cc -O2 -DHAVE_PULSE -o /tmp/fc/barcode-client barcode-client.c $(pkg-config --cflags --libs xcb libpulse-simple) -pthread -lm
//   PULSE_SERVER=unix:/tmp/pulse-rig/native ZENTAVO_RIG_STATE=/tmp/rig ZENTAVO_BARCODE_CLIENT=/tmp/fc/barcode-client
//   ZENTAVO_FRAMECHECK_ANALYZER=/work/shared/tools/framecheck/analyze.py <build>/bench/bench_RecordingAvSync
// ZENTAVO_BENCH_SECONDS sets the recording's length (600 by default: ten minutes);
// ZENTAVO_BENCH_KEEP names a path the recording is copied to for a closer look.
//
// Counters (milliseconds, positive = audio late): offset_mean, offset_sd, offset_min,
// offset_max; drift_ms_per_min is the Theil-Sen slope of the offset over the recording;
// pairs is how many flashes found their beep. EBU R37 allows audio 40 ms early to 60 ms late.
#include "Support/BenchChild.h"
#include "Support/BenchProcess.h"
#include "ZentavoCore/CoordinatorOnRig/RigSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

using namespace zentavo;
using namespace zentavo::core;

namespace {

double seconds() {
    const char* text = std::getenv("ZENTAVO_BENCH_SECONDS");
    return text != nullptr ? std::atof(text) : 600.0;
}

// A number of the analyzer's JSON line; NaN when absent or null.
double field(const std::string& json, const std::string& name) {
    const std::regex pattern("\"" + name + "\": ?(-?[0-9.]+)");
    std::smatch match;
    return std::regex_search(json, match, pattern) ? std::atof(match[1].str().c_str()) : std::nan("");
}

void BM_RecordingAvSync(benchmark::State& state) {
    const auto target = bench::rig();
    const char* client = std::getenv("ZENTAVO_BARCODE_CLIENT");
    const char* analyzer = std::getenv("ZENTAVO_FRAMECHECK_ANALYZER");
    if (!target || client == nullptr || analyzer == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
        state.SkipWithError("set ZENTAVO_RIG_STATE, PULSE_SERVER, ZENTAVO_BARCODE_CLIENT and ZENTAVO_FRAMECHECK_ANALYZER");
        return;
    }
    constexpr int rate = 30;
    const bench::ChildProcess flashes({client, "--display", target->display, "--rate", std::to_string(rate), "--duration", "0",
                                       "--flash-every", "1", "--flash-frames", "2", "--beep-ms", "50", "--quiet"});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (auto _ : state) {
        core::testing::RigSession session(target->display);
        RecordingSettings settings = session.settings();
        settings.frameRate = RecordingSettings::FrameRate::fps30;
        settings.resolution = RecordingSettings::Resolution::hd1080;
        settings.capturesSystemAudio = true;
        settings.capturesMicrophone = false;
        const auto begin = std::chrono::steady_clock::now();
        core::testing::await(session.coordinator->start(settings));
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds()));
        core::testing::await(session.coordinator->stop());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        const auto file = session.completedFile();
        if (!file) {
            state.SkipWithError(("the session did not complete: " +
                                 core::testing::await(session.coordinator->currentState()).message.value_or("")).c_str());
            return;
        }
        if (const char* keep = std::getenv("ZENTAVO_BENCH_KEEP")) {
            std::filesystem::copy_file(*file, keep, std::filesystem::copy_options::overwrite_existing);
        }
        const std::string json = bench::commandOutput(std::string("python3 '") + analyzer + "' '" + file->string() + "' --flash --rate " +
                                                      std::to_string(rate) + " 2>/dev/null | tail -1");
        state.counters["offset_mean"] = field(json, "av_offset_mean_ms");
        state.counters["offset_sd"] = field(json, "av_offset_sd_ms");
        state.counters["offset_min"] = field(json, "av_offset_min_ms");
        state.counters["offset_max"] = field(json, "av_offset_max_ms");
        state.counters["drift_ms_per_min"] = field(json, "av_drift_ms_per_min");
        state.counters["pairs"] = field(json, "matched");
    }
}

}  // namespace

BENCHMARK(BM_RecordingAvSync)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
