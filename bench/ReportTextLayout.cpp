// What the meeting report PDF costs for a title without a break opportunity, 64 KB and 1 MB
// long, composed from a bundle and exported. Counters: wall_s, pages, and peak_rss_mb (the
// process's peak resident memory, getrusage), so run one size per process:
//
//   <build>/bench/bench_ReportTextLayout --benchmark_filter='UnbrokenTitle/65536'
#include "ZentavoMeeting/MeetingFixtures.h"
#include "ZentavoMeeting/Report/MeetingReportComposer.h"
#include "ZentavoMeeting/Report/MeetingReportPDFExporter.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

using namespace zentavo::meeting;

namespace {

// The report below shows no pictures, so nothing is asked for.
class NoAssets final : public ReportAssetDataResolving {
public:
    std::vector<std::uint8_t> data(const MeetingAssetReference&) const override { return {}; }
};

void UnbrokenTitle(benchmark::State& state) {
    MeetingBundle bundle = fixtures::bundle();
    bundle.visualSelections = {fixtures::selection("topic-1", VisualSelectionKind::noVisual, std::nullopt)};
    bundle.title.clear();
    while (bundle.title.size() < static_cast<std::size_t>(state.range(0))) bundle.title += "0123456789abcdefghijklmnopqrstuvwxyz";
    const MeetingReportDocument document = MeetingReportComposer::compose(bundle, ReportID("r-1"), zentavo::Date{1765550000.5});
    const MeetingReportPDFExporter exporter(MeetingReportPDFConfiguration{612, 792, 48, "bench"});
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto pdf = exporter.exportPDF(document, NoAssets{});
        state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["pdf_kb"] = static_cast<double>(pdf.size()) / 1024;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

BENCHMARK(UnbrokenTitle)->Arg(64 * 1024)->Arg(1024 * 1024)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
