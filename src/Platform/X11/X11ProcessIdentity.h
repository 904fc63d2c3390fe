#pragma once

#include "Platform/X11/X11ShareableContent.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentavo::platform {

class DesktopEntryIndex;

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

// Names a process its own windows do not name (no desktop-entry hint, no WM_CLASS): a window
// without either says nothing about whose it is, so its process is named, strongest first, by
// the application scope its launcher put it in, by its executable among the desktop entries'
// programs, and else by the nearest ancestor that is named, since a helper belongs to the
// application that started it. The session, the window manager and whatever started them are
// never inherited from, nor a launcher that has no application identity of its own (it is passed
// over on the way up), nor a process of another user. Nothing when nothing names it: such a
// process is kept out wherever anything is protected.
class X11ProcessNamer {
public:
    using Records = std::function<std::optional<ProcessRecord>(std::int32_t)>;
    // The application a process's own windows name, if they name one (a hint or a class).
    using WindowNaming = std::function<std::optional<X11Application>(std::int32_t)>;

    // `boundaries`: processes whose ancestors and themselves are the session (the window manager,
    // and the recorder, which launches other programs but does not own them).
    X11ProcessNamer(Records records, DesktopEntryIndex* desktopEntries, WindowNaming windowNaming, std::set<std::int32_t> boundaries);

    [[nodiscard]] std::optional<X11Application> name(std::int32_t processId) const;

private:
    [[nodiscard]] std::optional<X11Application> byScopeOrExecutable(const ProcessRecord& record) const;

    Records records_;
    DesktopEntryIndex* desktopEntries_;
    WindowNaming windowNaming_;
    std::set<std::int32_t> session_;
};

}  // namespace zentavo::platform
