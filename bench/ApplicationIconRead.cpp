// What an application refresh's icon reads cost: once with a fresh reader (every theme's
// index.theme read and its folders looked at, as after a launch of the recorder) and once with a
// reader that has read the themes already (every later refresh that finds a new application).
// Both read every installed application's icon. Either way this runs on a blocking-work thread
// in the application; the figures say what the GUI thread no longer waits for.
#include "Platform/X11/DesktopEntryIndex.h"
#include "ZentavoApp/Shell/ApplicationIconReader.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "bench_ApplicationIconRead";
    static char* argv[] = {name, nullptr};
    if (std::getenv("DISPLAY") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(argc, argv);
    return app;
}

std::vector<std::string> installedEntries() {
    std::vector<std::string> ids;
    for (const auto& folder : zentavo::platform::DesktopEntryIndex::standardFolders()) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().extension() == ".desktop") ids.push_back(entry.path().stem().string());
        }
    }
    return ids;
}

void readAll(zentavo::app::ApplicationIconReader& reader, const std::vector<std::string>& ids, benchmark::State& state) {
    int found = 0;
    for (const auto& id : ids) found += reader.read(id).has_value() ? 1 : 0;
    state.counters["icons"] = found;
    state.counters["entries"] = static_cast<double>(ids.size());
}

void BM_IconsWithAFreshReader(benchmark::State& state) {
    application();
    const auto ids = installedEntries();
    for (auto _ : state) {
        auto reader = zentavo::app::ApplicationIconReader::forThisDesktop();
        readAll(*reader, ids, state);
    }
}
BENCHMARK(BM_IconsWithAFreshReader)->Unit(benchmark::kMillisecond);

void BM_IconsWithThemesRead(benchmark::State& state) {
    application();
    const auto ids = installedEntries();
    auto reader = zentavo::app::ApplicationIconReader::forThisDesktop();
    readAll(*reader, ids, state);
    for (auto _ : state) readAll(*reader, ids, state);
}
BENCHMARK(BM_IconsWithThemesRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
