#include "Platform/System/FolderChanges.h"

#include "Platform/System/Logger.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace zentavo::platform {

namespace {

// Everything that changes what a folder lists or what its entries say. Reading does not wake it.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The events that say a watched folder itself is gone.
constexpr std::uint32_t kGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;
// How often modification times are compared when inotify is not available.
constexpr std::chrono::milliseconds kPollInterval{1000};

void reportPolling(const std::string& why) {
    // Said once a process: the limits that cause it do not go away by themselves.
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    Logger("com.zentavo.recorder", "FolderChanges")
        .notice("Folder changes are looked for by modification time once a second: " + why);
}

std::filesystem::path withoutTrailingSlash(std::filesystem::path path) {
    path = path.lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

bool folderExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

FolderChanges::FolderChanges() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) { restart(); }

void FolderChanges::restart() {
    // A new instance, so no event of an earlier round is taken for one of this round.
    inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    polling_ = !inotify_;
    if (polling_) reportPolling(std::string("no inotify instance: ") + std::strerror(errno));
    changeSeen_ = false;
    folders_.clear();
    appearances_.clear();
    fingerprint_.clear();
}

FolderChanges::Fingerprint::value_type FolderChanges::stamp(const std::filesystem::path& folder) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(folder, error);
    return {folder, error ? std::nullopt : std::optional(time)};
}

int FolderChanges::addWatch(const std::filesystem::path& folder) {
    if (!inotify_) return -1;
    const int watch = ::inotify_add_watch(inotify_.get(), folder.c_str(), kEvents);
    if (watch >= 0) return watch;
    if (errno == ENOENT || errno == ENOTDIR) {
        changeSeen_ = true;  // it went while it was being read: read again
    } else {
        // Out of watches (the user's budget is shared by every program) or refused: the watches
        // held so far are given back at once, not kept beside the polling that replaces them.
        const std::string why = std::strerror(errno);
        inotify_.reset();
        folders_.clear();
        appearances_.clear();
        polling_ = true;
        reportPolling("cannot watch " + folder.string() + ": " + why);
    }
    return -1;
}

void FolderChanges::watch(const std::filesystem::path& folder) {
    fingerprint_.push_back(stamp(folder));
    if (const int watch = addWatch(folder); watch >= 0) folders_.insert(watch);
}

void FolderChanges::watchForAppearance(const std::filesystem::path& folder) {
    const auto target = withoutTrailingSlash(folder);
    fingerprint_.push_back(stamp(target));
    if (!inotify_) return;
    auto name = target.filename();
    auto ancestor = target.parent_path();
    while (!folderExists(ancestor)) {
        if (!ancestor.has_relative_path()) return;  // not even the root: nothing to watch
        name = ancestor.filename();
        ancestor = ancestor.parent_path();
    }
    const int watch = addWatch(ancestor);
    if (watch < 0) return;
    appearances_[watch].insert(name.string());
    // Made between the look above and the watch: no event will tell of it.
    std::error_code error;
    if (std::filesystem::exists(ancestor / name, error)) changeSeen_ = true;
}

bool FolderChanges::readEvents() {
    bool counted = false;
    alignas(inotify_event) char buffer[16 * 1024];
    while (true) {
        const auto bytes = ::read(inotify_.get(), buffer, sizeof buffer);
        if (bytes <= 0) break;  // EAGAIN: drained
        for (std::size_t offset = 0; offset + sizeof(inotify_event) <= static_cast<std::size_t>(bytes);) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* name = buffer + offset + sizeof event;
            offset += sizeof event + event.len;
            if ((event.mask & IN_Q_OVERFLOW) != 0 || folders_.contains(event.wd)) {
                counted = true;
                continue;
            }
            const auto awaited = appearances_.find(event.wd);
            if (awaited == appearances_.end()) continue;
            // A gone ancestor changes the way to the folder awaited; it is looked for afresh.
            if ((event.mask & kGone) != 0 || (event.len > 0 && awaited->second.contains(std::string(name)))) counted = true;
        }
    }
    return counted;
}

FolderChanges::Wake FolderChanges::wait(std::optional<std::chrono::milliseconds> timeout) {
    if (std::exchange(changeSeen_, false)) return Wake::changed;
    const auto deadline = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout) : std::nullopt;
    while (true) {
        if (interrupted_.exchange(false)) return Wake::interrupted;
        std::optional<std::chrono::milliseconds> slice;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds::zero()) return Wake::timedOut;
            slice = left;
        }
        // Without the eventfd an interrupt is seen at the next look at the flag.
        if (polling_) slice = std::min(slice.value_or(kPollInterval), kPollInterval);
        if (!wake_) slice = std::min(slice.value_or(std::chrono::milliseconds(100)), std::chrono::milliseconds(100));

        pollfd fds[2];
        nfds_t count = 0;
        if (wake_) fds[count++] = pollfd{wake_.get(), POLLIN, 0};
        const nfds_t inotifyAt = count;
        if (inotify_) fds[count++] = pollfd{inotify_.get(), POLLIN, 0};
        const int ready = ::poll(fds, count, slice ? static_cast<int>(slice->count()) : -1);
        if (ready < 0) continue;  // EINTR
        if (wake_ && (fds[0].revents & POLLIN) != 0) {
            std::uint64_t value = 0;
            [[maybe_unused]] const auto read = ::read(wake_.get(), &value, sizeof value);
        }
        if (inotify_ && (fds[inotifyAt].revents & POLLIN) != 0 && readEvents()) return Wake::changed;
        if (polling_ && std::any_of(fingerprint_.begin(), fingerprint_.end(), [](const auto& seen) { return stamp(seen.first) != seen; })) {
            return Wake::changed;
        }
    }
}

void FolderChanges::interrupt() {
    interrupted_ = true;
    if (wake_) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    }
}

}  // namespace zentavo::platform
