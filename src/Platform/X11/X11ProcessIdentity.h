#pragma once

#include "Platform/X11/WindowIdentity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::platform {

// What the kernel tells about one process.
struct ProcessRecord {
    std::int32_t processId = 0;
    std::int32_t parentId = 0;
    std::uint32_t userId = 0;
    std::string name;        // /proc/PID/comm
    std::string executable;  // where /proc/PID/exe points; empty when it cannot be read
    std::string cgroup;      // /proc/PID/cgroup as written

    bool operator==(const ProcessRecord&) const = default;
};

// Nothing when the process is gone or cannot be read.
[[nodiscard]] std::optional<ProcessRecord> readProcessRecord(std::int32_t processId);

// The desktop-entry IDs an application scope in `cgroup` may carry, most likely first: systemd
// names the units launchers place applications in app[-LAUNCHER]-ID-RANDOM.scope,
// app[-LAUNCHER]-ID[@RANDOM].service or app-ID.slice, with the ID's own dashes written \x2d.
[[nodiscard]] std::vector<std::string> applicationScopeIds(const std::string& cgroup);

// What a process's record tells about whose it is.
[[nodiscard]] ProcessEvidence processEvidenceOf(const ProcessRecord& record);

}  // namespace zentavo::platform
