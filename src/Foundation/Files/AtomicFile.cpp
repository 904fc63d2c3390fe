/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target. The
 * order matters: contents and mode are set and flushed before the rename, so the target's name
 * never points to half-written data, and the folder is flushed last to make the rename itself
 * durable. Until the rename succeeds, a guard removes the temporary file on every throw.
 */
#include "Foundation/Files/AtomicFile.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace zentavo {
namespace {

// A bare file name such as "a.txt" has an empty parent, which cannot be opened for the flush, so
// it becomes ".".
std::filesystem::path folderOf(const std::filesystem::path& path) {
    auto folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    std::size_t written = 0;
    // write() may take only part of the data: if 4096 of 10000 bytes go out, the next round starts
    // at offset 4096 with 5904 left.
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError("write", path, errno);
        }
        written += static_cast<std::size_t>(result);
    }
}

std::mutex hookMutex;
// Read or change the returned function only while holding hookMutex.
std::function<void(const std::filesystem::path&)>& writeHook() {
    static std::function<void(const std::filesystem::path&)> hook;
    return hook;
}

void runWriteHook(const std::filesystem::path& path) {
    // The hook is copied under the lock and called outside it, so a slow hook does not block other
    // writers or setAtomicWriteHookForTesting.
    std::function<void(const std::filesystem::path&)> hook;
    {
        const std::lock_guard lock(hookMutex);
        hook = writeHook();
    }
    if (hook) hook(path);
}

// Removes the temporary file unless the rename took it over.
struct TemporaryFileGuard {
    std::string path;
    bool armed = true;
    ~TemporaryFileGuard() {
        if (armed) {
            ::unlink(path.c_str());
        }
    }
};

}  // namespace

void setAtomicWriteHookForTesting(std::function<void(const std::filesystem::path&)> hook) {
    const std::lock_guard lock(hookMutex);
    writeHook() = std::move(hook);
}

void syncDirectory(const std::filesystem::path& folder) {
    const ScopedBlockingCall blocking("flush a folder");
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        throw FileError("open the folder", folder, errno);
    }
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        // EINVAL: the file system cannot sync folders (some FUSE mounts); nothing more to do.
        throw FileError("flush the folder", folder, errno);
    }
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         mode_t newFileMode, const std::function<void()>& beforeReplacing) {
    // Two flushes to disk: milliseconds on a calm disk, far more on a busy or remote one.
    const ScopedBlockingCall blocking("write a file atomically");
    runWriteHook(path);
    const auto folder = folderOf(path);
    mode_t mode = newFileMode;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        // The mask drops the file type bits and keeps the permissions: 0100640 becomes 0640.
        mode = existing.st_mode & 07777;
    }

    // A hidden name beside the target keeps the rename on one file system.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    TemporaryFileGuard guard;
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd) {
        throw FileError("create a temporary file for", path, errno);
    }
    guard.path = pattern;

    // mkostemp creates the file with mode 0600; fchmod sets the exact mode, unaffected by the
    // umask.
    if (::fchmod(fd.get(), mode) != 0) {
        throw FileError("set the permissions of", path, errno);
    }
    writeAll(fd.get(), bytes, path);
    if (::fsync(fd.get()) != 0) {
        throw FileError("flush", path, errno);
    }
    // Some file systems report a failed write only on close, so this is checked while the old file
    // is still in place.
    if (fd.close() != 0) {
        throw FileError("close", path, errno);
    }
    if (beforeReplacing) beforeReplacing();
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        throw FileError("replace", path, errno);
    }
    // The temporary name is gone now, so the guard must be disarmed before syncDirectory, which
    // can throw; the new contents stay in place even then.
    guard.armed = false;
    syncDirectory(folder);
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view text, mode_t newFileMode,
                         const std::function<void()>& beforeReplacing) {
    writeFileAtomically(path,
                        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                        newFileMode, beforeReplacing);
}

}  // namespace zentavo
