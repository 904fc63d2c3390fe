// Reconciling saved capture sources with what is connected and running: the application model
// does this after every discovery pass, and the pointer tracker maps the pointer several times
// a second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ZentavoCore/Selection/ApplicationSelectionReconciler.h"
#include "ZentavoCore/Selection/DisplayGeometryMapper.h"
#include "ZentavoCore/Selection/DisplaySelectionReconciler.h"

namespace {

using namespace zentavo::core;

std::vector<TrackedApplication> runningApplications(int count) {
    std::vector<TrackedApplication> applications;
    for (int index = 0; index < count; ++index) {
        // 7919 is a prime that divides neither 30 nor 300, so the names are a permutation:
        // distinct, but not in index order. For 30 they run 0, 29, 28 and so on. A `count` that is
        // a multiple of 7919 would repeat names, and one above about 271'000 would overflow `int`.
        const std::string name = "Application " + std::to_string((index * 7919) % count);
        applications.emplace_back(ApplicationIdentity("org.example.app" + std::to_string(index), name),
                                  name, 1000 + index, true, index % 4, index % 10 == 0,
                                  index % 6 == 0);
    }
    return applications;
}

void ApplicationRows(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<TrackedApplication> discovered = runningApplications(count);
    // Half the saved rows are running now, the others were seen before.
    std::vector<PersistedApplicationSelection> saved;
    for (int index = 0; index < count; ++index) {
        // Doubling the index makes the overlap: with 30 rows the saved ids are the even numbers 0
        // to 58, of which 0 to 28 are among the discovered 0 to 29. That leaves 15 matches, 15
        // saved rows not running and 15 discovered rows never saved.
        saved.emplace_back(ApplicationIdentity("org.example.app" + std::to_string(index * 2), "Saved"),
                           "Saved " + std::to_string(index), 10 + index, index % 3 == 0, false, 0);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ApplicationSelectionReconciler::reconcile(saved, discovered));
    }
}
BENCHMARK(ApplicationRows)->Arg(30)->Arg(300);

std::vector<DisplayDescriptor> displays(bool withIdentifiers) {
    std::vector<DisplayDescriptor> result;
    for (std::uint32_t index = 1; index <= 4; ++index) {
        // The four displays stand side by side without gaps, covering x from 0 to 7680. The
        // identifier's view points into a temporary string that lives until `emplace_back`
        // returns.
        result.emplace_back(index, "Display", Rect(1920.0 * (index - 1), 0, 1920, 1080), std::nullopt,
                            Size{3840, 2160}, 2,
                            withIdentifiers ? std::optional<std::string_view>("uuid-" + std::to_string(index))
                                            : std::nullopt,
                            0, index == 1);
    }
    return result;
}

void DisplayEntries(benchmark::State& state) {
    const bool withIdentifiers = state.range(0) != 0;
    const std::vector<DisplayDescriptor> connected = displays(withIdentifiers);
    std::vector<PersistedDisplaySelection> saved;
    for (const DisplayDescriptor& display : connected) {
        saved.emplace_back(display, true);
        // Connected ids are 1 to 4 and the saved ones become 11 to 14, so no saved row can be
        // matched by its display id. This has to follow `emplace_back`, since it replaces the
        // value in the row just built.
        saved.back().lastKnownDisplayID = display.id + 10;
    }
    saved.emplace_back("uuid-gone", 99U, "Old", 1920, 1080, 1, 0, false, false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DisplaySelectionReconciler::reconcile(saved, connected, true, true));
    }
}
BENCHMARK(DisplayEntries)->Arg(0)->Arg(1);

void DisplayUnderPointer(benchmark::State& state) {
    const std::vector<DisplayDescriptor> connected = displays(true);
    double x = 0;
    for (auto _ : state) {
        // The pointer sweeps right and restarts at 0 once past 7000. The largest x is 7000.7,
        // inside the fourth display (5760 to 7680), so a lap of 512 samples crosses all four and
        // none falls outside.
        x = x > 7000 ? 0 : x + 13.7;
        benchmark::DoNotOptimize(DisplayGeometryMapper::display(Point{x, 500}, connected, 2U));
    }
}
BENCHMARK(DisplayUnderPointer);

}  // namespace
