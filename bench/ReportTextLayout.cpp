// What the meeting report PDF costs for what a bundle may hold: a title without a break
// opportunity, 64 KB and 1 MB long; a topic citing many excerpts of a megabyte without a break;
// many topics each showing a large picture (all the same picture, or each its own). Each is
// composed from a bundle and exported. Counters: wall_s, pages, pdf_kb and peak_rss_mb (the
// process's peak resident memory, getrusage), so run one shape per process:
//
//   <build>/bench/bench_ReportTextLayout --benchmark_filter='UnbrokenTitle/65536'
//   <build>/bench/bench_ReportTextLayout --benchmark_filter='UnbrokenExcerpts/130/1048000'
//   <build>/bench/bench_ReportTextLayout --benchmark_filter='TopicPictures/100/8192/1'
//   <build>/bench/bench_ReportTextLayout --benchmark_filter='FormPictures/48/8192/16/6/0'
//       COUNT topics each showing its own SIDE × SIDE PNG of that bit depth, colour type (0 grey,
//       2 RGB, 6 RGBA) and interlacing (1: Adam7).
//
// With ZENTAVO_BENCH_CANCEL_AFTER=SECONDS the export is cancelled that many seconds in, and
// cancel_to_end_s says how long it took to end after the cancel.
#include "Support/DelayedCancel.h"
#include "ZentavoMeeting/Report/ReportTestSupport.h"
#include "ZentavoMeeting/MeetingFixtures.h"
#include "ZentavoMeeting/Report/MeetingReportComposer.h"
#include "ZentavoMeeting/Report/MeetingReportPDFExporter.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

using namespace zentavo::meeting;
namespace fx = zentavo::meeting::fixtures;

namespace {

// Hands out pictures by path.
class MapAssets final : public ReportAssetDataResolving {
public:
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::vector<std::uint8_t> data(const MeetingAssetReference& reference) const override {
        const auto it = files.find(reference.relativePath());
        return it == files.end() ? std::vector<std::uint8_t>{} : it->second;
    }
};

std::string unbroken(std::size_t length) {
    std::string text;
    while (text.size() < length) text += "0123456789abcdefghijklmnopqrstuvwxyz";
    text.resize(length);
    return text;
}

// A grey picture of `side` × `side` as an 8-bit grey PNG (a few tens of KB for 8192²).
std::vector<std::uint8_t> greyPng(int side, int level) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < side; ++y) std::fill_n(data + static_cast<std::ptrdiff_t>(y) * stride, side, static_cast<unsigned char>(level));
    cairo_surface_mark_dirty(surface);
    std::vector<std::uint8_t> bytes;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* chunk, unsigned int length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), chunk, chunk + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

// ZENTAVO_BENCH_CANCEL_AFTER: seconds into an export at which it is cancelled (never without it).
std::optional<double> cancelAfter() {
    const char* after = std::getenv("ZENTAVO_BENCH_CANCEL_AFTER");
    if (after == nullptr) return std::nullopt;
    return std::stod(after);
}

void exportReport(benchmark::State& state, const MeetingBundle& bundle, const ReportAssetDataResolving& assets) {
    const MeetingReportDocument document = MeetingReportComposer::compose(bundle, ReportID("r-1"), zentavo::Date{1765550000.5});
    const MeetingReportPDFExporter exporter(MeetingReportPDFConfiguration{612, 792, 48, "bench"});
    for (auto _ : state) {
        std::stop_source stop;
        DelayedCancel cancel(cancelAfter(), [&stop] { stop.request_stop(); });
        const auto start = std::chrono::steady_clock::now();
        std::string outcome = "written";
        try {
            const auto pdf = exporter.exportPDF(document, assets, stop.get_token());
            state.counters["pdf_kb"] = static_cast<double>(pdf.size()) / 1024;
        } catch (const zentavo::CancellationError&) {
            outcome = "cancelled";
        } catch (const zentavo::Error& error) {
            outcome = "refused: " + error.message();
        }
        state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (const auto ended = cancel.secondsSinceCancel()) state.counters["cancel_to_end_s"] = *ended;
        state.SetLabel(outcome);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

void UnbrokenTitle(benchmark::State& state) {
    MeetingBundle bundle = fx::bundle();
    bundle.visualSelections = {fx::selection("topic-1", VisualSelectionKind::noVisual, std::nullopt)};
    bundle.title = unbroken(static_cast<std::size_t>(state.range(0)));
    exportReport(state, bundle, MapAssets{});
}

BENCHMARK(UnbrokenTitle)->Arg(64 * 1024)->Arg(1024 * 1024)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

std::string words(std::size_t length) {
    std::string text;
    for (int i = 0; text.size() < length; ++i) text += "word" + std::to_string(i) + " ";
    text.resize(length);
    return text;
}

// One topic citing COUNT excerpts of BYTES, at distinct times of one segment.
void citeExcerpts(benchmark::State& state, const std::string& excerpt) {
    MeetingBundle bundle = fx::bundle();
    bundle.visualSelections = {fx::selection("topic-1", VisualSelectionKind::noVisual, std::nullopt)};
    MeetingTopic& topic = bundle.topics[0];
    topic.evidence.clear();
    // Room for every excerpt at its own time.
    const std::int64_t end = std::max<std::int64_t>(20'000, state.range(0) * 70);
    bundle.recording = fx::recording(end);
    bundle.transcript->segments[0] = fx::segment("seg-1", 0, end, "s1");
    bundle.transcript->segments[1] = fx::segment("seg-2", 0, end, "s2");
    topic.timeRange = fx::range(0, end);
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        TranscriptEvidence evidence = fx::evidence("ev-" + std::to_string(i), "seg-1", i * 70, i * 70 + 50);
        evidence.excerpt = excerpt;
        topic.evidence.push_back(std::move(evidence));
    }
    exportReport(state, bundle, MapAssets{});
}

// Excerpts without a break opportunity.
void UnbrokenExcerpts(benchmark::State& state) { citeExcerpts(state, unbroken(static_cast<std::size_t>(state.range(1)))); }

// Excerpts of ordinary words.
void WordExcerpts(benchmark::State& state) { citeExcerpts(state, words(static_cast<std::size_t>(state.range(1)))); }

BENCHMARK(WordExcerpts)->Args({130, 1'048'000})->Args({8, 1'048'000})->Args({4, 1'048'000})->Args({28'000, 20})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(UnbrokenExcerpts)->Args({130, 1'048'000})->Args({8, 1'048'000})->Args({4, 1'048'000})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// COUNT topics, each showing a SIDE × SIDE grey PNG: one picture for all (DISTINCT 0) or each
// its own (DISTINCT 1).
void TopicPictures(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const auto side = static_cast<int>(state.range(1));
    const bool distinct = state.range(2) != 0;
    MeetingBundle bundle = fx::bundle();
    bundle.topics.clear();
    bundle.visualCandidates.clear();
    bundle.visualSelections.clear();
    MapAssets assets;
    for (int i = 0; i < count; ++i) {
        const std::string index = std::to_string(i);
        bundle.topics.push_back(fx::topic("topic-" + index));
        bundle.visualCandidates.push_back(fx::screenshot("cand-" + index, 5'000));
        bundle.visualSelections.push_back(fx::selection("topic-" + index, VisualSelectionKind::screenshot, "cand-" + index));
        assets.files["visuals/cand-" + index + ".png"] = distinct || i == 0 ? greyPng(side, 40 + i % 200) : assets.files["visuals/cand-0.png"];
    }
    state.counters["png_kb"] = static_cast<double>(assets.files["visuals/cand-0.png"].size()) / 1024;
    exportReport(state, bundle, assets);
}

BENCHMARK(TopicPictures)->Args({100, 8192, 1})->Args({47, 8192, 1})->Args({100, 8192, 0})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void FormPictures(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const auto side = static_cast<int>(state.range(1));
    const auto depth = static_cast<int>(state.range(2));
    const auto colorType = static_cast<int>(state.range(3));
    const bool interlaced = state.range(4) != 0;
    MeetingBundle bundle = fx::bundle();
    bundle.topics.clear();
    bundle.visualCandidates.clear();
    bundle.visualSelections.clear();
    // One picture made once; each topic's copy differs after its end, where decoders stop
    // reading, so that each is a picture of its own to the export.
    const std::vector<std::uint8_t> picture = zentavo::meeting::testing::pngOfForm(
        side, side, colorType, depth, interlaced, [](int x, int y, int c) { return (x / 64 + y / 64 + c * 40) % 256; });
    MapAssets assets;
    for (int i = 0; i < count; ++i) {
        const std::string index = std::to_string(i);
        bundle.topics.push_back(fx::topic("topic-" + index));
        bundle.visualCandidates.push_back(fx::screenshot("cand-" + index, 5'000));
        bundle.visualSelections.push_back(fx::selection("topic-" + index, VisualSelectionKind::screenshot, "cand-" + index));
        std::vector<std::uint8_t>& file = assets.files["visuals/cand-" + index + ".png"];
        file = picture;
        for (char digit : index) file.push_back(static_cast<std::uint8_t>(digit));
    }
    state.counters["png_kb"] = static_cast<double>(picture.size()) / 1024;
    exportReport(state, bundle, assets);
}

BENCHMARK(FormPictures)
    ->Args({48, 8192, 16, 6, 0})
    ->Args({48, 8192, 16, 6, 1})
    ->Args({48, 8192, 8, 0, 0})
    ->Args({48, 8192, 8, 6, 0})
    ->Args({4, 8192, 16, 6, 0})
    ->Args({4, 8192, 16, 6, 1})
    ->Args({4, 8192, 8, 0, 0})
    ->Args({4, 8192, 8, 6, 0})
    ->Args({4, 8192, 8, 2, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
