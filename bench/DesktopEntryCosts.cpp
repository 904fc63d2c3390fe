// What the installed applications cost the recorder: building a catalog of them (on the index's
// own thread; the capture thread never waits for one) and asking a catalog about a window, an ID
// or an executable (what the capture thread does, at most a few times a frame).
//
//   Build/100000_entries:      100,000 entries of ordinary size in the applications folder
//                              itself, whose own entries are all read (the cap is for subfolders)
//   Build/100000_entries_nocap: the same with the cap lifted, for the cost per entry
//   Build/200_entries_1MB_class: 200 entries whose StartupWMClass is 1 MB (each file just under
//                              the 1 MiB file bound); the values are left out, the entries kept
//   Build/60000_entries_colliding_class: 60,000 entries whose 1,024-byte StartupWMClass values
//                              all share one std::hash<std::string> value, folded or not
//   Storm/...:                 a folder written to every 10 ms for 15 s (an entry rewritten, or
//                              subfolders made and removed), an entry added as it starts: how
//                              long that entry takes to show, and the index thread's share of a core
//   Lookup/...:                lookups on the catalogs above (a class that one entry claims, a
//                              class nothing claims, an ID, an executable), and current()
//   Claims/...:                the claims and verdict of one window whose class, or whose
//                              program, 100,000 entries claim
//
// The folders are written once per run under $TMPDIR and removed at its end; the figures are on a
// warm page cache. Run: <build>/bench/bench_DesktopEntryCosts
#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/WindowIdentity.h"
#include "Support/CollidingTexts.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zentavo::platform;

namespace {

class EntryFolder {
public:
    // Each entry's StartupWMClass is `classBytes` of 'w', or the entry's own from `classes`, or
    // one of its number.
    EntryFolder(const std::string& name, int count, std::size_t classBytes, const std::vector<std::string>& classes = {}) {
        path_ = std::filesystem::temp_directory_path() / ("zentavo-bench-entries-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        const std::string longClass(classBytes, 'w');
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            std::ofstream(path_ / ("org.example.App" + n + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=Application " << n << "\nComment=An application of the bench\n"
                << "Exec=bench-app" << n << " %U\nIcon=org.example.App" << n << "\nCategories=Utility;\n"
                << "StartupWMClass=" << (!classes.empty() ? classes[static_cast<std::size_t>(i)] : classBytes > 0 ? longClass : "BenchApp" + n) << "\n";
        }
    }
    ~EntryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

const EntryFolder& many() {
    static const EntryFolder folder("many", 100000, 0);
    return folder;
}

const EntryFolder& longClasses() {
    static const EntryFolder folder("long", 200, 1000000);
    return folder;
}

const EntryFolder& collidingClasses() {
    static const EntryFolder folder("colliding", 60000, 0, zentavo::test::collidingTexts(60000, 1024, zentavo::test::foldedBytes));
    return folder;
}

// The process's CPU time (all threads), in seconds.
double processSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall time is what a reader of current() waits for a new catalog; cpu_s_per_build is what a
// build costs the machine, which on a loaded machine is the steadier figure (the index thread
// runs at a lowered priority).
void build(benchmark::State& state, const EntryFolder& folder, DesktopEntryLimits limits) {
    std::size_t entries = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        const DesktopEntryIndex index({folder.path()}, limits);
        entries = index.waitForCatalog()->size();
        cpu += processSeconds() - before;
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["cpu_s_per_build"] = cpu / static_cast<double>(state.iterations());
}

void BM_Build_100000_entries(benchmark::State& state) { build(state, many(), {}); }
BENCHMARK(BM_Build_100000_entries)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Build_100000_entries_nocap(benchmark::State& state) {
    DesktopEntryLimits limits;
    limits.maximumEntries = 1000000;
    build(state, many(), limits);
}
BENCHMARK(BM_Build_100000_entries_nocap)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Build_200_entries_1MB_class(benchmark::State& state) { build(state, longClasses(), {}); }
BENCHMARK(BM_Build_200_entries_1MB_class)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Build_60000_entries_colliding_class(benchmark::State& state) { build(state, collidingClasses(), {}); }
BENCHMARK(BM_Build_60000_entries_colliding_class)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The processor time, in seconds, of the index's threads ("desktop-entries") alone, so the
// writer of a storm is not counted.
double indexThreadSeconds() {
    double seconds = 0;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "desktop-entries") continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the name in parentheses: state is the 3rd field; utime and stime the 14th and 15th.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        double user = 0, system = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14) user = std::stod(field);
            if (i == 15) {
                system = std::stod(field);
                break;
            }
        }
        seconds += (user + system) / ticks;
    }
    return seconds;
}

enum class Storm { rewriteEntry, churnSubfolders };

// A folder of `entries` entries written to every 10 ms for 15 s by another thread of this
// process: one entry rewritten, or 20 subfolders made and removed again. As the storm starts a
// new entry is added; new_entry_s is how long it took to show in current(). index_cpu_share is
// the processor time of the index's thread over the wall time (the share of one core the storm
// costs the index), cpu_share the same for the whole process, writer included; fewest_unchanged
// is the fewest of the entries that never changed (all but the one rewritten) that any catalog
// seen held, out of `unchanged`. The index's own 1 s minimum spacing is part of new_entry_s.
void storm(benchmark::State& state, const EntryFolder& folder, Storm kind) {
    for (auto _ : state) {
        std::error_code ignored;
        std::filesystem::remove(folder.path() / "org.example.Late.desktop", ignored);
        const DesktopEntryIndex index({folder.path()});
        // The entries of a catalog that never change: all but the late one and the one rewritten.
        const auto stable = [](const DesktopEntryCatalog& catalog) {
            return catalog.size() - (catalog.entryWithId("org.example.Late") != nullptr ? 1 : 0) -
                   (catalog.entryWithId("org.example.App0") != nullptr ? 1 : 0);
        };
        const auto unchanged = stable(*index.waitForCatalog());
        std::atomic<bool> running{true};
        std::thread writer([&] {
            for (int i = 0; running; ++i) {
                if (kind == Storm::rewriteEntry) {
                    std::ofstream(folder.path() / "org.example.App0.desktop")
                        << "[Desktop Entry]\nType=Application\nName=Application " << i << "\nExec=bench-app0 %U\n";
                } else {
                    for (int j = 0; j < 20; ++j) std::filesystem::create_directory(folder.path() / ("churn" + std::to_string(j)), ignored);
                    for (int j = 0; j < 20; ++j) std::filesystem::remove(folder.path() / ("churn" + std::to_string(j)), ignored);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const double before = processSeconds();
        const double indexBefore = indexThreadSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::ofstream(folder.path() / "org.example.Late.desktop") << "[Desktop Entry]\nType=Application\nName=Late\n";
        double shown = -1;
        std::size_t fewest = unchanged;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
            const auto catalog = index.current();
            const bool late = catalog->entryWithId("org.example.Late") != nullptr;
            if (late && shown < 0) shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            fewest = std::min(fewest, stable(*catalog));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["index_cpu_share"] = (indexThreadSeconds() - indexBefore) / wall;
        state.counters["cpu_share"] = (processSeconds() - before) / wall;
        state.counters["new_entry_s"] = shown;
        state.counters["fewest_unchanged"] = static_cast<double>(fewest);
        state.counters["unchanged"] = static_cast<double>(unchanged);
        running = false;
        writer.join();
        std::filesystem::remove(folder.path() / "org.example.Late.desktop", ignored);
    }
}

void BM_Storm_20000_entries_every_10ms(benchmark::State& state) {
    static const EntryFolder folder("storm", 20000, 0);
    storm(state, folder, Storm::rewriteEntry);
}
BENCHMARK(BM_Storm_20000_entries_every_10ms)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_Storm_2000_entries_subfolders_every_10ms(benchmark::State& state) {
    static const EntryFolder folder("churn-small", 2000, 0);
    storm(state, folder, Storm::churnSubfolders);
}
BENCHMARK(BM_Storm_2000_entries_subfolders_every_10ms)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_Storm_20000_entries_subfolders_every_10ms(benchmark::State& state) {
    static const EntryFolder folder("churn-large", 20000, 0);
    storm(state, folder, Storm::churnSubfolders);
}
BENCHMARK(BM_Storm_20000_entries_subfolders_every_10ms)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// An applications folder holding 50,000 empty subfolders: the inotify watches the index holds
// (each one from the user's budget, 8,192 to 65,536 on common systems) and what a build costs.
void BM_Build_50000_subfolders(benchmark::State& state) {
    static const EntryFolder folder("subfolders", 10, 0);
    static const bool filled = [] {
        for (int i = 0; i < 50000; ++i) std::filesystem::create_directory(folder.path() / ("empty" + std::to_string(i)));
        return true;
    }();
    benchmark::DoNotOptimize(filled);
    for (auto _ : state) {
        const double before = processSeconds();
        const DesktopEntryIndex index({folder.path()});
        (void)index.waitForCatalog();
        state.counters["cpu_s_per_build"] = processSeconds() - before;
        std::size_t watches = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
            std::ifstream info(fd.path());
            for (std::string line; std::getline(info, line);) watches += line.starts_with("inotify wd:") ? 1 : 0;
        }
        state.counters["watches"] = static_cast<double>(watches);
    }
}
BENCHMARK(BM_Build_50000_subfolders)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The catalogs the lookups ask, built once.
const DesktopEntryIndex& manyIndex() {
    static const auto index = [] {
        DesktopEntryLimits limits;
        limits.maximumEntries = 1000000;
        auto made = std::make_unique<DesktopEntryIndex>(std::vector{many().path()}, limits);
        (void)made->waitForCatalog();
        return made;
    }();
    return *index;
}

const DesktopEntryIndex& longIndex() {
    static const auto index = [] {
        auto made = std::make_unique<DesktopEntryIndex>(std::vector{longClasses().path()});
        (void)made->waitForCatalog();
        return made;
    }();
    return *index;
}

template <typename Ask>
void lookup(benchmark::State& state, const DesktopEntryIndex& index, Ask ask) {
    const auto catalog = index.current();
    bool found = false;
    for (auto _ : state) {
        found = ask(*catalog);
        benchmark::DoNotOptimize(found);
    }
    state.counters["entries"] = static_cast<double>(catalog->size());
    state.counters["found"] = found ? 1 : 0;
}

void BM_Lookup_100000_class_claimed(benchmark::State& state) {
    lookup(state, manyIndex(), [](const DesktopEntryCatalog& c) { return c.entryForWindowClass("benchapp77777", "BenchApp77777") != nullptr; });
}
BENCHMARK(BM_Lookup_100000_class_claimed)->Unit(benchmark::kMicrosecond);

void BM_Lookup_100000_class_unknown(benchmark::State& state) {
    lookup(state, manyIndex(), [](const DesktopEntryCatalog& c) { return c.entryForWindowClass("unknown", "Unknown") != nullptr; });
}
BENCHMARK(BM_Lookup_100000_class_unknown)->Unit(benchmark::kMicrosecond);

void BM_Lookup_100000_id(benchmark::State& state) {
    lookup(state, manyIndex(), [](const DesktopEntryCatalog& c) { return c.entryWithId("org.example.app4242") != nullptr; });
}
BENCHMARK(BM_Lookup_100000_id)->Unit(benchmark::kMicrosecond);

void BM_Lookup_100000_executable_unknown(benchmark::State& state) {
    lookup(state, manyIndex(), [](const DesktopEntryCatalog& c) { return !c.entriesForExecutable("/usr/bin/bench-app4242").empty(); });
}
BENCHMARK(BM_Lookup_100000_executable_unknown)->Unit(benchmark::kMicrosecond);

void BM_Lookup_200_1MB_class_claimed_by_id(benchmark::State& state) {
    lookup(state, longIndex(), [](const DesktopEntryCatalog& c) { return c.entryForWindowClass("app199", "org.example.App199") != nullptr; });
}
BENCHMARK(BM_Lookup_200_1MB_class_claimed_by_id)->Unit(benchmark::kMicrosecond);

void BM_Lookup_200_1MB_class_unknown(benchmark::State& state) {
    lookup(state, longIndex(), [](const DesktopEntryCatalog& c) { return c.entryForWindowClass("unknown", "Unknown") != nullptr; });
}
BENCHMARK(BM_Lookup_200_1MB_class_unknown)->Unit(benchmark::kMicrosecond);

// A window whose class is as long as the entries' values: answered without reading it.
void BM_Lookup_200_1MB_class_of_1MB(benchmark::State& state) {
    const std::string longClass(1000000, 'w');
    lookup(state, longIndex(), [&](const DesktopEntryCatalog& c) { return c.entryForWindowClass(longClass, longClass) != nullptr; });
}
BENCHMARK(BM_Lookup_200_1MB_class_of_1MB)->Unit(benchmark::kMicrosecond);

// A window whose class 100,000 entries claim (each one of them may be the application it shows,
// so each is a claim the verdict weighs), and for comparison a window that names nothing from a
// program 100,000 entries start: the claims of one window and its verdict, as the capture thread
// decides it.
const DesktopEntryCatalog& crowdedCatalog() {
    static const DesktopEntryCatalog catalog = [] {
        std::vector<DesktopEntry> entries;
        for (int i = 0; i < 100000; ++i) {
            DesktopEntry entry;
            entry.id = "org.example.Decoy" + std::to_string(i);
            entry.name = "Decoy " + std::to_string(i);
            entry.startupWmClass = "CrowdedWindow";
            entry.program = "/usr/bin/crowded";
            entries.push_back(std::move(entry));
        }
        return DesktopEntryCatalog::fromEntries(std::move(entries), [](const std::string& program) { return std::optional(program); });
    }();
    return catalog;
}

void claimsOfCrowded(benchmark::State& state, const WindowEvidence& evidence) {
    const auto& catalog = crowdedCatalog();
    std::size_t claims = 0;
    for (auto _ : state) {
        const auto claimed = claimsOf(evidence, &catalog);
        const auto judgement = judge(claimed, [](const ApplicationClaim& claim) { return claim.bundleIdentifier != "org.example.Decoy99999"; });
        claims = claimed.size();
        benchmark::DoNotOptimize(judgement);
    }
    state.counters["claims"] = static_cast<double>(claims);
}

void BM_Claims_100000_entries_one_class(benchmark::State& state) {
    WindowEvidence evidence;
    evidence.own = {{}, "crowdedwindow", "CrowdedWindow"};
    evidence.process = ProcessEvidence{4242, {}, "/usr/bin/other"};
    claimsOfCrowded(state, evidence);
}
BENCHMARK(BM_Claims_100000_entries_one_class)->Unit(benchmark::kMillisecond);

void BM_Claims_100000_entries_one_program(benchmark::State& state) {
    WindowEvidence evidence;
    evidence.process = ProcessEvidence{4242, {}, "/usr/bin/crowded"};
    claimsOfCrowded(state, evidence);
}
BENCHMARK(BM_Claims_100000_entries_one_program)->Unit(benchmark::kMillisecond);

void BM_Lookup_current(benchmark::State& state) {
    const auto& index = manyIndex();
    for (auto _ : state) benchmark::DoNotOptimize(index.current());
}
BENCHMARK(BM_Lookup_current)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
