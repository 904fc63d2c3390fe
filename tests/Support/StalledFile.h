#pragma once

// A file on a disk that stops taking data: a named pipe stands where the file goes, and nobody
// reads it until the test says so. A writer that has filled the pipe waits in its write, as it
// would on a stalled disk or network share, for exactly as long as the test wants. A test that
// needs a writer to fall behind forces it this way instead of hoping the writer is slower than
// what feeds it.
//
// A file written in fragments (an ISO media file: each fragment a moof box, then an mdat box
// with its data) can be let through a fragment at a time: the writer is then held in the write
// of the fragment the test chooses, and what it did before that write is all done.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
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
        capacity_ = ::fcntl(fd_, F_GETPIPE_SZ);
    }
    StalledFile(const StalledFile&) = delete;
    StalledFile& operator=(const StalledFile&) = delete;

    // Stops reading: a writer still writing fails its write from now on. What was let through
    // before the writer closed the file is all in the copy.
    ~StalledFile() {
        stopping_ = true;
        if (reader_.joinable()) reader_.join();
        if (out_ != nullptr) std::fclose(out_);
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

    // Lets through what comes before the data of the writer's next fragment and no more: true
    // once the writer is held in the write of that data, which it cannot finish while the pipe
    // holds less than the data. It stays there until passFragment() or release(). Looks without
    // waiting: false while the writer has not come that far. Throws when the data would fit in
    // the pipe, as the writer would not be held then. Not after release().
    bool holdsFragment() {
        while (heldData_ == 0) {
            if (boxLeft_ > 0) {
                const std::size_t count = pass(boxLeft_);
                if (count == 0) return false;
                boxLeft_ -= count;
                continue;
            }
            // A box opens with its size and type; a size of 1 is widened to 64 bits after them.
            const std::size_t headerSize = header_.size() >= 8 && headerNumber(0, 4) == 1 ? 16 : 8;
            if (header_.size() < headerSize) {
                if (!gatherHeader(headerSize)) return false;
                continue;
            }
            const std::uint64_t size = headerSize == 16 ? headerNumber(8, 8) : headerNumber(0, 4);
            if (size < headerSize) throw std::runtime_error("The file is not a sequence of boxes.");
            const std::uint64_t data = size - headerSize;
            const bool fragmentData = header_.compare(4, 4, "mdat") == 0;
            header_.clear();
            if (!fragmentData || data == 0) {
                boxLeft_ = data;
            } else if (data > static_cast<std::uint64_t>(capacity_)) {
                heldData_ = data;
            } else {
                throw std::runtime_error("A fragment's " + std::to_string(data) + " bytes fit in the pipe (" +
                                         std::to_string(capacity_) + " bytes): its writer is not held.");
            }
        }
        return true;
    }

    // Waits until holdsFragment(); false after `patience` (a safety net only).
    bool waitToHoldFragment(std::chrono::seconds patience = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!holdsFragment()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            awaitReadable();
        }
        return true;
    }

    // Lets the held fragment's data through: the writer goes on from the write it was held in.
    // False after `patience` (a safety net only).
    bool passFragment(std::chrono::seconds patience = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (heldData_ > 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            const std::size_t count = pass(heldData_);
            if (count == 0) awaitReadable();
            heldData_ -= count;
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

    void awaitReadable() const {
        pollfd waiting{fd_, POLLIN, 0};
        static_cast<void>(::poll(&waiting, 1, 20));
    }

    // Reads what is there now, at most `size` bytes, into `into`; the count read.
    std::size_t readNow(char* into, std::size_t size) {
        const ssize_t count = ::read(fd_, into, size);
        if (count <= 0) return 0;
        copy(into, static_cast<std::size_t>(count));
        return static_cast<std::size_t>(count);
    }

    // Lets through what is there now, at most `most` bytes; the count let through.
    std::size_t pass(std::uint64_t most) {
        char buffer[1 << 16];
        return readNow(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(most, sizeof buffer)));
    }

    // Reads the next box's header up to `size` bytes as far as they are there; false when none were.
    bool gatherHeader(std::size_t size) {
        const std::size_t had = header_.size();
        header_.resize(size);
        header_.resize(had + readNow(header_.data() + had, size - had));
        return header_.size() > had;
    }

    [[nodiscard]] std::uint64_t headerNumber(std::size_t from, std::size_t bytes) const {
        std::uint64_t number = 0;
        for (std::size_t i = from; i < from + bytes; ++i) number = number << 8 | static_cast<unsigned char>(header_[i]);
        return number;
    }

    void copy(const char* data, std::size_t size) {
        if (copy_.empty()) return;
        if (out_ == nullptr) out_ = std::fopen(copy_.c_str(), "wb");
        if (out_ != nullptr) static_cast<void>(std::fwrite(data, 1, size, out_));
    }

    void copyUntilClosed() {
        char buffer[1 << 16];
        while (true) {
            awaitReadable();
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count > 0) {
                copy(buffer, static_cast<std::size_t>(count));
                continue;
            }
            if (count == 0) break;  // the writer closed the file and all of it was read
            if (errno == EINTR || (errno == EAGAIN && !stopping_)) continue;
            break;
        }
    }

    std::filesystem::path path_;
    std::filesystem::path copy_;
    std::FILE* out_ = nullptr;
    int fd_ = -1;
    int capacity_ = 0;
    std::atomic<bool> stopping_{false};
    // Where the stepping reader stands: the header of the next box as far as read, what is left
    // of the box being let through, and what is left of the fragment data the writer is held in.
    std::string header_;
    std::uint64_t boxLeft_ = 0;
    std::uint64_t heldData_ = 0;
    std::thread reader_;
};

}  // namespace zentavo::testing
