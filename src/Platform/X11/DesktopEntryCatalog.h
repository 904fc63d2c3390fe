#pragma once

#include "Foundation/Hashing/KeyedHash.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::platform {

// One application's desktop entry (a .desktop file of Type=Application).
struct DesktopEntry {
    std::string id;    // the desktop-file ID: path below applications/ with '/' as '-', no ".desktop"
    std::string name;  // Name=
    std::string startupWmClass;
    bool noDisplay = false;
    std::string icon;  // Icon=: a theme icon name or an absolute file path
    // The program Exec= starts (its first word, past an `env` prefix), and TryExec=; either may
    // be a bare name looked up in PATH.
    std::string program;
    std::string tryExec;
    bool operator==(const DesktopEntry&) const = default;
};

// The installed applications at one moment, indexed for every question the recorder asks of them.
// It never changes once made, so any thread may read it without a lock, and every lookup is a hash
// lookup: the cost of a question does not grow with the number of entries or the length of their
// values, and none reads a file. Desktop-file IDs and WM_CLASS values are ASCII in practice; they
// are compared with ASCII letters folded, as the rest of the desktop does.
class DesktopEntryCatalog {
public:
    DesktopEntryCatalog();  // no applications

    // `entries` in precedence order: of two with the same ID (compared as above) the earlier one
    // wins, as an entry in the user's folder hides the system's. What the hidden one says of a
    // window's class and program still points at its ID (a copy in the user's folder that drops
    // the class takes no protection away), but never names a window. `resolveProgram` turns an entry's
    // Exec= or TryExec= program (a path or a bare name) into the canonical path /proc/PID/exe
    // would show, or nothing; by default an absolute path or a PATH lookup, links resolved, which
    // looks at the disk, so a catalog is made off any thread that must answer at once. Each
    // distinct program is resolved once. `leftOut`: the folders and files whose entries a bound
    // or a read error kept out of `entries`.
    static DesktopEntryCatalog fromEntries(std::vector<DesktopEntry> entries,
                                           std::function<std::optional<std::string>(const std::string&)> resolveProgram = {},
                                           std::vector<std::filesystem::path> leftOut = {});

    // The entry with desktop-file ID `id`; a trailing ".desktop" is ignored.
    [[nodiscard]] const DesktopEntry* entryWithId(std::string_view id) const;
    // The entry a window's WM_CLASS names: StartupWMClass first (class, then instance), then an ID
    // equal to the class or instance, then an ID whose last dot-separated part is (org.gnome.Nautilus
    // for "Nautilus"). Where several entries qualify at one step, the one whose ID sorts first.
    [[nodiscard]] const DesktopEntry* entryForWindowClass(std::string_view instanceName, std::string_view className) const;
    // Every entry a window of that class may be the window of: the one entryForWindowClass()
    // gives first, then each other one that any of its rules matches by class or instance, in the
    // order of their IDs, and last the hidden entries whose StartupWMClass it is. Anyone may add
    // an entry that claims another application's class, so a class names all of them.
    [[nodiscard]] std::vector<const DesktopEntry*> entriesForWindowClass(std::string_view instanceName, std::string_view className) const;
    // The entries whose TryExec= or Exec= program is the file `executable`, given as canonical as
    // /proc/PID/exe reads it; in the order of their IDs. One program may start several applications
    // (one browser behind many web applications), so the answer may hold more than one.
    [[nodiscard]] std::vector<const DesktopEntry*> entriesForExecutable(std::string_view executable) const;
    // The hidden entries (see fromEntries) whose TryExec= or Exec= program is `executable`.
    [[nodiscard]] std::vector<const DesktopEntry*> hiddenEntriesForExecutable(std::string_view executable) const;

    // A window class (folded) that entries of more than one ID claim, by any of the rules of
    // entryForWindowClass(), hidden entries included, with those entries as
    // entriesForWindowClass() gives them.
    struct Collision {
        std::string windowClass;
        std::vector<const DesktopEntry*> entries;
    };
    // The first `most` collisions in the order of their classes, each with one entry of each ID;
    // `total` is set to how many there are.
    [[nodiscard]] std::vector<Collision> collisions(std::size_t most, std::size_t& total) const;
    // The hidden entries whose class or program the entry that hides them does not claim, the
    // first `most` in the order of their IDs; `total` is set to how many there are.
    [[nodiscard]] std::vector<const DesktopEntry*> hiddenWithOtherEvidence(std::size_t most, std::size_t& total) const;

    [[nodiscard]] std::size_t size() const;

    // Whether every installed entry is in the catalog. One that is not may lack the entry whose
    // StartupWMClass a window's class is, so such a class tells nothing for certain.
    [[nodiscard]] bool complete() const { return leftOut_.empty(); }
    [[nodiscard]] const std::vector<std::filesystem::path>& leftOut() const { return leftOut_; }

private:
    using Index = TextMap<std::size_t>;  // folded key -> place in entries_
    // Folded key -> places, in the order of their IDs.
    using MultiIndex = TextMap<std::vector<std::size_t>>;

    [[nodiscard]] const DesktopEntry* find(const Index& index, std::string_view foldedKey) const;
    // The class and instance folded, leaving out those longer than any key.
    [[nodiscard]] std::vector<std::string> foldedNames(std::string_view instanceName, std::string_view className) const;

    // Sorted by folded ID; the maps hold places, not pointers, so a copy of a catalog stays sound.
    std::vector<DesktopEntry> entries_;
    Index byId_;
    MultiIndex byStartupClass_;
    MultiIndex byLastIdPart_;
    MultiIndex byExecutable_;
    // The entries others of the same ID hide, sorted by folded ID, then precedence; these maps
    // hold places in hidden_.
    std::vector<DesktopEntry> hidden_;
    MultiIndex hiddenByStartupClass_;
    MultiIndex hiddenByExecutable_;
    std::vector<std::size_t> hiddenWithOtherEvidence_;  // places in hidden_
    // No key is longer; a longer name is answered without folding it (a window may set a class of
    // any length).
    std::size_t longestKey_ = 0;
    std::vector<std::filesystem::path> leftOut_;
};

}  // namespace zentavo::platform
