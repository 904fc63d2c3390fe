#pragma once

// Test-side access to the X server rigs of tests/rigs/x11.cmake and to the zentavo-test-window
// helper client. Header-only so that any test binary can use it without another library.

#include "RigRequirement.h"
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zentavo::test {

// The DISPLAY of a running rig ("xvfb" or "xorg_dummy"), or nothing when the rig is not up.
inline std::optional<std::string> x11RigDisplay(std::string_view rig) {
    const char* binaryDir = std::getenv("ZENTAVO_BINARY_DIR");
    if (binaryDir == nullptr) return std::nullopt;
    std::ifstream file(std::string(binaryDir) + "/rigs/" + std::string(rig) + "/display");
    std::string display;
    if (!(file >> display) || display.size() < 2 || display[0] != ':') return std::nullopt;
    // A display file left behind by a rig that died must not send tests to a dead socket.
    const std::string socketPath = "/tmp/.X11-unix/X" + display.substr(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    const bool reachable = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    if (!reachable) return std::nullopt;
    return display;
}

inline std::string toolPath(std::string_view tool) {
    const char* binaryDir = std::getenv("ZENTAVO_BINARY_DIR");
    return std::string(binaryDir ? binaryDir : ".") + "/tests/tools/" + std::string(tool);
}

// Runs a command with DISPLAY set and returns its exit status (-1 when it could not run).
inline int runWithDisplay(const std::string& display, const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) ::dup2(devNull, STDOUT_FILENO);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The rig's window manager, stopped as a loaded machine may hold it (it then takes the frame of
// a client that quit down only later), and resumed when this ends, or by a process of its own
// after 30 s should the test die first: every later test on the rig needs it. `stopped()` says
// whether the rig named its window manager and it could be stopped.
class StoppedWindowManager {
public:
    explicit StoppedWindowManager(std::string_view rig) {
        const char* binaryDir = std::getenv("ZENTAVO_BINARY_DIR");
        if (binaryDir == nullptr) return;
        std::ifstream(std::string(binaryDir) + "/rigs/" + std::string(rig) + "/wm.pid") >> manager_;
        if (manager_ <= 0) return;
        watchdog_ = ::fork();
        if (watchdog_ < 0) return;
        if (watchdog_ == 0) {
            ::sleep(30);
            ::kill(manager_, SIGCONT);
            ::_exit(0);
        }
        stopped_ = ::kill(manager_, SIGSTOP) == 0;
    }
    StoppedWindowManager(const StoppedWindowManager&) = delete;
    StoppedWindowManager& operator=(const StoppedWindowManager&) = delete;
    ~StoppedWindowManager() {
        if (manager_ > 0) ::kill(manager_, SIGCONT);
        if (watchdog_ > 0) {
            ::kill(watchdog_, SIGKILL);
            ::waitpid(watchdog_, nullptr, 0);
        }
    }
    [[nodiscard]] bool stopped() const { return stopped_; }

private:
    pid_t manager_ = 0;
    pid_t watchdog_ = -1;
    bool stopped_ = false;
};

// One zentavo-test-window process: opens its first window on construction and takes commands.
class TestWindowProcess {
public:
    TestWindowProcess(const std::string& display, const std::vector<std::string>& options) {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            ::setenv("DISPLAY", display.c_str(), 1);
            const std::string path = toolPath("zentavo-test-window");
            std::vector<char*> args{const_cast<char*>(path.c_str())};
            for (const auto& option : options) args.push_back(const_cast<char*>(option.c_str()));
            args.push_back(nullptr);
            ::execv(path.c_str(), args.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        input_ = toChild[1];
        output_ = fromChild[0];
        readUntil("ready");
    }
    TestWindowProcess(const TestWindowProcess&) = delete;
    TestWindowProcess& operator=(const TestWindowProcess&) = delete;
    ~TestWindowProcess() { stop(); }

    pid_t pid() const { return pid_; }
    const std::vector<std::uint32_t>& windows() const { return windows_; }
    std::uint32_t window(std::size_t index = 0) const { return windows_.at(index); }
    // The child processes "spawn" started, each with its window, in order.
    const std::vector<std::pair<pid_t, std::uint32_t>>& spawned() const { return spawned_; }

    // Sends one command ("minimize 0", "open --title B" …) and waits for its answer.
    void command(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("the test window process is gone");
        const std::string answer = readUntil("");
        if (answer != "ok") throw std::runtime_error("test window command '" + line + "' answered " + answer);
    }

    // Ends the process without letting it close its windows, like a crash.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    void stop() {
        if (input_ >= 0) {
            ::close(input_);  // end of input makes the client exit
            input_ = -1;
        }
        if (pid_ > 0) {
            // The helper ends once the window manager has taken its windows down, which on a
            // loaded machine takes a while.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            pid_ = -1;
        }
        if (output_ >= 0) {
            ::close(output_);
            output_ = -1;
        }
    }

private:
    // Reads lines, recording "window" lines, until `expected` (or any other line when empty).
    std::string readUntil(const std::string& expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::string line;
            while (!nextLine(line)) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) throw std::runtime_error("the test window process did not answer");
                pollfd fd{output_, POLLIN, 0};
                if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
                char chunk[512];
                const ssize_t n = ::read(output_, chunk, sizeof chunk);
                if (n <= 0) throw std::runtime_error("the test window process exited");
                buffer_.append(chunk, static_cast<std::size_t>(n));
            }
            if (line.rfind("window ", 0) == 0) {
                std::istringstream words(line.substr(7));
                std::size_t index = 0;
                std::uint32_t id = 0;
                words >> index >> id;
                if (windows_.size() <= index) windows_.resize(index + 1);
                windows_[index] = id;
                continue;
            }
            if (line.rfind("spawned ", 0) == 0) {
                std::istringstream words(line.substr(8));
                pid_t child = -1;
                std::uint32_t id = 0;
                words >> child >> id;
                spawned_.push_back({child, id});
                continue;
            }
            if (expected.empty() || line == expected) return line;
        }
    }

    bool nextLine(std::string& line) {
        const auto end = buffer_.find('\n');
        if (end == std::string::npos) return false;
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
    std::vector<std::uint32_t> windows_;
    std::vector<std::pair<pid_t, std::uint32_t>> spawned_;
};

}  // namespace zentavo::test

// Declares `const std::string variable` holding the rig's DISPLAY, or skips the test when the rig
// is not running (a test binary started by hand instead of through ctest).
#define ZENTAVO_REQUIRE_X11_RIG(variable, rig)                                                       \
    const auto variable##Lookup = ::zentavo::test::x11RigDisplay(rig);                               \
    if (!variable##Lookup) ZENTAVO_MISSING_RIG() << "the " << (rig) << " rig is not running; run through ctest"; \
    const std::string variable = *variable##Lookup
