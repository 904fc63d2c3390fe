#include "Platform/X11/DesktopEntryIndex.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Concurrency/ThreadName.h"
#include "Foundation/Concurrency/ThreadPriority.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/KeyFile.h"
#include "Foundation/Files/RegularFile.h"
#include "Foundation/Files/XdgFolders.h"
#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Text/TextOperations.h"
#include "Platform/System/FolderChanges.h"
#include "Platform/System/Logger.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <exception>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace zentavo::platform {

namespace {

// A burst of changes (a package installing fifty entries) costs one or two builds, not fifty.
constexpr std::chrono::seconds kBuildInterval{1};
// A build that takes longer (tens of thousands of entries, a slow disk, a busy machine) is
// spaced so that building takes at most a third of the time: a folder written to without pause
// costs at most a third of a core, and a new entry shows within four builds' time.
constexpr int kBuildSpacing = 3;
// A build competes with nothing the user waits for; the recorder's own threads come first.
constexpr int kBuildPriorityDrop = 10;
// Files named in one log line; the rest are counted.
constexpr std::size_t kNamedInLog = 5;

const Logger& entriesLog() {
    static const Logger logger("com.zentavo.recorder", "DesktopEntries");
    return logger;
}

bool folderExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// At most kNamedInLog of `total` names, the rest counted.
std::string namedInLog(const std::vector<std::string>& names, std::size_t total) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamedInLog; ++i) text += (i == 0 ? "" : ", ") + names[i];
    const std::size_t named = std::min(names.size(), kNamedInLog);
    if (total > named) text += " and " + std::to_string(total - named) + " more";
    return text;
}

std::string namedFiles(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files.size() && i < kNamedInLog; ++i) names.push_back(files[i].string());
    return namedInLog(names, files.size());
}

}  // namespace

// What a build left out. Said when it differs from what the build before left out, so a folder
// that stays flooded is named once, not with every build.
struct DesktopEntryIndex::BuildReport {
    // Where one applications folder's reading stopped at a bound: that folder, and the first
    // subfolder or file left out.
    struct Stop {
        std::filesystem::path applications;
        std::filesystem::path first;
    };
    std::vector<std::filesystem::path> oversizedFiles;
    std::vector<std::filesystem::path> filesWithLongValues;
    std::vector<Stop> unread;      // the cap on entries
    std::vector<Stop> unwatched;   // the cap on folders
    std::vector<Stop> tooDeep;     // the bound on depth
    std::vector<std::pair<std::filesystem::path, std::string>> unreadable;  // folders and files, with the reason
    // A read failed for a cause that may pass (out of descriptors or memory, an I/O error): the
    // folders are read again without waiting for a change.
    bool retry = false;
    // Window classes entries of several applications claim, each with the IDs that claim it, and
    // entries another of the same ID hides that still claim a class or program of their own: a
    // user's entry may have been made to take a protected application's window.
    std::vector<std::string> collisions;
    std::size_t collisionCount = 0;
    std::vector<std::string> hidden;
    std::size_t hiddenCount = 0;

    void noteCollisions(const DesktopEntryCatalog& catalog) {
        for (const auto& collision : catalog.collisions(kNamedInLog, collisionCount)) {
            std::vector<std::string> ids;
            for (std::size_t i = 0; i < collision.entries.size() && i < kNamedInLog; ++i) ids.push_back(collision.entries[i]->id);
            collisions.push_back(collision.windowClass + " (" + namedInLog(ids, collision.entries.size()) + ")");
        }
        for (const auto* entry : catalog.hiddenWithOtherEvidence(kNamedInLog, hiddenCount)) hidden.push_back(entry->id);
    }

    // Every folder or file whose entries the catalog lacks.
    [[nodiscard]] std::vector<std::filesystem::path> leftOut() const {
        std::vector<std::filesystem::path> paths;
        for (const auto* stops : {&unread, &unwatched, &tooDeep}) {
            for (const auto& stop : *stops) paths.push_back(stop.first);
        }
        for (const auto& [path, why] : unreadable) paths.push_back(path);
        paths.insert(paths.end(), oversizedFiles.begin(), oversizedFiles.end());
        return paths;
    }

    [[nodiscard]] std::vector<std::string> lines(const DesktopEntryLimits& limits) const {
        std::vector<std::string> said;
        for (const auto& stop : unwatched) {
            said.push_back("Desktop entries: watching stopped at " + std::to_string(limits.maximumWatchedFolders) + " folders in " +
                           stop.applications.string() + "; " + stop.first.string() +
                           " and the folders after it are not watched or indexed");
        }
        for (const auto& stop : tooDeep) {
            said.push_back("Desktop entries: folders more than " + std::to_string(limits.maximumFolderDepth) +
                           " deep are not watched or indexed, from " + stop.first.string());
        }
        if (!oversizedFiles.empty()) {
            said.push_back("Desktop entries larger than " + std::to_string(limits.maximumFileBytes) +
                           " bytes are not indexed: " + namedFiles(oversizedFiles));
        }
        if (!filesWithLongValues.empty()) {
            said.push_back("Desktop entry values longer than " + std::to_string(limits.maximumValueBytes) + " bytes are left out, in " +
                           namedFiles(filesWithLongValues));
        }
        for (const auto& stop : unread) {
            said.push_back("Desktop entries: indexing stopped at " + std::to_string(limits.maximumEntries) + " entry files in " +
                           stop.applications.string() + "; " + stop.first.string() + " and the entries after it are not indexed");
        }
        for (const auto& [path, why] : unreadable) {
            said.push_back("Desktop entries: " + path.string() + " could not be read (" + why +
                           "); what it held when last read is kept, and it is read again");
        }
        if (collisionCount > 0) {
            said.push_back("Desktop entries of several applications claim the window classes " + namedInLog(collisions, collisionCount) +
                           "; a window of such a class is kept out while any of them is protected");
        }
        if (hiddenCount > 0) {
            said.push_back("Desktop entries hidden by another of the same ID still claim a window class or program of their own: " +
                           namedInLog(hidden, hiddenCount) + "; what they claim is kept out while that ID is protected");
        }
        if (!leftOut().empty()) {
            said.push_back("Desktop entries are incomplete: while anything is protected, a window named only by a class no entry "
                           "claims is kept out as unidentified");
        }
        return said;
    }
};

namespace {

struct ReadOutcome {
    std::optional<DesktopEntry> entry;
    bool oversized = false;
    bool longValues = false;
    // Why the file could not be read, where the cause may pass; empty when it was read, or when
    // it is no entry anyone could read (gone, not a regular file, not ours to read).
    std::string failure;
};

// Causes of a failed read that say the file is no entry anyone reads, rather than that this
// reading went wrong.
bool lastingAbsence(const std::error_code& code) {
    if (code.category() == regularFileCategory()) return code != RegularFileProblem::tooLarge;
    switch (code.value()) {
        case ENOENT: case ENOTDIR: case EACCES: case EPERM: case ELOOP: case EISDIR: case ENAMETOOLONG:
            return true;
        default:
            return false;
    }
}

ReadOutcome readEntryFile(const std::filesystem::path& file, std::string id, const DesktopEntryLimits& limits) {
    ReadOutcome outcome;
    std::string text;
    try {
        // Distributions link entries into applications/ (alternatives, flatpak exports); a link
        // is resolved (only then: resolving costs a look at every folder on the way), and what
        // it names must still be a regular file of bounded size (a FIFO in an entry's place
        // cannot stall the reader).
        std::vector<std::uint8_t> bytes;
        try {
            bytes = readRegularFile(file, limits.maximumFileBytes);
        } catch (const FileError& error) {
            if (error.code() != RegularFileProblem::symbolicLink) throw;
            bytes = readRegularFile(std::filesystem::canonical(file), limits.maximumFileBytes);
        }
        text.assign(bytes.begin(), bytes.end());
    } catch (const FileError& error) {
        outcome.oversized = error.code() == RegularFileProblem::tooLarge;
        if (!lastingAbsence(error.code()) && !outcome.oversized) outcome.failure = error.description();
        return outcome;
    } catch (const std::filesystem::filesystem_error& error) {
        if (!lastingAbsence(error.code())) outcome.failure = error.code().message();
        return outcome;
    }
    DesktopEntry entry;
    entry.id = std::move(id);
    bool isApplication = false;
    bool hidden = false;
    enum Key : unsigned { type = 1, name = 2, wmClass = 4, icon = 8, exec = 16, tryExec = 32, noDisplay = 64, hide = 128 };
    unsigned seen = 0;  // a key given twice keeps its first value
    xdg::forEachKeyFileValue(text, [&](std::string_view group, std::string_view key, std::string_view value) {
        if (group != "Desktop Entry") return true;
        const auto take = [&](Key which, auto&& apply) {
            if ((seen & which) != 0) return;
            seen |= which;
            if (value.size() > limits.maximumValueBytes) {
                outcome.longValues = true;
                return;
            }
            apply();
        };
        if (key == "Type") take(type, [&] { isApplication = value == "Application"; });
        else if (key == "Name") take(name, [&] { entry.name = xdg::unescapedValue(value); });
        else if (key == "StartupWMClass") take(wmClass, [&] { entry.startupWmClass = xdg::unescapedValue(value); });
        else if (key == "Icon") take(icon, [&] { entry.icon = xdg::unescapedValue(value); });
        else if (key == "Exec") take(exec, [&] { entry.program = DesktopEntryIndex::programOfExec(xdg::unescapedValue(value)); });
        else if (key == "TryExec") take(tryExec, [&] { entry.tryExec = xdg::unescapedValue(value); });
        else if (key == "NoDisplay") take(noDisplay, [&] { entry.noDisplay = value == "true"; });
        else if (key == "Hidden") take(hide, [&] { hidden = value == "true"; });
        return true;
    });
    // Hidden=true means the entry was deleted by the user or the distribution.
    if (isApplication && !hidden) outcome.entry = std::move(entry);
    return outcome;
}

}  // namespace

// What the last build read, by file, with the state each file had when it was read: a file
// whose state is the same is not read again.
struct DesktopEntryIndex::ReadCache {
    struct State {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified = 0;  // nanoseconds
        std::int64_t changed = 0;
        bool operator==(const State&) const = default;
    };
    struct Read {
        State state;
        ReadOutcome outcome;
    };
    TextMap<Read> files;

    // The state of what `file` names (a link is followed); nothing when it cannot be looked at.
    static std::optional<State> stateOf(const std::filesystem::path& file) {
        struct stat status {};
        if (::stat(file.c_str(), &status) != 0) return std::nullopt;
        const auto nanoseconds = [](const timespec& time) { return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; };
        return State{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
    }
};

std::optional<DesktopEntry> DesktopEntryIndex::readEntry(const std::filesystem::path& file, std::string id,
                                                         const DesktopEntryLimits& limits) {
    return readEntryFile(file, std::move(id), limits).entry;
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<std::filesystem::path> applicationFolders, DesktopEntryLimits limits)
    : folders_(std::move(applicationFolders)),
      limits_(limits),
      changes_(std::make_unique<FolderChanges>()),
      reads_(std::make_unique<ReadCache>()),
      thread_([this] { run(); }) {}

DesktopEntryIndex::~DesktopEntryIndex() {
    stopping_ = true;
    changes_->interrupt();
    thread_.join();
}

std::shared_ptr<DesktopEntryIndex> DesktopEntryIndex::shared() {
    static const auto index = std::make_shared<DesktopEntryIndex>(standardFolders());
    return index;
}

std::vector<std::filesystem::path> DesktopEntryIndex::standardFolders() {
    std::vector<std::filesystem::path> folders;
    for (const auto& data : xdg::dataFolders()) folders.push_back(data / "applications");
    return folders;
}

std::shared_ptr<const DesktopEntryCatalog> DesktopEntryIndex::current() const noexcept {
    const std::lock_guard lock(mutex_);
    return catalog_;
}

std::shared_ptr<const DesktopEntryCatalog> DesktopEntryIndex::waitForCatalog() const {
    const ScopedBlockingCall blocking("wait for the desktop entries");
    std::unique_lock lock(mutex_);
    published_.wait(lock, [this] { return catalog_ != nullptr; });
    return catalog_;
}

std::optional<DesktopEntry> DesktopEntryIndex::entryWithId(const std::string& id) const {
    const auto catalog = waitForCatalog();
    if (const auto* entry = catalog->entryWithId(id)) return *entry;
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::entryForWindowClass(const std::string& instanceName,
                                                                   const std::string& className) const {
    const auto catalog = waitForCatalog();
    if (const auto* entry = catalog->entryForWindowClass(instanceName, className)) return *entry;
    return std::nullopt;
}

std::vector<DesktopEntry> DesktopEntryIndex::entriesForExecutable(const std::filesystem::path& executable) const {
    std::error_code error;
    const auto wanted = std::filesystem::canonical(executable, error);
    if (error) return {};
    const auto catalog = waitForCatalog();
    std::vector<DesktopEntry> entries;
    for (const auto* entry : catalog->entriesForExecutable(wanted.string())) entries.push_back(*entry);
    return entries;
}

void DesktopEntryIndex::run() {
    nameCurrentThread("desktop-entries");
    lowerCurrentThreadPriority(kBuildPriorityDrop);
    auto nextBuild = std::chrono::steady_clock::now();
    std::vector<std::string> lastSaid;
    while (!stopping_) {
        for (auto now = std::chrono::steady_clock::now(); now < nextBuild && !stopping_; now = std::chrono::steady_clock::now()) {
            (void)changes_->wait(std::chrono::ceil<std::chrono::milliseconds>(nextBuild - now));
        }
        if (stopping_) return;
        const auto started = std::chrono::steady_clock::now();

        BuildReport report;
        std::shared_ptr<const DesktopEntryCatalog> catalog;
        try {
            catalog = build(report);
            if (!catalog) return;  // stopping
        } catch (const std::exception& error) {
            // Out of memory, most likely: the catalog in place stays. Waiters for the first are
            // answered with an empty one rather than left waiting.
            entriesLog().error(std::string("Desktop entries could not be read: ") + error.what());
            if (!current()) {
                catalog = std::make_shared<const DesktopEntryCatalog>(
                    DesktopEntryCatalog::fromEntries({}, {}, std::vector<std::filesystem::path>(folders_.begin(), folders_.end())));
            }
            report.retry = true;
        }
        // Spaced by the time a build took, not the processor time it used: a build slowed by a
        // busy machine is spaced further too, and a change waits a few builds at most.
        nextBuild = started + std::max<std::chrono::steady_clock::duration>(
                                  kBuildInterval, (std::chrono::steady_clock::now() - started) * kBuildSpacing);
        // Said before the swap, so whoever sees this catalog can find what it left out.
        auto said = report.lines(limits_);
        if (said != lastSaid) {
            for (const auto& line : said) entriesLog().notice(line);
            lastSaid = std::move(said);
        }
        if (catalog) {
            std::unique_lock lock(mutex_);
            std::swap(catalog_, catalog);
            lock.unlock();
            published_.notify_all();
            catalog.reset();  // the one replaced is let go here, not under the lock
        }
        // A reading that failed is tried again at the next build's time, changed or not.
        while (!report.retry && !stopping_ && changes_->wait(std::nullopt) != FolderChanges::Wake::changed) {
        }
    }
}

std::shared_ptr<const DesktopEntryCatalog> DesktopEntryIndex::build(BuildReport& report) {
    changes_->restart();
    // In precedence order, every entry of an ID: the catalog keeps what a hidden one claims.
    std::vector<DesktopEntry> entries;
    ReadCache next;

    const auto take = [&](ReadOutcome outcome) {
        if (outcome.entry) entries.push_back(std::move(*outcome.entry));
    };
    // A folder that could not be listed in full keeps every entry read below it before whose
    // file is still as it was then: one failed listing takes nothing away.
    const auto keepEarlierReads = [&](const std::filesystem::path& folder) {
        const std::string prefix = folder.native() + "/";
        for (const auto& [path, read] : reads_->files) {
            if (!path.starts_with(prefix) || next.files.contains(path) || !read.outcome.entry) continue;
            if (ReadCache::stateOf(path) != read.state) continue;
            next.files.emplace(path, read);
            take(read.outcome);
        }
    };

    for (const auto& root : folders_) {
        if (!folderExists(root)) {
            changes_->watchForAppearance(root);
            continue;
        }
        // Each applications folder has the bounds to itself, and its own entries are read before
        // any subfolder's: no flood below one folder keeps out another folder's entries, or its
        // own. Each folder is watched before it is listed, so a change made while it is read
        // starts another build; one that cannot be watched within the bound is not read either.
        changes_->watch(root);
        std::size_t foldersWatched = 1;
        std::size_t filesRead = 0;
        bool tooDeep = false;
        bool unwatched = false;
        std::deque<std::pair<std::filesystem::path, std::size_t>> pending{{root, 0}};
        while (!pending.empty()) {
            const auto [folder, depth] = std::move(pending.front());
            pending.pop_front();
            // Its entries' IDs begin with its place below the applications folder, '/' as '-'.
            std::string idPrefix = depth == 0 ? std::string() : folder.lexically_relative(root).generic_string() + "/";
            std::replace(idPrefix.begin(), idPrefix.end(), '/', '-');
            std::vector<std::filesystem::path> subfolders;
            bool capped = false;
            std::error_code error;
            for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
                if (stopping_) return nullptr;
                const auto& path = it->path();
                std::error_code typeError;
                if (it->is_directory(typeError)) {
                    // Linked folders are not descended into, so they are not watched either.
                    if (!it->is_symlink(typeError)) subfolders.push_back(path);
                    continue;
                }
                if (path.extension() != ".desktop" || !it->is_regular_file(typeError)) continue;
                // The ID is the entry's place below the folder, not its link's target's.
                const std::string name = path.filename().native();
                std::string id = idPrefix + name.substr(0, name.size() - std::string_view(".desktop").size());
                if (depth > 0 && filesRead >= limits_.maximumEntries) {
                    report.unread.push_back({root, path});
                    capped = true;
                    break;
                }
                ++filesRead;
                // Looked at before it is read: a change while it is read shows at the next build.
                const auto state = ReadCache::stateOf(path);
                const auto cached = state ? reads_->files.find(path.native()) : reads_->files.end();
                if (cached != reads_->files.end() && cached->second.state == *state) {
                    // Unchanged: the read moves over to this build's cache as it is.
                    auto moved = next.files.insert(reads_->files.extract(cached)).position;
                    const ReadOutcome& outcome = moved->second.outcome;
                    if (outcome.oversized) report.oversizedFiles.push_back(path);
                    if (outcome.longValues) report.filesWithLongValues.push_back(path);
                    if (outcome.entry) entries.push_back(*outcome.entry);
                    continue;
                }
                ReadOutcome outcome = readEntryFile(path, std::move(id), limits_);
                if (!outcome.failure.empty()) {
                    // What it held when last read stays until it is read again, at the next
                    // build, under the state it was read in.
                    report.unreadable.emplace_back(path, outcome.failure);
                    report.retry = true;
                    const auto earlier = reads_->files.find(path.native());
                    if (earlier == reads_->files.end()) continue;
                    next.files.insert_or_assign(path.native(), earlier->second);
                    take(earlier->second.outcome);
                    continue;
                }
                if (state) next.files.insert_or_assign(path.native(), ReadCache::Read{*state, outcome});
                if (outcome.oversized) report.oversizedFiles.push_back(path);
                if (outcome.longValues) report.filesWithLongValues.push_back(path);
                take(std::move(outcome));
            }
            if (capped) break;
            if (error && !lastingAbsence(error)) {
                report.unreadable.emplace_back(folder, error.message());
                report.retry = true;
                keepEarlierReads(folder);
            }
            // In name order, so a bound leaves out the same folders at every build.
            std::sort(subfolders.begin(), subfolders.end());
            // Only the first folder past each bound is named: the ones after it follow from it.
            for (auto& subfolder : subfolders) {
                if (depth + 1 > limits_.maximumFolderDepth) {
                    if (!tooDeep) report.tooDeep.push_back({root, std::move(subfolder)});
                    tooDeep = true;
                    break;
                }
                if (foldersWatched >= limits_.maximumWatchedFolders) {
                    if (!unwatched) report.unwatched.push_back({root, std::move(subfolder)});
                    unwatched = true;
                    break;
                }
                ++foldersWatched;
                changes_->watch(subfolder);
                pending.emplace_back(std::move(subfolder), depth + 1);
            }
        }
    }
    reads_->files = std::move(next.files);
    auto catalog = std::make_shared<const DesktopEntryCatalog>(DesktopEntryCatalog::fromEntries(std::move(entries), {}, report.leftOut()));
    report.noteCollisions(*catalog);
    return catalog;
}

std::string DesktopEntryIndex::programOfExec(const std::string& exec) {
    // Words are split on spaces; a double-quoted word keeps its spaces and takes \", \`, \$ and
    // \\ as the characters they escape.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char ch = exec[i];
        if (quoted) {
            if (ch == '\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (ch == '"') {
                quoted = false;
            } else {
                word += ch;
            }
        } else if (ch == '"') {
            quoted = true;
            inWord = true;
        } else if (ch == ' ' || ch == '\t') {
            if (inWord) words.push_back(std::exchange(word, {}));
            inWord = false;
            if (words.size() > 64) break;  // only the first few words ever matter
        } else {
            word += ch;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    std::size_t first = 0;
    if (first < words.size() && (words[first] == "env" || words[first] == "/usr/bin/env")) {
        ++first;
        while (first < words.size() && (words[first].find('=') != std::string::npos || words[first].starts_with('-'))) ++first;
    }
    return first < words.size() ? words[first] : std::string();
}

}  // namespace zentavo::platform
