#pragma once

// Helper processes of the whole-session benchmarks: a child started with an argument vector
// (no shell) and stopped with SIGTERM when it goes out of scope, and the output of a read-only
// measuring command.

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zentavo::bench {

class ChildProcess {
public:
    // `standardError`: a file that receives the child's standard error (empty: this process's).
    explicit ChildProcess(std::vector<std::string> arguments, const std::vector<std::pair<std::string, std::string>>& environment = {},
                          const std::string& standardError = {}) {
        if (arguments.empty()) return;
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // An empty value removes the variable.
            for (const auto& [name, value] : environment) {
                if (value.empty()) {
                    ::unsetenv(name.c_str());
                } else {
                    ::setenv(name.c_str(), value.c_str(), 1);
                }
            }
            if (!standardError.empty()) {
                const int log = ::open(standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (log >= 0) ::dup2(log, STDERR_FILENO);
            }
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    [[nodiscard]] bool running() const { return pid_ > 0; }
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Standard output of a shell command the benchmark composes from its own paths.
inline std::string commandOutput(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
    return output;
}

}  // namespace zentavo::bench
