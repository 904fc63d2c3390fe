#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // wins, as an entry in the user's folder hides the system's. `resolveProgram` turns an entry's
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
    // The entries whose TryExec= or Exec= program is the file `executable`, given as canonical as
    // /proc/PID/exe reads it; in the order of their IDs. One program may start several applications
    // (one browser behind many web applications), so the answer may hold more than one.
    [[nodiscard]] std::vector<const DesktopEntry*> entriesForExecutable(std::string_view executable) const;

    [[nodiscard]] std::size_t size() const;

    // Whether every installed entry is in the catalog. One that is not may lack the entry whose
    // StartupWMClass a window's class is, so such a class tells nothing for certain.
    [[nodiscard]] bool complete() const { return leftOut_.empty(); }
    [[nodiscard]] const std::vector<std::filesystem::path>& leftOut() const { return leftOut_; }

private:
    using Index = std::unordered_map<std::string, std::size_t>;  // folded key -> place in entries_

    [[nodiscard]] const DesktopEntry* find(const Index& index, std::string_view foldedKey) const;

    // Sorted by folded ID; the maps hold places, not pointers, so a copy of a catalog stays sound.
    std::vector<DesktopEntry> entries_;
    Index byId_;
    Index byStartupClass_;
    Index byLastIdPart_;
    std::unordered_map<std::string, std::vector<std::size_t>> byExecutable_;
    // No key is longer; a longer name is answered without folding it (a window may set a class of
    // any length).
    std::size_t longestKey_ = 0;
    std::vector<std::filesystem::path> leftOut_;
};

}  // namespace zentavo::platform
