// What the first icon lookup costs when a theme's index.theme in the user's data folder names
// tens of thousands of directories: the lookup reads the index, keeps the directories it names
// (each once) and looks for the icon. The lookup's lock is held throughout, so every other
// icon read of the application waits as long. Counters: wall_s of the first lookup, index_KiB.
//
//   ZENTAVO_BENCH_DIRECTORIES=74000 <build>/bench/bench_IconThemeIndexCost
#include "Platform/X11/IconThemeLookup.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void FirstLookup(benchmark::State& state) {
    const char* count = std::getenv("ZENTAVO_BENCH_DIRECTORIES");
    const int directories = count != nullptr ? std::atoi(count) : 74'000;
    const auto root = std::filesystem::temp_directory_path() / ("zentavo-icon-bench-" + std::to_string(::getpid()));
    const auto theme = root / "icons" / "Crowded";
    std::filesystem::create_directories(theme / "48x48" / "apps");
    {
        std::ofstream index(theme / "index.theme");
        // The one directory that holds the icon comes first; the others exist nowhere.
        index << "[Icon Theme]\nName=Crowded\nDirectories=48x48/apps";
        for (int i = 0; i < directories; ++i) index << ",siz" << i << "/apps";
        index << "\n\n[48x48/apps]\nSize=48\nType=Fixed\n";
    }
    std::ofstream(theme / "48x48" / "apps" / "editor.png") << "x";
    for (auto _ : state) {
        zentavo::platform::IconThemeLookup lookup({root / "icons"}, "Crowded", {});
        const auto start = std::chrono::steady_clock::now();
        if (!lookup.find("editor", 48)) state.SkipWithError("the icon was not found");
        state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["index_KiB"] = static_cast<double>(std::filesystem::file_size(theme / "index.theme")) / 1024;
    std::filesystem::remove_all(root);
}

BENCHMARK(FirstLookup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A user's theme whose Inherits= chain runs 10,000 themes deep: an icon only hicolor holds is
// found (found=1) and what the first lookup costs.
void HicolorUnderDeepChain(benchmark::State& state) {
    constexpr int depth = 10'000;
    const auto root = std::filesystem::temp_directory_path() / ("zentavo-icon-chain-" + std::to_string(::getpid()));
    for (int i = 0; i < depth; ++i) {
        const auto theme = root / "icons" / ("Chain" + std::to_string(i));
        std::filesystem::create_directories(theme);
        std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=Chain\nInherits=Chain" << i + 1 << "\nDirectories=\n";
    }
    const auto hicolor = root / "icons" / "hicolor";
    std::filesystem::create_directories(hicolor / "48x48" / "apps");
    std::ofstream(hicolor / "index.theme") << "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n";
    std::ofstream(hicolor / "48x48" / "apps" / "editor.png") << "x";
    for (auto _ : state) {
        zentavo::platform::IconThemeLookup lookup({root / "icons"}, "Chain0", {});
        const auto start = std::chrono::steady_clock::now();
        state.counters["found"] = lookup.find("editor", 48) ? 1 : 0;
        state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(HicolorUnderDeepChain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
