// Throughput of the JSON layer on a timeline-sized document: 10,000 records of seven members.
// Also what a parsed tree really holds in memory for the shapes the document bounds charge
// (the heap in use while the tree lives, against the text's size), next to the bound's estimate.

#include "Foundation/Json/Json.h"
#include "Foundation/Json/JsonValue.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <string_view>

namespace {

using namespace zentavo;

// The record both benchmarks code. Its member order is load-bearing: decode fills the struct by
// position while encode works by key, so a new member needs a line in each and the same place in
// the struct and in decode's list.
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
    // Braces evaluate left to right and fill the members in declaration order. linkGroupID is the
    // one key read with decodeIfPresent, to match an optional that half of the records leave
    // empty.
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
        // Items abut: item 2 starts at 1200, where item 1 (600 + 600) ends. Even ones carry a link
        // group and odd ones none, so both cases of the optional are coded equally often.
        items.push_back({"item-" + std::to_string(i), i * 600LL, 600, 0.75,
                         i % 2 == 0 ? std::optional<std::string>("group") : std::nullopt, {1, 2, 3},
                         Date{1796935412.0 + i}});
    }
    return items;
}

void encodeDocument(benchmark::State& state) {
    // Built before the loop, so that only encoding is timed.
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
    // Each pass reads the same text, so the total is passes times its size; encodeDocument adds up
    // its output instead.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(decodeDocument)->Unit(benchmark::kMillisecond);

// Every unit brings a comma and the last comma becomes the closing bracket: "0" three times goes
// from "[0,0,0," to "[0,0,0]". The count must be at least 1, or the opening bracket is what gets
// overwritten.
std::string repeated(std::string_view unit, std::size_t count) {
    std::string text = "[";
    text.reserve(count * (unit.size() + 1) + 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
        text += ',';
    }
    text.back() = ']';
    return text;
}

// One million of a shape in an array. "heap B/value" is what the tree holds per value; the
// smallest tree bound that admits the document ("estimate B/value") is found by halving.
void treeCost(benchmark::State& state, std::string_view unit) {
    constexpr std::size_t count = 1'000'000;
    const std::string text = repeated(unit, count);
    double heapBytes = 0;
    for (auto _ : state) {
        // The figures cover the whole process, so only a difference between two calls means
        // anything. The text is already allocated at the first call and cancels out.
        const auto inUse = [] {
            const struct mallinfo2 info = mallinfo2();
            return info.uordblks + info.hblkhd;  // small chunks and mapped ones
        };
        const std::size_t before = inUse();
        const json::Value tree = json::parse(text);
        // Read while the tree is still alive; after the end of this scope its memory would be gone
        // from the count.
        heapBytes = static_cast<double>(inUse() - before);
        benchmark::DoNotOptimize(tree.size());
    }
    // Low stands for a bound that is too small, high for one that suffices; the starting 16 GiB is
    // taken to suffice without a try. Halving down to 1024 bytes takes 24 parses, outside the
    // timed loop, and leaves an error of about 0.001 bytes per value.
    std::size_t low = 0, high = std::size_t{1} << 34;
    while (high - low > 1024) {
        const std::size_t middle = low + (high - low) / 2;
        try {
            (void)json::parse(text, {.maximumTreeBytes = middle});
            high = middle;
        } catch (const json::DecodingError&) {
            low = middle;
        }
    }
    // Includes the comma after each value, so "0" shows as about 2 bytes.
    state.counters["text B/value"] = static_cast<double>(text.size()) / count;
    state.counters["heap B/value"] = heapBytes / count;
    state.counters["estimate B/value"] = static_cast<double>(high) / count;
}
// A fixed single iteration also keeps the library from calling the function again with larger
// counts, which would repeat the whole search for the bound.
BENCHMARK_CAPTURE(treeCost, zeros, "0")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(treeCost, halves, "0.5")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(treeCost, emptyObjects, "{}")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(treeCost, emptyStrings, R"("")")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(treeCost, strings20, R"("01234567890123456789")")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(treeCost, memberObjects, R"({"a":0,"b":"x","c":[1]})")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(treeCost, longKeys, R"({"a key longer than sixteen":0})")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
