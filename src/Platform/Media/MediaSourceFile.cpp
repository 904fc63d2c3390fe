/*
 * Turns a path or an already open descriptor into a media source that shares ownership of the
 * descriptor. Opening by path leaves the file check to acceptRegularFile, while adopting does its
 * own with fstat. Refusals on both routes become MediaError in the io category, naming only the
 * last path component.
 */
#include "Platform/Media/MediaSourceFile.h"

#include "Foundation/Files/FileError.h"
#include "Foundation/Files/RegularFile.h"
#include "Platform/Media/MediaError.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zentavo::platform {

MediaSourceFile MediaSourceFile::open(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    // Non-blocking, so a FIFO in the file's place is refused instead of waited on.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) throw MediaError(MediaError::Category::io, "Cannot open " + name + ": " + std::strerror(errno));
    try {
        return {std::make_shared<const UniqueFd>(acceptRegularFile(std::move(fd), path)), path};
    } catch (const FileError& error) {
        // Callers need to catch just one error type for a refused file, so the FileError is
        // rewrapped with its message kept.
        throw MediaError(MediaError::Category::io, "Cannot open " + name + ": " + error.message());
    }
}

MediaSourceFile MediaSourceFile::adopt(std::shared_ptr<const UniqueFd> fd, std::filesystem::path path) {
    const std::string name = path.filename().string();
    struct stat status {};
    // The order matters: the pointer and then the descriptor must be valid before fstat uses them.
    if (!fd || !*fd || ::fstat(fd->get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw MediaError(MediaError::Category::io, "Cannot open " + name + ": Not a regular file");
    }
    // Reads must block: a descriptor opened non-blocking (to refuse a FIFO) is switched back.
    const int flags = ::fcntl(fd->get(), F_GETFL);
    // Status flags belong to the open file description, so duplicates of this descriptor become
    // blocking too.
    if (flags < 0 || ((flags & O_NONBLOCK) != 0 && ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        throw MediaError(MediaError::Category::io, "Cannot open " + name + ": " + std::strerror(errno));
    }
    return {std::move(fd), std::move(path)};
}

}  // namespace zentavo::platform
