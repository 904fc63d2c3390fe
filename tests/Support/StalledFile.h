#pragma once

// A file on a disk that stops taking data: a named pipe stands where the file goes, and nobody
// reads it until the test says so. A writer that has filled the pipe waits in its write, as it
// would on a stalled disk or network share, for exactly as long as the test wants. A test that
// needs a writer to fall behind forces it this way instead of hoping the writer is slower than
// what feeds it.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace zentavo::testing {

class StalledFile {
public:
    // Makes the pipe at `path`, which must not exist, with the smallest capacity the system
    // allows, and holds its reading end open so that a writer can open it at once. Once released,
    // what comes through goes to `copy` (nowhere when empty).
    explicit StalledFile(std::filesystem::path path, std::filesystem::path copy = {})
        : path_(std::move(path)), copy_(std::move(copy)) {
        // A writer that is still writing when the reading end goes gets an error rather than the
        // signal that would end the whole test binary.
        std::signal(SIGPIPE, SIG_IGN);
        if (::mkfifo(path_.c_str(), 0600) != 0) {
            throw std::runtime_error("Cannot make a pipe at " + path_.string());
        }
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            throw std::runtime_error("Cannot open the pipe at " + path_.string());
        }
        static_cast<void>(::fcntl(fd_, F_SETPIPE_SZ, 4096));
    }
    StalledFile(const StalledFile&) = delete;
    StalledFile& operator=(const StalledFile&) = delete;

    // Stops reading: a writer still writing fails its write from now on. What was let through
    // before the writer closed the file is all in the copy.
    ~StalledFile() {
        stopping_ = true;
        if (reader_.joinable()) reader_.join();
        ::close(fd_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    // Whether the writer has begun to write: one that writes more than the pipe holds (a page) is
    // held in that write from then on. False after `patience` without a byte (a safety net only).
    bool waitForData(std::chrono::seconds patience = std::chrono::seconds(120)) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (pending() == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Lets the data through from now on, until the writer closes the file (which it must have
    // opened by now).
    void release() {
        if (reader_.joinable()) return;
        reader_ = std::thread([this] { copyUntilClosed(); });
    }

private:
    [[nodiscard]] int pending() const {
        int bytes = 0;
        return ::ioctl(fd_, FIONREAD, &bytes) == 0 ? bytes : 0;
    }

    void copyUntilClosed() {
        std::FILE* out = copy_.empty() ? nullptr : std::fopen(copy_.c_str(), "wb");
        char buffer[1 << 16];
        while (true) {
            pollfd waiting{fd_, POLLIN, 0};
            static_cast<void>(::poll(&waiting, 1, 20));
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count > 0) {
                if (out != nullptr) static_cast<void>(std::fwrite(buffer, 1, static_cast<std::size_t>(count), out));
                continue;
            }
            if (count == 0) break;  // the writer closed the file and all of it was read
            if (errno == EINTR || (errno == EAGAIN && !stopping_)) continue;
            break;
        }
        if (out != nullptr) std::fclose(out);
    }

    std::filesystem::path path_;
    std::filesystem::path copy_;
    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace zentavo::testing
