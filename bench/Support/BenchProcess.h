#pragma once

// What the whole-process benchmarks share: the X server rig they run against and the CPU time
// of a process, read the same way for the recorder, the X server and ffmpeg.

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace zentavo::bench {

// The rig started by tests/rigs/x11-rig.sh, named by ZENTAVO_RIG_STATE (its state folder).
struct Rig {
    std::string display;
    pid_t server = -1;
};

inline std::optional<Rig> rig() {
    const char* state = std::getenv("ZENTAVO_RIG_STATE");
    if (state == nullptr) return std::nullopt;
    Rig result;
    std::ifstream(std::string(state) + "/display") >> result.display;
    std::ifstream(std::string(state) + "/server.pid") >> result.server;
    if (result.display.empty() || result.server <= 0) return std::nullopt;
    return result;
}

// utime + stime of a process, in seconds.
inline double processCpu(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU time of this process, in seconds.
inline double selfCpu() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace zentavo::bench
