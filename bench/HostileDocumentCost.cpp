// What opening a hostile Studio project file costs: a small valid project whose first member is
// a key the project does not know holding a huge value. Each open runs in its own process so
// its peak resident memory is its own.
//
//   bench_HostileDocumentCost make zeros|objects|halves|string|members MEGABYTES FILE
//   bench_HostileDocumentCost make real CLIPS FILE   (a real project of that many clips)
//   bench_HostileDocumentCost open FILE [--unbounded]
//   bench_HostileDocumentCost defaults FILE   (the same, read as the stored settings file)
//
// `open` reads the file through the project's document store and prints the wall time, the
// process's peak resident memory and the outcome; --unbounded reads it the way the store did
// before its bounds (the whole file, copied to text, parsed to a tree without bounds).

#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Files/RegularFile.h"
#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Project/EditorProjectManifest.h"
#include "Platform/System/UserDefaults.h"
#include "Support/LargeProject.h"
#include "ZentavoWorkspace/AtomicWorkspaceDocumentStore.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace zentavo;
using namespace zentavo::editor;

EditorProjectManifest smallProject() {
    return EditorProjectManifest(EditorProjectSchemaVersion::current(), ProjectID::validating("bench"), "Bench", Date{0}, std::nullopt,
                                 EditorProjectCanvas(PixelSize(1920, 1080), 30, RGBAColor::black), {}, EditorTimeline(1, {}, {}, {}), {});
}

int make(const std::string& shape, long megabytes, const std::string& path) {
    if (shape == "real") {
        std::ofstream(path, std::ios::binary)
            << json::encode(bench::largeProject(static_cast<int>(megabytes)), workspace::AtomicWorkspaceDocumentStore::encodingOptions());
        return 0;
    }
    const std::string project = json::encode(smallProject(), workspace::AtomicWorkspaceDocumentStore::encodingOptions());
    std::ofstream out(path, std::ios::binary);
    out << "{\"unknown\":";
    const std::size_t total = static_cast<std::size_t>(megabytes) << 20;
    std::string unit = shape == "zeros" ? "0," : shape == "objects" ? "{}," : shape == "halves" ? "0.5," : "xxxxxxxx";
    if (shape == "members") {  // objects of as many distinct keys as the store allows
        unit = "{";
        for (std::size_t k = 0; k + 1 < workspace::AtomicWorkspaceDocumentStore::documentBounds.maximumObjectMembers; ++k) {
            unit += "\"k" + std::to_string(k) + "\":0,";
        }
        unit += "\"end\":0},";
    }
    std::string chunk;
    while (chunk.size() < (1 << 20)) chunk += unit;
    out << (shape == "string" ? "\"" : "[");
    for (std::size_t written = 0; written < total; written += chunk.size()) out << chunk;
    out << (shape == "string" ? "\"," : "0],") << project.substr(1);
    return 0;
}

int openProject(const std::string& path, int unbounded) {
    const auto start = std::chrono::steady_clock::now();
    std::string outcome = "opened";
    try {
        if (unbounded == 2) {
            const platform::UserDefaults defaults(path);
            outcome = std::to_string(defaults.keys().size()) + " keys";
        } else if (unbounded) {
            const auto bytes = readRegularFile(path, 256 << 20);
            const std::string text(bytes.begin(), bytes.end());
            (void)json::decode<EditorProjectManifest>(text, {.dateStrategy = json::DateStrategy::secondsSince1970});
        } else {
            DrivenLoop loop;
            workspace::AtomicWorkspaceDocumentStore store(std::make_shared<workspace::LocalWorkspaceFileManager>(), loop.executor());
            (void)loop.runToCompletion(store.load<EditorProjectManifest>(workspace::DocumentURL::fileURL(path)));
        }
    } catch (const Error& error) {
        outcome = error.message();
    } catch (const std::exception& error) {
        outcome = error.what();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%.2f s, peak %ld MB: %s\n", seconds, usage.ru_maxrss / 1024, outcome.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make" && argc == 5) return make(argv[2], std::stol(argv[3]), argv[4]);
    if (command == "open" && argc >= 3) return openProject(argv[2], argc > 3 && std::string(argv[3]) == "--unbounded");
    if (command == "defaults" && argc == 3) return openProject(argv[2], 2);
    std::fprintf(stderr, "usage: %s make zeros|objects|halves|string|members MEGABYTES FILE | open FILE [--unbounded]\n", argv[0]);
    return 2;
}
