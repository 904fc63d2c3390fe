#pragma once

#include "Foundation/Files/UniqueFd.h"

#include <filesystem>
#include <memory>
#include <string>

namespace zentavo::platform {

// A media file opened once, as a regular local file, and read from then on through its
// descriptor only: whatever happens to its path later (a rename, a link put in its place) does
// not change what is read. Copies share the descriptor; every reader keeps its own position.
class MediaSourceFile {
public:
    // Opens `path` (links are followed: the caller chose the path), refusing without waiting
    // anything but a regular file. Throws MediaError (io) naming the file.
    [[nodiscard]] static MediaSourceFile open(const std::filesystem::path& path);
    // Takes a descriptor opened elsewhere (e.g. beneath a project folder); `path` names it in
    // errors. Throws MediaError (io) when it is not a regular file.
    [[nodiscard]] static MediaSourceFile adopt(std::shared_ptr<const UniqueFd> fd, std::filesystem::path path);

    [[nodiscard]] int fd() const { return fd_->get(); }
    [[nodiscard]] const std::shared_ptr<const UniqueFd>& sharedFd() const { return fd_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // The file's name, as errors show it.
    [[nodiscard]] std::string name() const { return path_.filename().string(); }

private:
    MediaSourceFile(std::shared_ptr<const UniqueFd> fd, std::filesystem::path path)
        : fd_(std::move(fd)), path_(std::move(path)) {}

    std::shared_ptr<const UniqueFd> fd_;
    std::filesystem::path path_;
};

}  // namespace zentavo::platform
