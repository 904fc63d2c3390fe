// Throughput of the JSON layer on a timeline-sized document: 10,000 records of seven members.

#include "Foundation/Json/Json.h"

#include <benchmark/benchmark.h>

namespace {

using namespace zentavo;

struct Item {
    std::string id;
    std::int64_t start = 0;
    std::int64_t duration = 0;
    double gain = 0;
    std::optional<std::string> linkGroupID;
    std::vector<std::uint32_t> windowIDs;
    Date createdAt;

    void encode(json::Encoder& e) const {
        e.encode("id", id);
        e.encode("start", start);
        e.encode("duration", duration);
        e.encode("gain", gain);
        e.encode("linkGroupID", linkGroupID);
        e.encode("windowIDs", windowIDs);
        e.encode("createdAt", createdAt);
    }
    static Item decode(const json::Decoder& d) {
        return {d.decode<std::string>("id"),          d.decode<std::int64_t>("start"),
                d.decode<std::int64_t>("duration"),    d.decode<double>("gain"),
                d.decodeIfPresent<std::string>("linkGroupID"), d.decode<std::vector<std::uint32_t>>("windowIDs"),
                d.decode<Date>("createdAt")};
    }
};

std::vector<Item> makeItems() {
    std::vector<Item> items;
    for (int i = 0; i < 10000; ++i) {
        items.push_back({"item-" + std::to_string(i), i * 600LL, 600, 0.75,
                         i % 2 == 0 ? std::optional<std::string>("group") : std::nullopt, {1, 2, 3},
                         Date{1796935412.0 + i}});
    }
    return items;
}

void encodeDocument(benchmark::State& state) {
    const std::vector<Item> items = makeItems();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = json::encode(items, {.sortedKeys = true});
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(encodeDocument)->Unit(benchmark::kMillisecond);

void decodeDocument(benchmark::State& state) {
    const std::string text = json::encode(makeItems());
    for (auto _ : state) {
        const auto items = json::decode<std::vector<Item>>(text);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(decodeDocument)->Unit(benchmark::kMillisecond);

}  // namespace
