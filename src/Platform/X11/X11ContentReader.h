#pragma once

#include "Platform/X11/WindowIdentity.h"
#include "Platform/X11/X11ProcessIdentity.h"
#include "Platform/X11/X11ShareableContent.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zentavo::platform {

class DesktopEntryIndex;
class X11Connection;

// One read of the window list: the windows front to back, the active window and the window
// manager's process (whose windows are desktop components).
struct X11WindowListing {
    std::vector<X11Window> windows;
    std::optional<std::uint32_t> activeWindow;
    std::optional<std::int32_t> windowManagerProcess;
    // A window manager lists its clients (_NET_CLIENT_LIST_STACKING); without one, every mapped
    // child of the root is listed.
    bool windowManagerListsClients = false;
};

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
    [[nodiscard]] X11WindowListing listing(bool excludeDesktopWindows = true) const;
    // The window manager's clients front to back; nothing when no window manager lists them.
    [[nodiscard]] std::optional<std::vector<std::uint32_t>> clientStacking() const;

    // Some windows read as a listing reads them, in the order given, for a reader that follows
    // the list and reads only what changed. Desktop windows are kept; a window gone is left out.
    struct Listed {
        std::uint32_t id = 0;
        bool managed = false;  // listed by the window manager rather than a child of the root
    };
    [[nodiscard]] std::vector<X11Window> readWindows(const std::vector<Listed>& listed, std::optional<std::uint32_t> activeWindow) const;

    // The activation policy of every process with top-level windows, as applications() would
    // give it, from a lighter read that skips titles, classes and geometry.
    [[nodiscard]] std::map<std::int32_t, X11ActivationPolicy> activationPolicies() const;
    // The applications `windows` are named as, in order of their first window: each window is
    // named on its own by the rule frames are planned with (namedApplication), from its own names,
    // its process's executable and launcher scope, and, for a window that names nothing, its
    // process's other windows; never by the process that started it. One process may so show
    // several applications, and a window nothing names is its process's application without an
    // identifier. Sets each window's applicationID.
    [[nodiscard]] std::vector<X11Application> applications(std::vector<X11Window>& windows) const;
    // The same naming with what is known already: the window manager's process, and each
    // process's record from `records` (nothing for a process that is gone) instead of /proc.
    using ProcessRecords = std::function<const ProcessRecord*(std::int32_t)>;
    [[nodiscard]] std::vector<X11Application> applications(std::vector<X11Window>& windows, std::optional<std::int32_t> windowManager,
                                                           const ProcessRecords& records) const;

    // Everything that bears on whose each window is (see WindowIdentity): its own names, its
    // process's launcher scope and executable, what its process's other windows are called, and
    // its ancestors up to the session (the window manager, this process, and whatever started
    // them) with their windows' names, and its transient chain: the window its WM_TRANSIENT_FOR
    // names, the one that one's names, and on, mapped or not, each with the same evidence of its
    // own. A window that is gone is missing from the answer. The display's windows are read once
    // for all of them, and only when one names nothing itself or has ancestors; each process's
    // distinct names are gathered once, whatever the number of windows that take them.
    [[nodiscard]] std::map<xcb_window_t, WindowEvidence> evidenceFor(const std::vector<IdentitySubject>& subjects) const;

private:
    std::optional<std::int32_t> windowManagerProcess() const;
    // The names on every window of `processes` the window manager lists and every override-redirect
    // one, by the process the server says made it.
    std::map<std::int32_t, std::vector<std::pair<xcb_window_t, WindowNames>>> namesByProcess(const std::set<std::int32_t>& processes) const;
    std::vector<X11Application> namedApplications(std::vector<X11Window>& windows, std::optional<std::int32_t> windowManager,
                                                  const ProcessRecords& records) const;

    std::shared_ptr<X11Connection> connection_;
    std::shared_ptr<DesktopEntryIndex> desktopEntries_;
};

}  // namespace zentavo::platform
