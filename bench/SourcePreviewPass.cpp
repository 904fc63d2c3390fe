// The cost of one source preview pass: both displays of the xorg_dummy rig (1920x1080 and
// 1280x1024) and 20 windows of 10 applications, shot one at a time through the X11 compositor
// and scaled into 480x270, as the settings panel refreshes them every 1.75 s.
//
//   windows:      2 display thumbnails + 20 window thumbnails (the selected-window mode)
//   applications: 2 display thumbnails + 10 application thumbnails (the application modes)
//
// Needs a running rig (its state folder holds `display` and `server.pid`) and the test tools:
//   tests/rigs/x11-rig.sh start xorg_dummy /tmp/rig <build>/tests/tools
//   ZENTAVO_RIG_STATE=/tmp/rig ZENTAVO_BINARY_DIR=<build> <build>/bench/bench_SourcePreviewPass
//
// Counters per pass: wall_ms; client_cpu_ms and server_cpu_ms (the X server composes, so its CPU
// counts too); core_share_at_interval is (client + server) CPU divided by the 1.75 s interval,
// the share of one core the previews take while the panel is visible; images is how many
// thumbnails the pass produced.
#include "Support/BenchProcess.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Task.h"
#include "Adapters/Capture/LinuxScreenshotManager.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Monitor.h"
#include "Platform/X11/X11Session.h"
#include "ZentavoCore/Previews/ScreenCaptureSourcePreviewProvider.h"
#include "Adapters/X11/SystemSourcePreviewCapturePlatform.h"
#include "Adapters/X11/SystemDisplayProvider.h"
#include "rigs/X11Rig.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace zentavo;

namespace {

using bench::processCpu;
using bench::Rig;
using bench::rig;
using bench::selfCpu;

struct Scene {
    std::vector<std::unique_ptr<test::TestWindowProcess>> clients;
    std::vector<core::PersistedApplicationSelection> applications;
    std::set<std::string> windowIDs;
    std::vector<core::PersistedDisplaySelection> displays;
    std::shared_ptr<core::SourcePreviewCapturePlatform> platform;
};

// Ten applications with two windows each, spread over both displays.
Scene makeScene(const std::string& display) {
    Scene scene;
    for (int i = 0; i < 10; ++i) {
        const std::string bundle = "com.example.bench" + std::to_string(i);
        const std::string colour = std::to_string(10 + i * 8) + "60a0";
        const int x = (i * 310) % 2900;
        const int y = 40 + (i % 4) * 180;
        auto client = std::make_unique<test::TestWindowProcess>(
            display, std::vector<std::string>{"--color", colour, "--geometry", "700x450+" + std::to_string(x) + "+" + std::to_string(y),
                                              "--title", "Document " + std::to_string(i) + "a", "--gtk-app-id", bundle});
        client->command("open --color " + colour + " --geometry 500x350+" + std::to_string(x + 120) + "+" + std::to_string(y + 120) +
                        " --title Document" + std::to_string(i) + "b --gtk-app-id " + bundle);
        const core::PersistedApplicationSelection application(core::ApplicationIdentity(bundle, "Bench " + std::to_string(i)),
                                                              "Bench", client->pid(), true, true, 2);
        for (const auto window : client->windows()) {
            scene.windowIDs.insert(application.id() + "|pid:" + std::to_string(client->pid()) + "|window:" + std::to_string(window));
        }
        scene.applications.push_back(application);
        scene.clients.push_back(std::move(client));
    }
    auto session = std::make_shared<platform::X11Session>(display);
    const auto connection = platform::X11Connection::open(display);
    for (const auto& monitor : platform::readMonitors(*connection)) {
        core::PersistedDisplaySelection selection;
        selection.persistentIdentifier = platform::SystemDisplayProvider(session).systemPersistentIdentifier(monitor.id);
        selection.lastKnownDisplayID = monitor.id;
        selection.lastKnownPixelWidth = monitor.bounds.width;
        selection.lastKnownPixelHeight = monitor.bounds.height;
        selection.isConnected = true;
        scene.displays.push_back(selection);
    }
    auto screenshots = std::make_shared<platform::LinuxScreenshotManager>(platform::LinuxCaptureEnvironment{display, std::nullopt});
    scene.platform = std::make_shared<platform::SystemSourcePreviewCapturePlatform>(session, screenshots);
    // Let the window manager map and place everything.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return scene;
}

void runPasses(benchmark::State& state, bool windowMode) {
    const auto found = rig();
    if (!found) {
        state.SkipWithError("set ZENTAVO_RIG_STATE to a running xorg_dummy rig");
        return;
    }
    Scene scene = makeScene(found->display);
    const core::SourcePreviewRequest request(scene.displays, scene.applications,
                                             windowMode ? std::set<std::string>{} : std::optional<std::set<std::string>>(),
                                             windowMode ? scene.windowIDs : std::set<std::string>{}, 480, 270);
    auto provider = std::make_shared<core::ScreenCaptureSourcePreviewProvider>(scene.platform,
                                                                               core::ApplicationProcessIdentity{std::string("com.zentavo.recorder"), ::getpid()});
    DrivenLoop loop;
    const auto pass = [&] {
        auto task = Task<core::SourcePreviewBatch>::spawn(provider->capture(request), loop.executor());
        return loop.runToCompletion(task.value());
    };
    (void)pass();  // the composer and the connection are made on the first pass

    double clientCpu = 0;
    double serverCpu = 0;
    double wall = 0;
    std::size_t images = 0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        const double client0 = selfCpu();
        const double server0 = processCpu(found->server);
        const auto start = std::chrono::steady_clock::now();
        const auto batch = pass();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        clientCpu += selfCpu() - client0;
        serverCpu += processCpu(found->server) - server0;
        images = batch.displayImages.size() + batch.applicationImages.size() + batch.windowImages.size();
        ++passes;
    }
    const double n = static_cast<double>(passes);
    state.counters["wall_ms"] = wall / n * 1e3;
    state.counters["client_cpu_ms"] = clientCpu / n * 1e3;
    state.counters["server_cpu_ms"] = serverCpu / n * 1e3;
    state.counters["core_share_at_interval"] = (clientCpu + serverCpu) / n / 1.75;
    state.counters["images"] = static_cast<double>(images);
}

void BM_PreviewPassWindows(benchmark::State& state) { runPasses(state, true); }
void BM_PreviewPassApplications(benchmark::State& state) { runPasses(state, false); }

}  // namespace

BENCHMARK(BM_PreviewPassWindows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
BENCHMARK(BM_PreviewPassApplications)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
