/*
 * Sorts desktop entries into indexes once and then answers which of them a window class, an ID or
 * an executable path points to. Building splits the entries into visible ones and hidden ones,
 * whose ID an earlier entry already holds, and fills the indexes with places in those two vectors.
 * Nothing may therefore reorder either vector once it is indexed. IDs and window classes are
 * compared in lower case, executable paths exactly as resolved. The pointers handed out lead into
 * the catalog's own vectors and are good only while those stay as they are.
 */
#include "Platform/X11/DesktopEntryCatalog.h"

#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Text/TextOperations.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

namespace zentavo::platform {

namespace {

// The suffix matches in any case but goes only when something stands before it: "Foo.Desktop"
// becomes "Foo", while ".desktop" alone comes back whole. The result views the caller's
// characters, so it must not outlive them.
std::string_view withoutDesktopSuffix(std::string_view id) {
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && asciiLowercased(id.substr(id.size() - suffix.size())) == suffix) id.remove_suffix(suffix.size());
    return id;
}

// Where a program named in an entry lives: an absolute path as it is, a bare name found in PATH,
// both with links resolved; nothing when no such file exists. Each PATH folder's names are read
// once, so a name that is nowhere (most of them, in a large catalog) costs no look at the disk,
// and only a program found is resolved (a look at every folder on its way).
class ProgramsInPath {
public:
    ProgramsInPath() {
        const char* searchPath = std::getenv("PATH");
        const std::string_view dirs = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
        // The bound is inclusive so that the step past the last piece is what ends the loop: for
        // "/a:/b" (size 5) the pieces start at 0 and 3, then start becomes 6.
        for (std::size_t start = 0; start <= dirs.size();) {
            const auto end = std::min(dirs.find(':', start), dirs.size());
            const auto dir = dirs.substr(start, end - start);
            start = end + 1;
            // An empty or relative piece would make the answer depend on the current directory.
            if (dir.empty() || dir[0] != '/') continue;
            Folder folder{std::filesystem::path(dir), {}, true};
            std::error_code error;
            // The error_code forms keep a missing or unreadable folder from throwing. A failure
            // halfway leaves a partial set of names, which must not be used to rule a program out.
            for (std::filesystem::directory_iterator it(folder.path, error), last; !error && it != last; it.increment(error)) {
                folder.names.insert(it->path().filename().string());
            }
            folder.listed = !error;  // a folder that may be searched but not listed is asked name by name
            folders_.push_back(std::move(folder));
        }
    }

    // PATH order decides: the first folder where the name resolves to a regular file wins, and a
    // broken link or a subfolder of that name lets the search go on.
    std::optional<std::string> operator()(const std::string& program) const {
        if (program.empty()) return std::nullopt;
        if (program.find('/') != std::string::npos) {
            if (program[0] != '/') return std::nullopt;  // relative paths are not allowed in entries
            return resolved(program);
        }
        for (const auto& folder : folders_) {
            if (folder.listed && !folder.names.contains(program)) continue;
            if (auto path = resolved(folder.path / program)) return path;
        }
        return std::nullopt;
    }

private:
    struct Folder {
        std::filesystem::path path;
        TextSet names;
        bool listed = false;
    };

    // Resolving links gives two names of one file the same string, which is what lets entries be
    // indexed by path. A missing file, a link loop or a folder gives nothing.
    static std::optional<std::string> resolved(const std::filesystem::path& file) {
        std::error_code error;
        const auto path = std::filesystem::canonical(file, error);
        if (error || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
        return path.string();
    }

    std::vector<Folder> folders_;
};

}  // namespace

DesktopEntryCatalog::DesktopEntryCatalog() = default;

DesktopEntryCatalog DesktopEntryCatalog::fromEntries(std::vector<DesktopEntry> entries,
                                                     std::function<std::optional<std::string>(const std::string&)> resolveProgram,
                                                     std::vector<std::filesystem::path> leftOut) {
    // PATH is read here, when the function is made, and copies of the function share that one
    // reading through the pointer.
    if (!resolveProgram) resolveProgram = [programs = std::make_shared<const ProgramsInPath>()](const std::string& program) { return (*programs)(program); };
    DesktopEntryCatalog catalog;
    catalog.leftOut_ = std::move(leftOut);

    // Precedence first: the earliest entry of each ID stays, the later ones are hidden. Then each
    // in the order of their IDs, which makes "the first that qualifies" the same whatever order
    // the folders were listed in.
    std::vector<std::pair<std::string, std::size_t>> kept;
    std::vector<std::pair<std::string, std::size_t>> hidden;  // by ID, then precedence
    {
        TextMap<std::size_t> seen;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto key = asciiLowercased(entries[i].id);
            // For the IDs "Foo", "bar", "foo" in that order, kept gets (foo, 0) and (bar, 1) and
            // hidden gets (foo, 2). The key is copied into the map because it is moved into one of
            // the lists afterwards.
            if (seen.emplace(key, i).second) {
                kept.emplace_back(std::move(key), i);
            } else {
                hidden.emplace_back(std::move(key), i);
            }
        }
    }
    std::sort(kept.begin(), kept.end());
    std::sort(hidden.begin(), hidden.end());
    catalog.entries_.reserve(kept.size());
    // Places in kept and in entries_ run in step from here on; the indexing below takes the folded
    // ID from kept by the same place.
    for (auto& [key, from] : kept) catalog.entries_.push_back(std::move(entries[from]));
    catalog.hidden_.reserve(hidden.size());
    for (auto& [key, from] : hidden) catalog.hidden_.push_back(std::move(entries[from]));

    TextMap<std::optional<std::string>> resolved;  // many entries share a program
    // A program that was not found is remembered as well, so it is looked for once only.
    const auto resolve = [&](const std::string& program) -> const std::optional<std::string>& {
        auto found = resolved.find(program);
        if (found == resolved.end()) found = resolved.emplace(program, resolveProgram(program)).first;
        return found->second;
    };
    // An entry whose programs are not found gets an empty set: it is missing from the executable
    // index but can still be found by ID or class.
    const auto programsOf = [&](const DesktopEntry& entry) {
        std::set<std::string> programs;  // an entry counts once, though TryExec= and Exec= agree
        for (const auto* named : {&entry.tryExec, &entry.program}) {
            if (named->empty()) continue;
            if (const auto& path = resolve(*named)) programs.insert(*path);
        }
        return programs;
    };
    // Lookups by name drop anything longer than this bound before folding it, so a key that is
    // indexed but not noted here could become unreachable. Last ID parts need no note, being
    // shorter than their ID.
    const auto noteKey = [&catalog](const std::string& key) { catalog.longestKey_ = std::max(catalog.longestKey_, key.size()); };

    for (std::size_t place = 0; place < catalog.entries_.size(); ++place) {
        const DesktopEntry& entry = catalog.entries_[place];
        const std::string& key = kept[place].first;
        catalog.byId_.emplace(key, place);
        noteKey(key);
        if (!entry.startupWmClass.empty()) {
            auto wmClass = asciiLowercased(entry.startupWmClass);
            noteKey(wmClass);
            catalog.byStartupClass_[std::move(wmClass)].push_back(place);
        }
        // "org.example.viewer" is also filed under "viewer"; an ID without a dot, or ending in
        // one, has no last part.
        if (const auto dot = key.rfind('.'); dot != std::string::npos && dot + 1 < key.size()) {
            catalog.byLastIdPart_[key.substr(dot + 1)].push_back(place);
        }
        for (const auto& path : programsOf(entry)) catalog.byExecutable_[path].push_back(place);
    }
    // A hidden entry's ID is a visible one's, so only its class and program add to what is known.
    for (std::size_t place = 0; place < catalog.hidden_.size(); ++place) {
        const DesktopEntry& entry = catalog.hidden_[place];
        // The lookup cannot fail: an entry is hidden only because an earlier one with the same key
        // was kept.
        const DesktopEntry& visible = catalog.entries_[catalog.byId_.at(hidden[place].first)];
        bool otherEvidence = false;
        if (!entry.startupWmClass.empty()) {
            auto wmClass = asciiLowercased(entry.startupWmClass);
            // A hidden entry without a class adds no evidence here. "Foo" against a visible "foo"
            // adds none either, but "foo" against a visible entry without a class does.
            otherEvidence = wmClass != asciiLowercased(visible.startupWmClass);
            // Must come before the string is moved into the index.
            noteKey(wmClass);
            catalog.hiddenByStartupClass_[std::move(wmClass)].push_back(place);
        }
        const auto visiblePrograms = programsOf(visible);
        for (const auto& path : programsOf(entry)) {
            otherEvidence = otherEvidence || !visiblePrograms.contains(path);
            catalog.hiddenByExecutable_[path].push_back(place);
        }
        if (otherEvidence) catalog.hiddenWithOtherEvidence_.push_back(place);
    }
    return catalog;
}

// The key must be in lower case already, and the index must hold places in entries_, not in
// hidden_.
const DesktopEntry* DesktopEntryCatalog::find(const Index& index, std::string_view foldedKey) const {
    const auto found = index.find(foldedKey);
    return found == index.end() ? nullptr : &entries_[found->second];
}

// The class name goes first, so it is preferred wherever the first match wins. The list may be
// empty, or hold one name twice when both agree.
std::vector<std::string> DesktopEntryCatalog::foldedNames(std::string_view instanceName, std::string_view className) const {
    std::vector<std::string> names;
    for (const auto name : {className, instanceName}) {
        if (!name.empty() && name.size() <= longestKey_) names.push_back(asciiLowercased(name));
    }
    return names;
}

// The suffix is cut before the length check, since the bound was measured on the IDs as indexed.
const DesktopEntry* DesktopEntryCatalog::entryWithId(std::string_view id) const {
    id = withoutDesktopSuffix(id);
    if (id.empty() || id.size() > longestKey_) return nullptr;
    return find(byId_, asciiLowercased(id));
}

// The rule outranks the name: both names are tried as a startup class, then both as a whole ID,
// then both as a last ID part. So an instance name equal to an ID beats a class name that is
// merely some ID's last part. Hidden entries are not considered. Places were added in ascending
// order, so front() is the entry with the lowest ID.
const DesktopEntry* DesktopEntryCatalog::entryForWindowClass(std::string_view instanceName, std::string_view className) const {
    const auto names = foldedNames(instanceName, className);
    const auto first = [&](const MultiIndex& index) -> const DesktopEntry* {
        for (const auto& name : names) {
            if (const auto found = index.find(name); found != index.end()) return &entries_[found->second.front()];
        }
        return nullptr;
    };
    if (const auto* entry = first(byStartupClass_)) return entry;
    for (const auto& name : names) {
        if (const auto* entry = find(byId_, name)) return entry;
    }
    return first(byLastIdPart_);
}

std::vector<const DesktopEntry*> DesktopEntryCatalog::entriesForWindowClass(std::string_view instanceName, std::string_view className) const {
    // Hidden or not, and place: one entry may match by several rules, and a flood of entries may
    // claim one class, so they are sorted and made unique rather than looked up one by one.
    std::vector<std::pair<bool, std::size_t>> places;
    const auto addAll = [&](const MultiIndex& index, bool hidden, const std::string& name) {
        if (const auto found = index.find(name); found != index.end()) {
            for (const auto place : found->second) places.emplace_back(hidden, place);
        }
    };
    for (const auto& name : foldedNames(instanceName, className)) {
        addAll(byStartupClass_, false, name);
        if (const auto found = byId_.find(name); found != byId_.end()) places.emplace_back(false, found->second);
        addAll(byLastIdPart_, false, name);
        addAll(hiddenByStartupClass_, true, name);
    }
    // False sorts before true, so visible entries come before hidden ones, both in order of ID.
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    const DesktopEntry* named = entryForWindowClass(instanceName, className);
    std::vector<const DesktopEntry*> found;
    found.reserve(places.size());
    // The best match is among the places too, so it is put in front here and skipped below.
    if (named != nullptr) found.push_back(named);
    for (const auto& [hidden, place] : places) {
        const DesktopEntry* entry = hidden ? &hidden_[place] : &entries_[place];
        if (entry != named) found.push_back(entry);
    }
    return found;
}

// The path must be spelled as the resolver returned it; with the default one that means absolute
// and with links resolved.
std::vector<const DesktopEntry*> DesktopEntryCatalog::entriesForExecutable(std::string_view executable) const {
    std::vector<const DesktopEntry*> found;
    if (const auto places = byExecutable_.find(executable); places != byExecutable_.end()) {
        for (const auto place : places->second) found.push_back(&entries_[place]);
    }
    return found;
}

// These places count into hidden_; used on entries_ they would name unrelated entries.
std::vector<const DesktopEntry*> DesktopEntryCatalog::hiddenEntriesForExecutable(std::string_view executable) const {
    std::vector<const DesktopEntry*> found;
    if (const auto places = hiddenByExecutable_.find(executable); places != hiddenByExecutable_.end()) {
        for (const auto place : places->second) found.push_back(&hidden_[place]);
    }
    return found;
}

std::vector<DesktopEntryCatalog::Collision> DesktopEntryCatalog::collisions(std::size_t most, std::size_t& total) const {
    // A class one entry alone may claim is no collision; only keys held more than once are looked at.
    std::set<std::string> candidates;
    // Counts claims, not entries: one entry whose class equals its own ID counts twice. This is a
    // cheap first sieve, and the distinct IDs are counted below.
    const auto claims = [&](const std::string& key) {
        const auto count = [&](const MultiIndex& index) {
            const auto found = index.find(key);
            return found == index.end() ? std::size_t{0} : found->second.size();
        };
        return count(byStartupClass_) + count(byLastIdPart_) + count(hiddenByStartupClass_) + (byId_.contains(key) ? 1 : 0);
    };
    // byId_ need not be walked: its keys are unique, so a collision also shows up in one of these
    // three.
    for (const auto* index : {&byStartupClass_, &byLastIdPart_, &hiddenByStartupClass_}) {
        for (const auto& [key, places] : *index) {
            if (claims(key) > 1) candidates.insert(key);
        }
    }
    std::vector<Collision> found;
    total = 0;
    for (const auto& key : candidates) {
        Collision collision{key, {}};
        TextSet ids;
        for (const auto* entry : entriesForWindowClass({}, key)) {
            // A hidden entry and the visible one of its ID count as one, so a class claimed by
            // those two alone is dropped below. The visible one comes first and is the one kept.
            if (ids.insert(asciiLowercased(entry->id)).second) collision.entries.push_back(entry);
        }
        if (collision.entries.size() < 2) continue;
        ++total;
        // The total goes on counting after the list is full, so a caller can tell how many were
        // left out.
        if (found.size() < most) found.push_back(std::move(collision));
    }
    return found;
}

// The total covers all such entries even when the list is cut at `most`; they come by ID, then
// precedence.
std::vector<const DesktopEntry*> DesktopEntryCatalog::hiddenWithOtherEvidence(std::size_t most, std::size_t& total) const {
    total = hiddenWithOtherEvidence_.size();
    std::vector<const DesktopEntry*> found;
    for (std::size_t i = 0; i < hiddenWithOtherEvidence_.size() && i < most; ++i) found.push_back(&hidden_[hiddenWithOtherEvidence_[i]]);
    return found;
}

// Counts visible entries only, so duplicates of an ID do not add to it.
std::size_t DesktopEntryCatalog::size() const { return entries_.size(); }

}  // namespace zentavo::platform
