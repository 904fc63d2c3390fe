// The X11 readings the recorder makes while it runs: one poll of the display monitor (displays and
// pointer, every 0.05 s while following the mouse) and one application discovery pass.
//
// Needs an X server with a window manager, e.g. a rig:
//   tests/rigs/x11-rig.sh start xorg_dummy /tmp/rig <build>/tests/tools
//   DISPLAY=$(cat /tmp/rig/display) ZENTAVO_BINARY_DIR=<build> <build>/bench/bench_X11Discovery
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ContentReader.h"
#include "Platform/X11/X11Session.h"
#include "ZentavoCore/Discovery/ScreenCaptureApplicationDiscovery.h"
#include "Adapters/X11/SystemApplicationDiscoverySource.h"
#include "Adapters/X11/SystemCursorPositionProvider.h"
#include "Adapters/X11/SystemDisplayProvider.h"
#include "rigs/X11Rig.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace zentavo;

namespace {

// A std::string cannot be built from a null pointer, so an unset variable becomes an empty name.
std::string benchDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr ? display : "";
}

// Both providers share one session, opened and checked before the loop, so the time covers the
// readings and not the connecting.
void BM_DisplayAndPointerPoll(benchmark::State& state) {
    auto session = std::make_shared<platform::X11Session>(benchDisplay());
    if (!session->connection()) {
        state.SkipWithError("no X server on $DISPLAY");
        return;
    }
    platform::SystemDisplayProvider displays(session);
    platform::SystemCursorPositionProvider cursor(session);
    for (auto _ : state) {
        // One iteration holds both readings, so the reported time is for a whole poll, not for
        // either half.
        auto list = displays.displays();
        auto point = cursor.positionWithBottomLeftOrigin();
        benchmark::DoNotOptimize(list);
        benchmark::DoNotOptimize(point);
    }
}
// The function runs anew for each of the ten repetitions, and only the aggregates, such as mean
// and median, are printed.
BENCHMARK(BM_DisplayAndPointerPoll)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

// Ten client processes with five top-level windows each.
class FiftyWindows {
public:
    // Each process gets its first window from its launch options and the other four through
    // commands, which makes 10 x 5 = 50. All five windows of a process carry the same class, so
    // they differ by process and not by window.
    explicit FiftyWindows(const std::string& display) {
        for (int process = 0; process < 10; ++process) {
            const std::string windowClass = "bench" + std::to_string(process) + ",Bench" + std::to_string(process);
            auto client = std::make_unique<test::TestWindowProcess>(
                display, std::vector<std::string>{"--class", windowClass, "--geometry", "300x200+" + std::to_string(process * 40) + "+40"});
            for (int window = 1; window < 5; ++window) {
                // Offsets keep the windows from lying exactly on one another: process 3 has its
                // first window at 120,40 and the others at 130, 140, 150 and 160, all at height
                // 300.
                client->command("open --class " + windowClass + " --geometry 200x150+" + std::to_string(process * 40 + window * 10) + "+300");
            }
            clients_.push_back(std::move(client));
        }
    }

private:
    std::vector<std::unique_ptr<test::TestWindowProcess>> clients_;
};

void BM_PlatformContentRead50Windows(benchmark::State& state) {
    const std::string display = benchDisplay();
    auto session = std::make_shared<platform::X11Session>(display);
    if (!session->connection()) {
        state.SkipWithError("no X server on $DISPLAY");
        return;
    }
    // Created after the connection check, so no client is started when there is no server, and
    // kept as a local so that the windows outlast the timed loop.
    FiftyWindows windows(display);
    const platform::X11ContentReader reader(session->connection(), platform::DesktopEntryIndex::shared());
    for (auto _ : state) {
        auto content = reader.read(true);
        benchmark::DoNotOptimize(content);
    }
    // Taken from the reader rather than written as 50, so the output shows how many windows it
    // really saw. It is read after the loop and adds nothing to the time.
    state.counters["windows"] = static_cast<double>(reader.windows().size());
}
BENCHMARK(BM_PlatformContentRead50Windows)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_DiscoveryPass50Windows(benchmark::State& state) {
    const std::string display = benchDisplay();
    auto session = std::make_shared<platform::X11Session>(display);
    if (!session->connection()) {
        state.SkipWithError("no X server on $DISPLAY");
        return;
    }
    FiftyWindows windows(display);
    DrivenLoop loop;
    // Installed before the discovery is built, with the executor of the same loop that runs each
    // pass to completion below. Work sent to the main actor therefore has a running loop to
    // execute it.
    MainActor::install(loop.executor());
    auto source = std::make_shared<platform::SystemApplicationDiscoverySource>(
        session, platform::DesktopEntryIndex::shared());
    core::ScreenCaptureApplicationDiscovery discovery(source, core::ApplicationProcessIdentity::currentProcess(std::nullopt));
    // Declared outside the loop because the counter needs the last pass's result after the timing
    // ends.
    std::size_t found = 0;
    for (auto _ : state) {
        const auto applications = loop.runToCompletion(discovery.discoverApplications(true));
        found = applications.size();
        benchmark::DoNotOptimize(found);
    }
    // The executor comes from the local loop, so it is uninstalled before that loop is destroyed
    // on return. The next repetition then installs its own.
    MainActor::uninstall();
    state.counters["applications"] = static_cast<double>(found);
}
BENCHMARK(BM_DiscoveryPass50Windows)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
