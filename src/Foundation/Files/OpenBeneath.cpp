/*
 * Opens a file by relative path while proving that the path stays inside a folder. The kernel is
 * asked first through openat2, which refuses links outright. Where it gives no verdict, a walk in
 * user space resolves the path one component at a time, holding a descriptor for each directory it
 * has entered. Both routes report through the same result: a descriptor, an escape or an errno
 * value. The folder's descriptor is borrowed and stays open.
 */
#include "Foundation/Files/OpenBeneath.h"

#include "Foundation/Concurrency/BlockingCall.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace zentavo {
namespace {

// As many links as the kernel itself follows in one lookup.
constexpr int kMaximumLinks = 40;

BeneathOpen escaping() {
    BeneathOpen result;
    result.escapes = true;
    return result;
}

BeneathOpen failing(int error) {
    BeneathOpen result;
    result.error = error;
    return result;
}

// Drops empty and "." pieces, so "a//./b" gives "a", "b". ".." is kept, because what it leads back
// to depends on the links met before it.
std::deque<std::string> componentsOf(std::string_view path) {
    std::deque<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view piece = path.substr(start, end - start);
        if (!piece.empty() && piece != ".") components.emplace_back(piece);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return components;
}

// Device and inode together identify a file; an inode number alone can repeat on another device.
bool sameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// What an absolute link target means inside the folder, or nothing when it lies elsewhere.
std::optional<std::deque<std::string>> insideFolder(const std::filesystem::path& folderPath, std::string_view target) {
    // A relative folder path gives an absolute target nothing to be compared with.
    if (!folderPath.is_absolute()) return std::nullopt;
    const std::filesystem::path normal = std::filesystem::path(target).lexically_normal();
    const std::filesystem::path folderNormal = folderPath.lexically_normal();
    auto f = folderNormal.begin();
    auto t = normal.begin();
    // Compares whole components, not characters: for the folder /srv/data, the target
    // /srv/data/a/b leaves "a", "b", while /srv/database is outside although the text begins
    // alike.
    for (; f != folderNormal.end(); ++f) {
        if (f->empty()) continue;  // the trailing "" of a path ending in a separator
        if (t == normal.end() || *t != *f) return std::nullopt;
        ++t;
    }
    std::deque<std::string> rest;
    for (; t != normal.end(); ++t) {
        const std::string piece = t->string();
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") return std::nullopt;  // lexically_normal leaves ".." only above the start
        rest.push_back(piece);
    }
    return rest;
}

// readlinkat cuts a long target short without an error, so a length that fills the buffer is
// treated as a failure. An empty target is refused too, which lets the walk look at the first
// character unchecked.
std::optional<std::string> linkTarget(int folder, const std::string& name) {
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Takes components from the front of `pending` and pushes the directories it enters onto `opened`,
// whose last entry is the place the next name is looked up. An empty `opened` means the walk
// stands in the folder itself.
BeneathOpen walk(int folderFd, const std::filesystem::path& folderPath, std::string_view relativePath, int flags) {
    if (!relativePath.empty() && relativePath.front() == '/') return escaping();
    std::deque<std::string> pending = componentsOf(relativePath);
    std::vector<UniqueFd> opened;  // the directories below the folder on the current way
    int links = 0;
    const auto current = [&] { return opened.empty() ? folderFd : opened.back().get(); };

    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == "..") {
            // Climbing drops the last descriptor and returns to the directory the walk came
            // through, without asking the file system for "..", which could differ if a directory
            // was moved meanwhile.
            if (opened.empty()) return escaping();
            opened.pop_back();
            continue;
        }
        struct stat status {};
        if (::fstatat(current(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return failing(errno);
        if (S_ISLNK(status.st_mode)) {
            // Counts links over the whole path, so two links naming each other end in ELOOP at the
            // 41st instead of looping forever.
            if (++links > kMaximumLinks) return failing(ELOOP);
            const auto target = linkTarget(current(), name);
            if (!target) return failing(EIO);
            std::deque<std::string> replacement;
            if (target->front() == '/') {
                auto inside = insideFolder(folderPath, *target);
                if (!inside) return escaping();
                // An absolute target was reduced to components below the folder, so the walk
                // restarts there. For a relative target `opened` stays as it is, since the target
                // counts from the directory holding the link.
                opened.clear();
                replacement = std::move(*inside);
            } else {
                replacement = componentsOf(*target);
            }
            // The target goes before what is left of the path: for "l/c" with l pointing to
            // "../b", `pending` becomes "..", "b", "c".
            pending.insert(pending.begin(), replacement.begin(), replacement.end());
            continue;
        }
        if (!pending.empty()) {
            // O_PATH needs no read permission on the directory. O_NOFOLLOW matters although the
            // name was just inspected, because a link may have taken its place since.
            UniqueFd directory(::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!directory) return failing(errno);
            struct stat directoryStatus {};
            if (::fstat(directory.get(), &directoryStatus) != 0) return failing(errno);
            if (!S_ISDIR(directoryStatus.st_mode)) return failing(ENOTDIR);
            opened.push_back(std::move(directory));
            continue;
        }
        // The last component is opened with the caller's flags; a link swapped in after the
        // inspection makes this fail rather than lead elsewhere.
        UniqueFd file(::openat(current(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        if (!file) return failing(errno);
        BeneathOpen result;
        result.fd = std::move(file);
        return result;
    }
    // Every component was consumed without naming a file below the folder.
    return escaping();
}

// `unanswered` lets the walk decide; `answered` is final, whether the file was opened or not.
enum class KernelAnswer { answered, unanswered };

// `result` holds the kernel's own error when it leaves the question to the walk.
KernelAnswer askKernel(int folderFd, std::string_view relativePath, int flags, BeneathOpen& result) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string path(relativePath);
    // The retries are bounded, so constant renaming in the folder cannot hold the caller here;
    // after 8 attempts the question goes to the walk.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, folderFd, path.c_str(), &how, sizeof how);
        if (fd >= 0) {
            result.fd = UniqueFd(static_cast<int>(fd));
            // A path such as "a/.." stays beneath the folder for the kernel but names the folder
            // itself. Replacing the result closes the descriptor and gives the same answer as the
            // walk.
            if (sameFile(result.fd.get(), folderFd)) result = escaping();
            return KernelAnswer::answered;
        }
        switch (errno) {
            case EAGAIN: continue;  // a rename raced the lookup: ask again
            // EXDEV is how RESOLVE_BENEATH reports a path that leaves the folder.
            case EXDEV: result = escaping(); return KernelAnswer::answered;
            case ELOOP:  // a link on the way: the walk judges where it leads
            case ENOSYS:
            case EPERM:
            case E2BIG:
            case EINVAL:  // no openat2 here, or it is filtered
                result = failing(errno);
                return KernelAnswer::unanswered;
            default: result = failing(errno); return KernelAnswer::answered;
        }
    }
    result = failing(EAGAIN);
    return KernelAnswer::unanswered;
}

}  // namespace

BeneathOpen openBeneath(int folderFd, const std::filesystem::path& folderPath, std::string_view relativePath, int flags,
                        BeneathStrategy strategy) {
    const ScopedBlockingCall blocking("open a file");
    if (relativePath.empty() || relativePath.front() == '/') return escaping();
    if (strategy != BeneathStrategy::walkOnly) {
        BeneathOpen result;
        const KernelAnswer answer = askKernel(folderFd, relativePath, flags, result);
        // An ordinary error such as ENOENT is final here; `automatic` goes on to the walk just for
        // the unanswered cases.
        if (answer == KernelAnswer::answered || strategy == BeneathStrategy::kernelOnly) return result;
    }
    return walk(folderFd, folderPath, relativePath, flags);
}

}  // namespace zentavo
