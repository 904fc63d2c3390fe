// What the recording settings cost at a launch and at a save as the application list grows: the
// list gains a row for every application ever discovered, and the store keeps what it writes
// within what its reader reads back.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "Foundation/Json/Json.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoCore/Settings/RecordingSettingsStore.h"

namespace {

using namespace zentavo;
using namespace zentavo::core;

RecordingSettings withRows(std::size_t count, bool running) {
    RecordingSettings settings("/recordings");
    settings.applicationSelections.emplace_back(ApplicationIdentity("com.example.bank", "Bank"), "Bank", std::nullopt,
                                                false, false, 0);
    settings.protectedApplicationIDs = {"bundle:com.example.bank"};
    for (std::size_t index = 0; index < count; ++index) {
        const std::string name = "Discovered Application " + std::to_string(index);
        settings.applicationSelections.emplace_back(ApplicationIdentity("org.example.discovered" + std::to_string(index), name),
                                                    name, running ? std::optional<std::int32_t>(1000) : std::nullopt,
                                                    false, running, running ? 1 : 0);
    }
    return settings;
}

std::filesystem::path scratchFile() {
    const auto folder = std::filesystem::temp_directory_path() / ("zentavo-bench-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder / "defaults.json";
}

// range(0): rows; range(1): 1 when they are all running.
void BM_SaveSettings(benchmark::State& state) {
    const RecordingSettings settings = withRows(static_cast<std::size_t>(state.range(0)), state.range(1) == 1);
    const auto file = scratchFile();
    platform::UserDefaults defaults(file);
    RecordingSettingsStore store(defaults);
    for (auto _ : state) store.save(settings);
    platform::UserDefaults reopened(file);
    RecordingSettingsStore reader(reopened);
    state.counters["rowsReadBack"] = static_cast<double>(reader.load().applicationSelections.size());
    state.counters["readBackWhole"] = reader.lastLoadReset() ? 0 : 1;
    state.counters["fileBytes"] = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_SaveSettings)->Args({4'000, 0})->Args({19'000, 0})->Args({100'000, 0})->Args({100'000, 1})->Unit(benchmark::kMillisecond);

// A launch: the defaults file read and the settings loaded from it.
void BM_LaunchReadsSettings(benchmark::State& state) {
    const auto file = scratchFile();
    {
        platform::UserDefaults defaults(file);
        (void)RecordingSettingsStore(defaults).save(withRows(static_cast<std::size_t>(state.range(0)), false));
    }
    std::size_t rows = 0;
    for (auto _ : state) {
        platform::UserDefaults defaults(file);
        RecordingSettingsStore store(defaults);
        rows = store.load().applicationSelections.size();
        state.counters["readBackWhole"] = store.lastLoadReset() ? 0 : 1;
    }
    state.counters["rows"] = static_cast<double>(rows);
    std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_LaunchReadsSettings)->Arg(4'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A launch over a file an older writer left: every row stored, far past the size bound, the
// protected list at its end.
void BM_LaunchReadsAnOlderOversizedFile(benchmark::State& state) {
    const auto file = scratchFile();
    {
        const std::string document = json::encode(withRows(static_cast<std::size_t>(state.range(0)), false));
        platform::UserDefaults defaults(file);
        // Written as the older store did, past the bounds its reader holds to.
        std::filesystem::remove(file);
        const std::vector<std::uint8_t> bytes(document.begin(), document.end());
        std::string text = "{\n  \"Zentavo.RecordingSettings.v1\": {\"$data\":\"";
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t at = 0; at < bytes.size(); at += 3) {
            const std::uint32_t group = (bytes[at] << 16) | ((at + 1 < bytes.size() ? bytes[at + 1] : 0) << 8) |
                                        (at + 2 < bytes.size() ? bytes[at + 2] : 0);
            text += alphabet[(group >> 18) & 63];
            text += alphabet[(group >> 12) & 63];
            text += at + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
            text += at + 2 < bytes.size() ? alphabet[group & 63] : '=';
        }
        text += "\"}\n}\n";
        FILE* out = std::fopen(file.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    std::size_t protectedAfter = 0;
    bool readWhole = false;
    for (auto _ : state) {
        platform::UserDefaults defaults(file);
        RecordingSettingsStore store(defaults);
        protectedAfter = store.load().protectedApplicationIDs.size();
        readWhole = !store.lastLoadReset();
        // The next launch finds the same file: nothing was written.
        std::filesystem::remove(file.string() + ".unreadable");
    }
    state.counters["protectedAfterLoad"] = static_cast<double>(protectedAfter);
    state.counters["readWhole"] = readWhole ? 1 : 0;
    std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_LaunchReadsAnOlderOversizedFile)->Arg(4'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
