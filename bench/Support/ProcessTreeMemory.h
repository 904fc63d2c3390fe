#pragma once

// The resident memory of this process and all its descendants together (the media probe
// children, and whatever they start), sampled on a thread of its own: what the machine really
// holds for one step, which no getrusage figure gives (that is each process's own peak, taken at
// different moments).

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace zentavo::bench {

// What one process's /proc/PID/stat says of it.
struct ProcessStat {
    long parent = 0;
    long long residentPages = 0;
    // Where its stack begins: a child that has not yet started a program of its own (a spawn
    // between its vfork and its exec) still runs in its parent's memory, and says the same.
    unsigned long long stackStart = 0;
};

// False when the process is gone.
inline bool readProcessStat(const char* pid, ProcessStat& stat) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char line[1024];
    const ssize_t count = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (count <= 0) return false;
    line[count] = '\0';
    // The name may hold spaces and parentheses: fields count from the last ')'.
    const char* field = std::strrchr(line, ')');
    if (field == nullptr) return false;
    // Fields from the state on: state(3) ppid(4) ... rss(24) ... startstack(28).
    for (int index = 3; index <= 28; ++index) {
        while (*field == ' ' || *field == ')') ++field;
        if (*field == '\0') return false;
        if (index == 4) stat.parent = std::strtol(field, nullptr, 10);
        if (index == 24) stat.residentPages = std::strtoll(field, nullptr, 10);
        if (index == 28) stat.stackStart = std::strtoull(field, nullptr, 10);
        while (*field != ' ' && *field != '\0') ++field;
    }
    return true;
}

// The resident bytes of `root` and every process below it, sampled again and again. The kernel
// here may not list a task's children, so the tree is found from every process's parent; a
// process found outside the tree stays outside (a parent never changes but to an ancestor of
// the dead), so its file is read once, and a sample reads little beyond the tree's own: cheap
// enough to take every few milliseconds beside what it measures.
class ProcessTreeSampler {
public:
    explicit ProcessTreeSampler(pid_t root = ::getpid()) : root_(root) {}

    // The tree's resident bytes now, and those of the largest process below the root.
    struct Sample {
        std::int64_t tree = 0;
        std::int64_t largestDescendant = 0;
    };

    Sample sample() {
        std::map<pid_t, ProcessStat> inTree;
        DIR* proc = ::opendir("/proc");
        if (proc == nullptr) return {};
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long number = std::strtol(entry->d_name, &end, 10);
            if (number <= 0 || *end != '\0') continue;
            const auto pid = static_cast<pid_t>(number);
            if (outside_.contains(pid)) continue;
            ProcessStat stat;
            if (readProcessStat(entry->d_name, stat)) inTree[pid] = stat;
        }
        ::closedir(proc);
        const auto root = inTree.find(root_);
        if (root == inTree.end()) return {};
        // Whatever does not lead up to the root is outside for good.
        Sample result;
        for (const auto& [pid, stat] : inTree) {
            pid_t up = pid;
            while (up != root_ && up > 1) {
                const auto found = inTree.find(up);
                if (found == inTree.end()) break;
                up = static_cast<pid_t>(found->second.parent);
            }
            if (up != root_) {
                outside_.insert(pid);
                continue;
            }
            // A child still in the root's memory would count it twice.
            if (pid != root_ && stat.stackStart == root->second.stackStart) continue;
            const std::int64_t bytes = stat.residentPages * page_;
            result.tree += bytes;
            if (pid != root_) result.largestDescendant = std::max(result.largestDescendant, bytes);
        }
        return result;
    }

private:
    pid_t root_;
    long page_ = ::sysconf(_SC_PAGESIZE);
    std::set<pid_t> outside_;
};

// Samples this process's tree every `interval` from construction until destruction: the most
// it held at one instant, and the most one of its children held.
class ProcessTreePeak {
public:
    explicit ProcessTreePeak(std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
        thread_ = std::thread([this, interval] {
            ProcessTreeSampler sampler;
            while (!stopping_.load()) {
                const ProcessTreeSampler::Sample now = sampler.sample();
                if (now.tree > peak_.load()) peak_.store(now.tree);
                if (now.largestDescendant > childPeak_.load()) childPeak_.store(now.largestDescendant);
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
    [[nodiscard]] double childPeakMegabytes() const { return static_cast<double>(childPeak_.load()) / (1 << 20); }

private:
    std::atomic<bool> stopping_{false};
    std::atomic<std::int64_t> peak_{0};
    std::atomic<std::int64_t> childPeak_{0};
    std::thread thread_;
};

}  // namespace zentavo::bench
