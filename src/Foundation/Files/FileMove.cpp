#include "Foundation/Files/FileMove.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace zentavo {
namespace {

std::filesystem::path destinationFolderOf(const std::filesystem::path& path) {
    auto folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Once the file has its new name the move has happened; a folder that cannot be flushed must
// not turn it into a reported failure.
void syncDirectoryQuietly(const std::filesystem::path& folder) {
    try {
        syncDirectory(folder);
    } catch (const FileError&) {
    }
}

// Gives `from` the name `to` on the same file system unless `to` exists. Returns 0 or an errno.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) {
        return error;
    }
    // File systems without the flag: a hard link also refuses an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    ::unlink(from.c_str());
    return 0;
}

void copyContents(int input, int output, const std::filesystem::path& source,
                  const std::filesystem::path& destination) {
    bool useCopyRange = true;
    char buffer[1 << 16];
    for (;;) {
        if (useCopyRange) {
            const ssize_t copied = ::copy_file_range(input, nullptr, output, nullptr, 1 << 30, 0);
            if (copied > 0) {
                continue;
            }
            if (copied == 0) {
                return;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                throw FileError("copy to", destination, errno);
            }
            useCopyRange = false;  // the offsets stand after what was copied; plain reads go on from there
        }
        const ssize_t count = ::read(input, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError("read", source, errno);
        }
        if (count == 0) {
            return;
        }
        ssize_t done = 0;
        while (done < count) {
            const ssize_t written = ::write(output, buffer + done, static_cast<std::size_t>(count - done));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw FileError("write", destination, errno);
            }
            done += written;
        }
    }
}

void moveAcrossFileSystems(const std::filesystem::path& source, const std::filesystem::path& destination) {
    UniqueFd input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input) {
        throw FileError("open", source, errno);
    }
    struct stat sourceStatus {};
    if (::fstat(input.get(), &sourceStatus) != 0) {
        throw FileError("inspect", source, errno);
    }
    if (!S_ISREG(sourceStatus.st_mode)) {
        throw FileError("move", source, EXDEV);
    }
    // Fail early, before copying gigabytes, when the name is already taken.
    struct stat destinationStatus {};
    if (::lstat(destination.c_str(), &destinationStatus) == 0) {
        throw FileError("move to", destination, EEXIST);
    }

    const auto folder = destinationFolderOf(destination);
    std::string temporary = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
    UniqueFd output(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!output) {
        throw FileError("create a temporary file in", folder, errno);
    }
    struct Cleanup {
        const std::string& path;
        ~Cleanup() { ::unlink(path.c_str()); }  // after a successful link this removes only the extra name
    } cleanup {temporary};

    copyContents(input.get(), output.get(), source, destination);
    if (::fchmod(output.get(), sourceStatus.st_mode & 07777) != 0) {
        throw FileError("set the permissions of", destination, errno);
    }
    if (::fsync(output.get()) != 0) {
        throw FileError("flush", destination, errno);
    }
    if (output.close() != 0) {
        throw FileError("close", destination, errno);
    }
    if (::link(temporary.c_str(), destination.c_str()) != 0) {
        const int error = errno;
        if (error != EPERM && error != ENOTSUP) {
            throw FileError("move to", destination, error);
        }
        // No hard links here (FAT, some network mounts): a no-replace rename does the same job.
        if (const int renameError = renameNoReplace(temporary, destination); renameError != 0) {
            throw FileError("move to", destination, renameError);
        }
    }
    syncDirectoryQuietly(folder);
    // The copy is complete and durable; a source that cannot be removed is left behind rather
    // than turning a finished move into a failure.
    ::unlink(source.c_str());
}

}  // namespace

void moveFileWithoutReplacing(const std::filesystem::path& source, const std::filesystem::path& destination) {
    // A rename and a flush of the folder; across file systems a copy of the whole file as well.
    const ScopedBlockingCall blocking("move a file");
    const int error = renameNoReplace(source, destination);
    if (error == 0) {
        syncDirectoryQuietly(destinationFolderOf(destination));
        return;
    }
    if (error != EXDEV) {
        throw FileError("move to", destination, error);
    }
    moveAcrossFileSystems(source, destination);
}

}  // namespace zentavo
