#pragma once

#include "Foundation/Files/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zentavo::platform {

// Tells a reader of folders when what it read has changed: an entry created, deleted, moved,
// written or given other attributes in a folder it read, that folder itself removed or moved, or
// a folder it found missing appearing.
//
// The reader calls restart() before it reads, then watch() on each folder as it starts reading
// it and watchForAppearance() on each folder it finds missing; because each watch starts before
// the folder is listed, a change made while the reader reads is reported by the next wait().
// Uses inotify; where the system refuses (out of inotify instances or watches, a folder it may
// not watch) it gives back every watch it holds and compares the folders' modification times
// once a second instead until the next restart(), which misses a file rewritten in place until
// something else changes. The folders a reader watches are its to bound.
//
// One thread calls everything but interrupt().
class FolderChanges {
public:
    enum class Wake { changed, interrupted, timedOut };

    FolderChanges();
    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;

    // Forgets every watch and every change seen so far.
    void restart();
    // `folder` is being read: any change in it counts (not in its subfolders; watch each).
    void watch(const std::filesystem::path& folder);
    // `folder` does not exist: its appearance counts. Watches its nearest existing ancestor for
    // the one name that leads to it, so unrelated files made there wake nobody.
    void watchForAppearance(const std::filesystem::path& folder);

    // Waits until a change is seen since restart(), interrupt() is called, or `timeout` passes
    // (never, without one). An interrupt made while nobody waits ends the next wait.
    Wake wait(std::optional<std::chrono::milliseconds> timeout);
    // Ends the current or next wait. Any thread.
    void interrupt();

    // Whether modification times are being compared in place of inotify since the last restart().
    [[nodiscard]] bool polling() const { return polling_; }

private:
    using Fingerprint = std::vector<std::pair<std::filesystem::path, std::optional<std::filesystem::file_time_type>>>;

    int addWatch(const std::filesystem::path& folder);
    [[nodiscard]] bool readEvents();
    [[nodiscard]] static Fingerprint::value_type stamp(const std::filesystem::path& folder);

    UniqueFd inotify_;
    UniqueFd wake_;  // an eventfd that interrupt() writes
    std::atomic<bool> interrupted_{false};
    bool polling_ = false;
    bool changeSeen_ = false;  // a folder vanished while it was being watched
    std::set<int> folders_;    // watches whose every event counts
    std::unordered_map<int, std::set<std::string>> appearances_;  // watch -> the names whose arrival counts
    Fingerprint fingerprint_;  // what the folders' times were when they were read, for polling
};

}  // namespace zentavo::platform
