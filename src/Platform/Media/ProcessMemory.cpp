/*
 * Reads memory figures from Linux's /proc and from sysconf, turns page counts into bytes and gives
 * zero when a figure cannot be had.
 */
#include "Platform/Media/ProcessMemory.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace zentavo::platform {
namespace {

std::int64_t residentBytesFrom(const std::string& statmPath) {
    std::ifstream statm(statmPath);
    std::int64_t size = 0;
    std::int64_t resident = 0;
    // The first two fields of statm count pages: 1000 resident pages of 4096 bytes give 4,096,000.
    // A file that did not open fails here too.
    if (!(statm >> size >> resident)) return 0;
    return resident * ::sysconf(_SC_PAGESIZE);
}

}  // namespace

std::int64_t residentBytes(pid_t pid) { return residentBytesFrom("/proc/" + std::to_string(pid) + "/statm"); }

std::int64_t ownResidentBytes() { return residentBytesFrom("/proc/self/statm"); }

std::int64_t physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::int64_t>(pages) * pageSize;
}

}  // namespace zentavo::platform
