#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zentavo::platform {

// What a capture stream draws. Processes are listed by the filter, applications named by each
// window's own evidence: a filter built before an application launched does not list its new
// process, which is why the engine guards its samples separately. A filter decides which windows
// are composed at all, so excluded windows never reach a frame.

// The whole display except the windows of the excluded processes, whatever they are named (the
// recorder's own); the excepted windows are drawn even though their process is excluded. The
// processes of protected applications are listed apart, and a composer that judges windows does
// not keep them out by it: one may show an ordinary application beside the protected one, so each
// of their windows is kept out or let in by its own verdict. The list keeps those processes out
// whole only where no window is judged, and it is what the engine's sample guard is bound to.
struct DisplayExcludingApplications {
    std::uint32_t displayID = 0;
    std::vector<std::int32_t> excludedProcessIDs;
    std::vector<std::uint32_t> exceptingWindowIDs;
    std::vector<std::int32_t> protectedProcessIDs{};

    bool operator==(const DisplayExcludingApplications&) const = default;
};

// Only the windows of the listed processes on the display, less the excepted windows. Where
// applications are listed too, a window is drawn only when it is named as one of them: a process
// may show other applications' windows than the one it was listed for.
struct DisplayIncludingApplications {
    std::uint32_t displayID = 0;
    std::vector<std::int32_t> includedProcessIDs;
    std::vector<std::uint32_t> exceptingWindowIDs;
    std::vector<std::string> includedApplicationIDs{};  // bundle identifiers; "" for an application nothing names

    bool operator==(const DisplayIncludingApplications&) const = default;
};

// Only the listed windows, where they lie on the display.
struct DisplayIncludingWindows {
    std::uint32_t displayID = 0;
    std::vector<std::uint32_t> windowIDs;

    bool operator==(const DisplayIncludingWindows&) const = default;
};

// One window on its own, wherever it is, sized to the window.
struct DesktopIndependentWindow {
    std::uint32_t windowID = 0;
    // The application the window is named as: another client's window inside it is drawn only when
    // it is named as the same application. Empty: nothing names it, so nothing inside is its own.
    std::string applicationID{};

    bool operator==(const DesktopIndependentWindow&) const = default;
};

using CaptureContentFilter =
    std::variant<DisplayExcludingApplications, DisplayIncludingApplications, DisplayIncludingWindows, DesktopIndependentWindow>;

}  // namespace zentavo::platform
