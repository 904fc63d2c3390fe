#pragma once

#include "Platform/X11/DesktopEntryCatalog.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zentavo::platform {

class FolderChanges;

// What the index reads of files that anyone may put in an applications/ folder. Each bound keeps
// a hostile or broken file from making every build, or every lookup, cost more; none comes near
// a real system. Each applications folder has the bounds to itself, and its own entries (not its
// subfolders') are always read: what any program may put in the user's folder never keeps the
// system's entries out. What is left out is named in the log, and the catalog says it is not
// complete.
struct DesktopEntryLimits {
    // A real entry, all its translations included, is tens of kilobytes; a file beyond this is
    // not one, and reading it would only cost the build.
    std::size_t maximumFileBytes = 1 << 20;
    // No real Name, StartupWMClass, Icon, Exec or TryExec comes near this; a longer value is left
    // out (that key, the rest of the entry is kept) so no catalog holds, folds and hashes
    // megabytes for a key no window's class would ever match.
    std::size_t maximumValueBytes = 4096;
    // Entry files read below one applications folder. Real systems have hundreds, a few thousand
    // with every package installed; subfolders flooded with more cost a bounded build.
    std::size_t maximumEntries = 20000;
    // Folders watched for changes (one inotify watch each, from a budget every program of the
    // user shares) and read below one applications folder, itself included, and how deep below
    // it a subfolder is read. Real systems have a handful of subfolders (kde4/, a vendor's); a
    // folder flooded with empty ones costs a bounded build and a bounded share of the user's
    // watches. Folders past either bound are neither watched nor read.
    std::size_t maximumWatchedFolders = 256;
    std::size_t maximumFolderDepth = 8;
};

// The installed desktop entries, kept current on a thread of the index's own. Each build reads
// the folders into a DesktopEntryCatalog and swaps it in whole, so a reader sees one complete
// catalog or none, never a half-read one. An entry another of its ID hides is read too (what it
// claims still protects), and the log names the window classes entries of several applications
// claim and the hidden entries that claim a class or program of their own. A change in a folder or any subfolder, or a folder
// appearing ($XDG_DATA_HOME/applications made after the recorder started), starts a new build, at
// most one a second, and spaced so that building takes at most a third of the wall time; a build
// reads again only the files whose state (identity, size, times) changed since the last. A folder
// or file that could not be read (a subfolder that vanished is simply gone) keeps what it held
// when last read, unchanged files only, and is read again at the next build's time without
// waiting for a change. Thread-safe.
//
// Threads that must answer at once (the capture thread, the GUI thread) use current(); the
// lookups below wait for the first build and belong on threads that may wait.
class DesktopEntryIndex {
public:
    // `applicationFolders` in precedence order: an ID found in an earlier folder wins.
    explicit DesktopEntryIndex(std::vector<std::filesystem::path> applicationFolders, DesktopEntryLimits limits = {});
    ~DesktopEntryIndex();
    DesktopEntryIndex(const DesktopEntryIndex&) = delete;
    DesktopEntryIndex& operator=(const DesktopEntryIndex&) = delete;

    // The process's index over standardFolders(), made on first use: one build and one watch for
    // every reader in the process.
    [[nodiscard]] static std::shared_ptr<DesktopEntryIndex> shared();

    // The applications/ folders of $XDG_DATA_HOME and $XDG_DATA_DIRS, with their defaults.
    static std::vector<std::filesystem::path> standardFolders();

    // The newest complete catalog; null until the first build has finished. Never waits for a
    // build or a file.
    [[nodiscard]] std::shared_ptr<const DesktopEntryCatalog> current() const noexcept;
    // The newest complete catalog, waiting for the first build when there is none yet. A blocking
    // call: never on the GUI thread.
    [[nodiscard]] std::shared_ptr<const DesktopEntryCatalog> waitForCatalog() const;

    // The lookups of DesktopEntryCatalog, on waitForCatalog(), as copies.
    [[nodiscard]] std::optional<DesktopEntry> entryWithId(const std::string& id) const;
    [[nodiscard]] std::optional<DesktopEntry> entryForWindowClass(const std::string& instanceName,
                                                                  const std::string& className) const;
    // `executable` is compared after its links are resolved (a look at the disk).
    [[nodiscard]] std::vector<DesktopEntry> entriesForExecutable(const std::filesystem::path& executable) const;

    // The application described by the .desktop file at `file` (its [Desktop Entry] group), under
    // the desktop-file ID `id`. Nothing when the file cannot be read as a regular file within the
    // limits, is not of Type=Application, or is Hidden (deleted by the user or the distribution).
    [[nodiscard]] static std::optional<DesktopEntry> readEntry(const std::filesystem::path& file, std::string id,
                                                               const DesktopEntryLimits& limits = {});

    // The program a desktop entry's Exec= value starts: its first word under the entry's
    // quoting rules, past `env` and its NAME=VALUE words; empty when there is none.
    [[nodiscard]] static std::string programOfExec(const std::string& exec);

private:
    struct BuildReport;
    struct ReadCache;

    void run();
    // Null when the index is stopping.
    [[nodiscard]] std::shared_ptr<const DesktopEntryCatalog> build(BuildReport& report);

    const std::vector<std::filesystem::path> folders_;
    const DesktopEntryLimits limits_;
    std::unique_ptr<FolderChanges> changes_;  // the index thread's; interrupt() from the destructor
    std::unique_ptr<ReadCache> reads_;        // the index thread's

    mutable std::mutex mutex_;  // guards catalog_; held for a pointer copy, never across a build
    mutable std::condition_variable published_;
    std::shared_ptr<const DesktopEntryCatalog> catalog_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace zentavo::platform
