// Transcription checkpoints at their limits: validating an answer of 100,000 segments (the most
// a checkpoint admits), and a full save and verified load of an answer of about 10 MB. Both run
// while a transcription waits, so each should stay well under a second on one core.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "Foundation/Concurrency/DrivenLoop.h"
#include "ZentavoMeeting/Workspace/CheckpointFixtures.h"

namespace {

using namespace zentavo::meeting;
namespace fx = zentavo::meeting::checkpoint_fixtures;
using Store = AtomicMeetingTranscriptionCheckpointStore;

// Widens the fixture's identity to a part of 100,000,000 ms, which is exactly where the largest
// answer ends: with 100,000 segments the last one runs from 99,999,000 to 100,000,000. A longer
// answer needs a later part end here too.
MeetingTranscriptionCheckpointIdentity longPart() {
    auto identity = fx::identity();
    identity.partStartMilliseconds = 0;
    identity.partEndMilliseconds = 100'000'000;
    return identity;
}

// Swaps only the fixture's segments and keeps the rest of its response. The new ones have unique
// names, last one second each and touch without overlap: index 2 covers 2,000 to 3,000 ms.
TranscriptionResponse largeAnswer(int segmentCount) {
    auto response = fx::response();
    auto& segments = response.transcript.segments;
    segments.clear();
    segments.reserve(static_cast<std::size_t>(segmentCount));
    for (int i = 0; i < segmentCount; ++i) {
        const std::int64_t start = std::int64_t{i} * 1'000;
        segments.push_back(fx::segment("segment-" + std::to_string(i), start, start + 1'000));
    }
    return response;
}

void BM_ValidateLargestAnswer(benchmark::State& state) {
    const auto response = largeAnswer(100'000);
    const auto identity = longPart();
    for (auto _ : state) Store::validate(response, identity);
}
BENCHMARK(BM_ValidateLargestAnswer)->Unit(benchmark::kMillisecond);

void BM_EncodeAndVerify(benchmark::State& state) {
    const auto response = largeAnswer(25'000);
    const auto identity = longPart();
    // Encoding and verification pass the bytes along in memory, so setting this beside
    // BM_SaveAndLoad shows what storing adds.
    for (auto _ : state) {
        const auto bytes = Store::checkpointBytes(response, identity);
        benchmark::DoNotOptimize(Store::acceptedResponse(bytes, identity));
    }
}
BENCHMARK(BM_EncodeAndVerify)->Unit(benchmark::kMillisecond);

void BM_SaveAndLoad(benchmark::State& state) {
    // The process ID gives each running bench its own folder, so the remove_all at the end cannot
    // delete a store another run is using.
    const auto root = std::filesystem::temp_directory_path() / ("checkpoint-bench-" + std::to_string(::getpid()));
    const auto response = largeAnswer(25'000);
    const auto identity = longPart();
    state.counters["fileBytes"] = static_cast<double>(Store::checkpointBytes(response, identity).size());
    zentavo::DrivenLoop loop;
    Store store(root, Store::fixedRetentionSeconds, Store::fixedMaximumCheckpointCount, Store::fixedMaximumCheckpointBytes,
                [] { return zentavo::Date::now(); });
    for (auto _ : state) {
        // The save must complete before the load starts, because the load reads back this same
        // identity.
        loop.runToCompletion(store.save(response, identity));
        benchmark::DoNotOptimize(loop.runToCompletion(store.load(identity)));
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
