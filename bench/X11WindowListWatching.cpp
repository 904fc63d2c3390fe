// What following the window list costs while the desktop restacks: 50 windows of 10 processes,
// one raised every 100 ms for 10 s, with the application's window-list watchers alive (two
// focus trackers, the model's and the coordinator's, and the protected-sample guard's
// launch/termination feed). Counters: this process's CPU and the X server's, in % of a core;
// the run with no watchers is what raising the windows costs by itself.
//
// Needs the rig (an X server with its window manager):
//   tests/rigs/x11-rig.sh start xvfb /tmp/rig <build>/tests/tools
//   ZENTAVO_RIG_STATE=/tmp/rig ZENTAVO_BINARY_DIR=<build> <build>/bench/bench_X11WindowListWatching
#include "Adapters/X11/SystemWorkspaceApplicationLifecycle.h"
#include "Adapters/X11/WorkspaceApplicationFocusTracker.h"
#include "Support/BenchProcess.h"
#include "rigs/X11Rig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace zentavo;

namespace {

constexpr int kProcesses = 10;
constexpr int kWindowsPerProcess = 5;
constexpr auto kRestackPeriod = std::chrono::milliseconds(100);
constexpr auto kRun = std::chrono::seconds(10);

void BM_WindowListWatchersWhileRestacking(benchmark::State& state) {
    const auto rig = bench::rig();
    if (!rig) {
        state.SkipWithError("set ZENTAVO_RIG_STATE to a running rig's state folder");
        return;
    }
    std::vector<std::unique_ptr<test::TestWindowProcess>> clients;
    for (int process = 0; process < kProcesses; ++process) {
        const std::string windowClass = "bench" + std::to_string(process) + ",Bench" + std::to_string(process);
        auto client = std::make_unique<test::TestWindowProcess>(
            rig->display, std::vector<std::string>{"--class", windowClass, "--geometry", "300x200+" + std::to_string(process * 40) + "+40"});
        for (int window = 1; window < kWindowsPerProcess; ++window) {
            client->command("open --class " + windowClass + " --geometry 200x150+" + std::to_string(process * 40 + window * 10) + "+300");
        }
        clients.push_back(std::move(client));
    }

    const bool watching = state.range(0) != 0;
    std::vector<std::unique_ptr<platform::WorkspaceApplicationFocusTracker>> trackers;
    std::unique_ptr<platform::SystemWorkspaceApplicationLifecycle> lifecycle;
    if (watching) {
        trackers.push_back(std::make_unique<platform::WorkspaceApplicationFocusTracker>(rig->display));
        trackers.push_back(std::make_unique<platform::WorkspaceApplicationFocusTracker>(rig->display));
        lifecycle = std::make_unique<platform::SystemWorkspaceApplicationLifecycle>(rig->display);
    }
    // Let the watchers' first reads settle before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    double selfCpu = 0;
    double serverCpu = 0;
    int restacks = 0;
    for (auto _ : state) {
        const double selfBefore = bench::selfCpu();
        const double serverBefore = bench::processCpu(rig->server);
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        while (std::chrono::steady_clock::now() - start < kRun) {
            // The bottom-most window of each process in turn comes to the top.
            auto& client = *clients[static_cast<std::size_t>(restacks % kProcesses)];
            client.command("raise " + std::to_string((restacks / kProcesses) % kWindowsPerProcess));
            ++restacks;
            next += kRestackPeriod;
            std::this_thread::sleep_until(next);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        selfCpu = 100.0 * (bench::selfCpu() - selfBefore) / seconds;
        serverCpu = 100.0 * (bench::processCpu(rig->server) - serverBefore) / seconds;
    }
    state.counters["process_cpu_pct"] = selfCpu;
    state.counters["server_cpu_pct"] = serverCpu;
    state.counters["restacks"] = restacks;
}
BENCHMARK(BM_WindowListWatchersWhileRestacking)
    ->ArgName("watching")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
