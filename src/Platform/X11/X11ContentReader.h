#pragma once

#include "Platform/X11/Capture/WindowIdentity.h"
#include "Platform/X11/X11ProcessIdentity.h"
#include "Platform/X11/X11ShareableContent.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zentavo::platform {

class DesktopEntryIndex;
class X11Connection;

// Reads windows and applications: the window manager's clients front to back
// (_NET_CLIENT_LIST_STACKING, else the root's children) with override-redirect windows in
// front of them, each with its title, class, type, state, frame and owning process. Requests
// are pipelined so a pass costs a few round trips whatever the number of windows.
//
// Never throws: a broken connection gives empty content, a window that vanishes between two
// requests is dropped, a property of the wrong type counts as absent; each fault is logged.
class X11ContentReader {
public:
    X11ContentReader(std::shared_ptr<X11Connection> connection, std::shared_ptr<DesktopEntryIndex> desktopEntries);

    // Windows of type desktop are left out when `excludeDesktopWindows` is set.
    [[nodiscard]] X11ShareableContent read(bool excludeDesktopWindows = true) const;
    [[nodiscard]] std::vector<X11Window> windows(bool excludeDesktopWindows = true) const;
    [[nodiscard]] std::optional<std::uint32_t> activeWindow() const;

    // The application of `processId` as described by `windows` (its own windows among them); its
    // identifier is empty when nothing names it.
    [[nodiscard]] std::optional<X11Application> applicationOf(std::int32_t processId,
                                                              const std::vector<X11Window>& windows) const;
    // The activation policy of every process with top-level windows, as applications() would
    // give it, from a lighter read that skips titles, classes and geometry.
    [[nodiscard]] std::map<std::int32_t, X11ActivationPolicy> activationPolicies() const;
    // The processes that own `windows`, in order of their first window.
    [[nodiscard]] std::vector<X11Application> applications(const std::vector<X11Window>& windows) const;
    // The application of a process seen drawing `windowIDs`: read from those windows themselves,
    // since a window just mapped may not be on the window manager's list yet; else from every
    // window, its own and its ancestors' (see X11ProcessNamer); else named after the process,
    // with no identifier: an application nothing names.
    // Owners decided together (one frame's) pass the same `look`: the display's windows are read
    // at most once for all of them, and each process's record once (their ancestors are mostly
    // the same). A full read of the display costs milliseconds, and every unnamed owner is asked
    // about again and again.
    struct SharedLook {
        std::optional<std::vector<X11Window>> windows;
        std::map<std::int32_t, std::optional<ProcessRecord>> records;
        std::optional<std::optional<std::int32_t>> windowManager;
    };
    [[nodiscard]] X11Application applicationShowing(std::int32_t processId, const std::vector<std::uint32_t>& windowIDs,
                                                    SharedLook* look = nullptr) const;

    // Everything that bears on whose each window is (see WindowIdentity): its own names, its
    // process's launcher scope and executable, what its process's other windows are called, and
    // its ancestors up to the session (the window manager, this process, and whatever started
    // them) with their windows' names. A window that is gone is missing from the answer. The
    // display's windows are read once for all of them, and only when one names nothing itself
    // or has ancestors.
    [[nodiscard]] std::map<xcb_window_t, WindowEvidence> evidenceFor(const std::vector<IdentitySubject>& subjects) const;

private:
    std::optional<std::int32_t> windowManagerProcess() const;
    // The names on every window the window manager lists and every override-redirect one, by
    // the process the server says made it.
    std::map<std::int32_t, std::vector<std::pair<xcb_window_t, WindowNames>>> namesByProcess() const;
    std::optional<X11Application> applicationOf(std::int32_t processId, const std::vector<X11Window>& windows,
                                                SharedLook* look) const;
    // The application `own` (windows of `processId`) names by a desktop-entry hint or a class.
    std::optional<X11Application> namedByWindows(std::int32_t processId, const std::vector<const X11Window*>& own) const;
    // Names processes whose windows do not, with `windows` naming their ancestors.
    X11ProcessNamer processNamer(const std::vector<X11Window>& windows, SharedLook* look = nullptr) const;

    std::shared_ptr<X11Connection> connection_;
    std::shared_ptr<DesktopEntryIndex> desktopEntries_;
};

}  // namespace zentavo::platform
