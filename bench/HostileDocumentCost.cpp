// What opening a hostile Studio project or meeting bundle costs: a small valid document whose
// first member is a key the document does not know holding a huge value, or a document of
// many records. Each open runs in its own process so its peak resident memory is its own.
//
//   bench_HostileDocumentCost make zeros|objects|halves|empty-strings|string|texts|members MEGABYTES FILE
//   bench_HostileDocumentCost make real CLIPS FILE     (a real project of that many clips)
//   bench_HostileDocumentCost make assets COUNT FILE   (a project of that many asset entries)
//   bench_HostileDocumentCost make meeting-objects|meeting-zeros COUNT FILE   (COUNT `{}` or 0
//       in an unknown member of a meeting bundle)
//   bench_HostileDocumentCost make meeting-speakers|meeting-segments|meeting-texts COUNT FILE
//   bench_HostileDocumentCost make meeting-keys COUNT FILE   (an unknown member of a meeting
//       bundle holding one object of COUNT keys of 73,000 bytes, alike but for their last 8)
//   bench_HostileDocumentCost make meeting-tracks|meeting-tracks-plain COUNT FILE   (a recording
//       of COUNT audio tracks, indexed by multiples of the bucket count a std::unordered_set of
//       that many integers ends with, or 0, 1, 2, ...)
//   bench_HostileDocumentCost make captions ITEMS CUES FILE [FRAMES]   (ITEMS caption items over
//       one caption asset of CUES one-frame cues, each item showing FRAMES of them, 2 unless given)
//   bench_HostileDocumentCost make colliding-captions ITEMS FILE   (ITEMS one-frame caption items
//       over as many cues, their 128-byte identifiers all of one std::hash<std::string> value)
//   bench_HostileDocumentCost open FILE [--unbounded | --cancel-after SECONDS]
//   bench_HostileDocumentCost plan FILE [--cancel-after SECONDS]   (opens as `open`, then lays
//       out the export plan as the Studio export does, cancelled that many seconds into it)
//   bench_HostileDocumentCost open-meeting FILE [--cancel-after SECONDS]
//   bench_HostileDocumentCost check-meeting FILE [--cancel-after SECONDS]   (decodes, then
//       validates the bundle and composes its report, each timed on its own; the cancel, when
//       asked, falls on the validation)
//   bench_HostileDocumentCost defaults FILE   (the same, read as the stored settings file)
//   bench_HostileDocumentCost estimate FILE   (what the bounds charge for the file's tree)
//   bench_HostileDocumentCost tree FILE       (the parse alone, under the meeting bounds)
//
// `open` reads the file through the project's document store and prints the wall time, the
// process's peak resident memory and the outcome; --unbounded reads it the way the store did
// before its bounds (the whole file, copied to text, parsed to a tree without bounds);
// --cancel-after cancels the open that many seconds in and also prints how long it took to end
// after the cancel. `open-meeting` decodes a meeting bundle as the meeting engine does.

#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Task.h"
#include "Foundation/Files/RegularFile.h"
#include "Foundation/Json/Json.h"
#include "Foundation/Json/JsonValue.h"
#include "ZentavoEditor/Project/EditorProjectManifest.h"
#include "Platform/System/UserDefaults.h"
#include "Support/DelayedCancel.h"
#include "Support/LargeMeeting.h"
#include "Support/CollidingIntegers.h"
#include "Support/CollidingTexts.h"
#include "Support/LargeProject.h"
#include "ZentavoEditorIntegration/EditorRenderPlanAdapter.h"
#include "ZentavoMeeting/Contracts/MeetingBundleValidator.h"
#include "ZentavoMeeting/Contracts/MeetingJson.h"
#include "ZentavoMeeting/Report/MeetingReportComposer.h"
#include "ZentavoWorkspace/AtomicWorkspaceDocumentStore.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace {

using namespace zentavo;
using namespace zentavo::editor;

EditorProjectManifest smallProject() {
    return EditorProjectManifest(EditorProjectSchemaVersion::current(), ProjectID::validating("bench"), "Bench", Date{0}, std::nullopt,
                                 EditorProjectCanvas(PixelSize(1920, 1080), 30, RGBAColor::black), {}, EditorTimeline(1, {}, {}, {}), {});
}

std::string withUnknownMember(const std::string& document, const std::string& unit, long count) {
    std::string text = "{\"unknown\":[";
    text.reserve(unit.size() * static_cast<std::size_t>(count) + document.size() + 16);
    for (long i = 0; i < count; ++i) text += unit;
    text += "0]," + document.substr(1);
    return text;
}

int makeMeeting(const std::string& shape, long count, const std::string& path) {
    using namespace zentavo::meeting;
    std::string text;
    if (shape == "meeting-objects" || shape == "meeting-zeros") {
        text = withUnknownMember(encodeMeetingJson(fixtures::bundle()), shape == "meeting-objects" ? "{}," : "0,", count);
    } else if (shape == "meeting-texts") {  // COUNT speakers, each named by a string as long as the bounds allow
        MeetingBundle bundle = fixtures::bundle();
        const std::string name(meetingDocumentBounds.maximumStringBytes, 'x');
        for (long i = 0; i < count; ++i) {
            bundle.transcript->speakers.push_back(MeetingSpeaker{SpeakerID("speaker-" + std::to_string(i)), name, std::nullopt, false});
        }
        text = encodeMeetingJson(bundle);
    } else if (shape == "meeting-keys") {
        const std::string bundle = encodeMeetingJson(fixtures::bundle());
        const std::string stem(73'000 - 8, 'k');
        text.reserve(static_cast<std::size_t>(count) * (stem.size() + 16) + bundle.size() + 16);
        text = "{\"unknown\":{";
        for (long i = 0; i < count; ++i) {
            char last[16];
            std::snprintf(last, sizeof last, "%08ld", i);
            text += (i > 0 ? ",\"" : "\"") + stem + last + "\":0";
        }
        text += "}," + bundle.substr(1);
    } else if (shape == "meeting-tracks" || shape == "meeting-tracks-plain") {
        MeetingBundle bundle = fixtures::bundle();
        const auto indexes = test::collidingIntegers(static_cast<std::size_t>(count));
        bundle.recording.audioTracks.clear();
        for (long i = 0; i < count; ++i) {
            const std::int64_t index = shape == "meeting-tracks" ? indexes[static_cast<std::size_t>(i)] : i;
            bundle.recording.audioTracks.push_back(RecordingAudioTrack{index, RecordingAudioRole::mixed, 1, 48'000});
        }
        text = encodeMeetingJson(bundle);
    } else if (shape == "meeting-speakers") {
        MeetingBundle bundle = fixtures::bundle();
        for (long i = 0; i < count; ++i) {
            bundle.transcript->speakers.push_back(MeetingSpeaker{SpeakerID("speaker-" + std::to_string(i)), "Speaker", std::nullopt, false});
        }
        text = encodeMeetingJson(bundle);
    } else {
        text = encodeMeetingJson(bench::largeMeetingBundle(static_cast<int>(count), std::max(1, static_cast<int>(count / 100))));
    }
    std::ofstream(path, std::ios::binary) << text;
    return 0;
}

// Written compact, as a file made elsewhere may be: the store reads it all the same.
int makeCaptions(long items, long cues, long frames, const std::string& path) {
    json::EncodingOptions options = workspace::AtomicWorkspaceDocumentStore::encodingOptions();
    options.prettyPrinted = false;
    std::ofstream(path, std::ios::binary) << json::encode(bench::captionProject(static_cast<int>(items), static_cast<int>(cues), static_cast<int>(frames)), options);
    return 0;
}

// The items are named "caption-N" while the project is made and renamed in its text, so making
// the file costs no validation of the colliding identifiers.
int makeCollidingCaptions(long items, const std::string& path) {
    json::EncodingOptions options = workspace::AtomicWorkspaceDocumentStore::encodingOptions();
    options.prettyPrinted = false;
    const std::string text = json::encode(bench::captionProject(static_cast<int>(items), static_cast<int>(items), 1), options);
    const auto ids = test::collidingTexts(static_cast<std::size_t>(items), 128, test::identifierBytes);
    std::ofstream(path, std::ios::binary) << test::renamingNumbered(text, "caption-", ids);
    return 0;
}

int make(const std::string& shape, long megabytes, const std::string& path) {
    if (shape == "colliding-captions") return makeCollidingCaptions(megabytes, path);
    if (shape.starts_with("meeting-")) return makeMeeting(shape, megabytes, path);
    if (shape == "assets") {
        EditorProjectManifest project = bench::largeProject(static_cast<int>(megabytes));
        project = project.replacingTimeline(EditorTimeline(1, {}, {}, {}), project.modifiedAt());
        std::ofstream(path, std::ios::binary) << json::encode(project, workspace::AtomicWorkspaceDocumentStore::encodingOptions());
        return 0;
    }
    if (shape == "real") {
        std::ofstream(path, std::ios::binary)
            << json::encode(bench::largeProject(static_cast<int>(megabytes)), workspace::AtomicWorkspaceDocumentStore::encodingOptions());
        return 0;
    }
    const std::string project = json::encode(smallProject(), workspace::AtomicWorkspaceDocumentStore::encodingOptions());
    std::ofstream out(path, std::ios::binary);
    out << "{\"unknown\":";
    const std::size_t total = static_cast<std::size_t>(megabytes) << 20;
    std::string unit = shape == "zeros" ? "0," : shape == "objects" ? "{}," : shape == "halves" ? "0.5," : shape == "empty-strings" ? "\"\"," : "xxxxxxxx";
    if (shape == "texts") unit = "\"" + std::string(workspace::AtomicWorkspaceDocumentStore::documentBounds.maximumStringBytes, 'x') + "\",";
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

void report(std::chrono::steady_clock::time_point start, const std::string& outcome, DelayedCancel& cancel) {
    const std::optional<double> afterCancel = cancel.secondsSinceCancel();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%.2f s, peak %ld MB: %s", seconds, usage.ru_maxrss / 1024, outcome.c_str());
    if (afterCancel) std::printf(" (ended %.3f s after the cancel)", *afterCancel);
    std::printf("\n");
}

// The smallest tree bound that admits the file: what the bounds estimate its tree to cost.
int estimate(const std::string& path) {
    const auto bytes = readRegularFile(path, 256 << 20);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The bounds are checked before a tree is built, so a refused probe is one pass over the text;
    // an admitted one is parsed.
    std::size_t low = 0, high = std::size_t{1} << 36;
    while (high - low > (1 << 16)) {
        const std::size_t middle = low + (high - low) / 2;
        try {
            (void)json::parse(text, {.maximumTreeBytes = middle});
            high = middle;
        } catch (const json::DecodingError&) {
            low = middle;
        }
    }
    std::printf("%.1f MB estimated for %.1f MB of text\n", static_cast<double>(high) / (1 << 20), static_cast<double>(bytes.size()) / (1 << 20));
    return 0;
}

int openMeeting(const std::string& path, std::optional<double> cancelAfter) {
    const auto start = std::chrono::steady_clock::now();
    std::stop_source stop;
    DelayedCancel cancel(cancelAfter, [&stop] { stop.request_stop(); });
    std::string outcome = "read";
    try {
        // Room for a document at the bounds' tree of 288 MB whose text is as large.
        const auto bytes = readRegularFile(path, 512 << 20);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const auto heapInUse = [] {
            const struct mallinfo2 info = mallinfo2();
            return static_cast<double>(info.uordblks + info.hblkhd) / (1 << 20);
        };
        const double before = heapInUse();
        const auto bundle = meeting::decodeMeetingJson<meeting::MeetingBundle>(text, stop.get_token());
        const double records = heapInUse() - before;
        char figures[160];
        std::snprintf(figures, sizeof figures, "read, %zu segments (records %.0f MB, text %.0f MB)",
                      bundle.transcript ? bundle.transcript->segments.size() : 0, records, static_cast<double>(bytes.size()) / (1 << 20));
        outcome = figures;
    } catch (const Error& error) {
        outcome = error.message();
    }
    report(start, outcome, cancel);
    return 0;
}

// What a meeting bundle costs once read: its validation, then its report's composition (which
// validates the bundle itself), each timed on its own.
int checkMeeting(const std::string& path, std::optional<double> cancelAfter) {
    using namespace zentavo::meeting;
    const auto bytes = readRegularFile(path, 512 << 20);
    std::optional<MeetingBundle> read;
    try {
        read = decodeMeetingJson<MeetingBundle>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const Error& error) {
        std::printf("not read: %s\n", error.message().c_str());
        return 0;
    }
    const MeetingBundle& bundle = *read;
    std::printf("%zu audio tracks, %.1f MB\n", bundle.recording.audioTracks.size(), static_cast<double>(bytes.size()) / 1e6);

    auto start = std::chrono::steady_clock::now();
    std::stop_source stop;
    std::string outcome;
    {
        DelayedCancel cancel(cancelAfter, [&stop] { stop.request_stop(); });
        try {
            const auto issues = MeetingBundleValidator::issues(bundle, stop.get_token());
            outcome = "validated, " + std::to_string(issues.size()) + " issues";
        } catch (const Error& error) {
            outcome = "validation: " + error.message();
        }
        report(start, outcome, cancel);
    }
    start = std::chrono::steady_clock::now();
    DelayedCancel none(std::nullopt, {});
    try {
        const auto document = MeetingReportComposer::compose(bundle, ReportID("bench"), Date{1765550000.5});
        outcome = "composed, " + std::to_string(document.topics.size()) + " topics";
    } catch (const Error& error) {
        outcome = "composition: " + error.message();
    }
    report(start, outcome, none);
    return 0;
}

int openProject(const std::string& path, int unbounded, std::optional<double> cancelAfter = std::nullopt) {
    const auto start = std::chrono::steady_clock::now();
    std::string outcome = "opened";
    std::optional<Task<EditorProjectManifest>> task;
    DelayedCancel cancel(cancelAfter, [&task] { task->cancel(); });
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
            task = Task<EditorProjectManifest>::spawn(store.load<EditorProjectManifest>(workspace::DocumentURL::fileURL(path)),
                                                      loop.executor());
            (void)loop.runToCompletion(task->value(), std::chrono::minutes(10));
        }
    } catch (const Error& error) {
        outcome = error.message();
    } catch (const std::exception& error) {
        outcome = error.what();
    }
    report(start, outcome, cancel);
    return 0;
}

// Opens as `open` does and reports it, then plans; the cancel, when asked, falls on the planning.
int planProject(const std::string& path, std::optional<double> cancelAfter) {
    const auto start = std::chrono::steady_clock::now();
    std::optional<EditorProjectManifest> project;
    try {
        DrivenLoop loop;
        workspace::AtomicWorkspaceDocumentStore store(std::make_shared<workspace::LocalWorkspaceFileManager>(), loop.executor());
        project = loop.runToCompletion(store.load<EditorProjectManifest>(workspace::DocumentURL::fileURL(path)), std::chrono::minutes(10));
    } catch (const std::exception& error) {
        DelayedCancel none(std::nullopt, {});
        report(start, std::string("open: ") + error.what(), none);
        return 0;
    }
    DelayedCancel none(std::nullopt, {});
    report(start, "opened", none);

    const auto planning = std::chrono::steady_clock::now();
    std::stop_source stop;
    DelayedCancel cancel(cancelAfter, [&stop] { stop.request_stop(); });
    std::string outcome;
    try {
        const render::EditorRenderPlan plan = render::EditorRenderPlanAdapter::makePlan(*project, stop.get_token());
        outcome = "planned, " + std::to_string(plan.visualLayers.size()) + " visual layers";
    } catch (const std::exception& error) {
        outcome = error.what();
    }
    report(planning, outcome, cancel);
    return 0;
}

std::optional<double> cancelAfter(int argc, char** argv) {
    if (argc > 4 && std::string(argv[3]) == "--cancel-after") return std::stod(argv[4]);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make" && (argc == 6 || argc == 7) && std::string(argv[2]) == "captions") {
        return makeCaptions(std::stol(argv[3]), std::stol(argv[4]), argc == 7 ? std::stol(argv[6]) : 2, argv[5]);
    }
    if (command == "make" && argc == 5) return make(argv[2], std::stol(argv[3]), argv[4]);
    if (command == "plan" && argc >= 3) return planProject(argv[2], cancelAfter(argc, argv));
    if (command == "open" && argc >= 3) {
        return openProject(argv[2], argc > 3 && std::string(argv[3]) == "--unbounded", cancelAfter(argc, argv));
    }
    if (command == "open-meeting" && argc >= 3) return openMeeting(argv[2], cancelAfter(argc, argv));
    if (command == "check-meeting" && argc >= 3) return checkMeeting(argv[2], cancelAfter(argc, argv));
    if (command == "estimate" && argc == 3) return estimate(argv[2]);
    if (command == "tree" && argc == 3) {  // the parse alone, under the meeting bounds
        const auto start = std::chrono::steady_clock::now();
        const auto bytes = readRegularFile(argv[2], 512 << 20);
        const double read = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("read %.2f s, peak %ld MB; ", read, usage.ru_maxrss / 1024);
        const json::Value tree = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                             meeting::meetingDocumentBounds);
        DelayedCancel none(std::nullopt, {});
        report(start, "parsed", none);
        return 0;
    }
    if (command == "defaults" && argc == 3) return openProject(argv[2], 2);
    std::fprintf(stderr,
                 "usage: %s make zeros|objects|halves|empty-strings|string|texts|members MEGABYTES FILE | make real|assets|"
                 "meeting-objects|meeting-zeros|meeting-speakers|meeting-segments|meeting-texts|meeting-keys|meeting-tracks|meeting-tracks-plain|colliding-captions COUNT FILE | make captions ITEMS CUES FILE [FRAMES] | "
                 "open FILE [--unbounded | --cancel-after SECONDS] | plan FILE [--cancel-after SECONDS] | "
                 "open-meeting|check-meeting FILE [--cancel-after SECONDS] | defaults FILE | estimate FILE\n",
                 argv[0]);
    return 2;
}
