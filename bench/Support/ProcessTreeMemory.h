#pragma once

// The resident memory of this process and all its descendants together (the media probe
// children, and whatever they start), sampled on a thread of its own: what the machine really
// holds for one step, which no getrusage figure gives (that is each process's own peak, taken at
// different moments).

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zentavo::bench {

// Resident bytes of `root` and every process below it now. The kernel here may not list a
// task's children, so the tree is found from every process's parent.
inline std::int64_t treeResidentBytes(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    std::map<pid_t, std::int64_t> resident;
    const long page = ::sysconf(_SC_PAGESIZE);
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        long parent = 0;
        long long pages = 0;
        // Fields from the state on: state(3) ppid(4) ... rss(24).
        for (int index = 3; index <= 24 && fields >> field; ++index) {
            if (index == 4) parent = std::atol(field.c_str());
            if (index == 24) pages = std::atoll(field.c_str());
        }
        children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(pid));
        resident[static_cast<pid_t>(pid)] = pages * page;
    }
    ::closedir(proc);
    std::int64_t total = 0;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        total += resident[pid];
        const auto [first, last] = children.equal_range(pid);
        for (auto child = first; child != last; ++child) pending.push_back(child->second);
    }
    return total;
}

// Samples this process's tree every `interval` from construction until destruction.
class ProcessTreePeak {
public:
    explicit ProcessTreePeak(std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
        thread_ = std::thread([this, interval] {
            while (!stopping_.load()) {
                const std::int64_t now = treeResidentBytes(::getpid());
                if (now > peak_.load()) peak_.store(now);
                std::this_thread::sleep_for(interval);
            }
        });
    }
    ~ProcessTreePeak() {
        stopping_.store(true);
        thread_.join();
    }
    ProcessTreePeak(const ProcessTreePeak&) = delete;
    ProcessTreePeak& operator=(const ProcessTreePeak&) = delete;

    [[nodiscard]] double peakMegabytes() const { return static_cast<double>(peak_.load()) / (1 << 20); }

private:
    std::atomic<bool> stopping_{false};
    std::atomic<std::int64_t> peak_{0};
    std::thread thread_;
};

}  // namespace zentavo::bench
