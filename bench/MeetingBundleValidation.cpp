// Validation of a large meeting bundle: 100,000 transcript segments (each with words), 1,000
// topics with evidence, decisions, action items and open questions. The bundle validator must
// stay linear; the target is under one second on one core. Also one topic with 32,000 evidence
// items.

#include <benchmark/benchmark.h>

#include <string>

#include "ZentavoMeeting/Contracts/MeetingBundleValidator.h"
#include "ZentavoMeeting/Contracts/MeetingJson.h"
#include "ZentavoMeeting/MeetingFixtures.h"
#include "Support/LargeMeeting.h"

namespace {

using namespace zentavo::meeting;
namespace fx = zentavo::meeting::fixtures;

using zentavo::bench::largeMeetingBundle;

void BM_ValidateLargeBundle(benchmark::State& state) {
    const MeetingBundle bundle = largeMeetingBundle(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!MeetingBundleValidator::issues(bundle).empty()) {
        state.SkipWithError("the benchmark bundle should be valid");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(MeetingBundleValidator::issues(bundle));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ValidateLargeBundle)->Args({100'000, 1'000})->Args({10'000, 100})->Unit(benchmark::kMillisecond);

// Reading a long meeting's bundle from its document, under the bounds meeting documents are
// read with (which must leave room for it); the counter is its size.
void BM_DecodeLargeBundle(benchmark::State& state) {
    const std::string text = encodeMeetingJson(largeMeetingBundle(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    for (auto _ : state) benchmark::DoNotOptimize(decodeMeetingJson<MeetingBundle>(text));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_DecodeLargeBundle)->Args({100'000, 1'000})->Unit(benchmark::kMillisecond)->Iterations(1);

// One topic citing a long segment 32,000 times with ranges that never overlap: the overlap
// test must not compare every pair (that took over a minute).
void BM_ValidateTopicWithManyEvidenceItems(benchmark::State& state) {
    const auto count = static_cast<std::int64_t>(state.range(0));
    MeetingBundle bundle = fx::bundle();
    bundle.recording = fx::recording(count * 10 + 1'000);
    bundle.transcript->segments = {fx::segment("seg-1", 0, count * 10)};
    MeetingTopic& topic = bundle.topics[0];
    topic.timeRange = fx::range(0, count * 10);
    topic.evidence.clear();
    // In a scrambled order, so the scan cannot rely on the list being sorted already.
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t slot = (k * 7'919) % count;
        topic.evidence.push_back(fx::evidence("ev-" + std::to_string(k), "seg-1", slot * 10, slot * 10 + 10));
    }
    for (auto* list : {&topic.decisions, &topic.openQuestions}) {
        for (auto& item : *list) item.evidence = {fx::evidence(item.id.rawValue() + "-e", "seg-1", 0, 10)};
    }
    for (auto& item : topic.actionItems) item.evidence = {fx::evidence(item.id.rawValue() + "-e", "seg-1", 0, 10)};
    bundle.analysisDraft.reset();
    if (!MeetingBundleValidator::issues(bundle).empty()) {
        state.SkipWithError("the benchmark bundle should be valid");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(MeetingBundleValidator::issues(bundle));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ValidateTopicWithManyEvidenceItems)->Arg(32'000)->Unit(benchmark::kMillisecond);

}  // namespace
