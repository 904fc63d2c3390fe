/*
 * Reads windows, applications and displays from the X server and converts them to the core's
 * types. Each reading takes the session's current connection and builds a reader for that one
 * call, so no window data is kept between calls. Without a connection, the policy and window order
 * readings come back empty, while shareableContent() throws. convert() needs no server: it works
 * only on the content it is given.
 */
#include "Adapters/X11/SystemApplicationDiscoverySource.h"

#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ContentReader.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Session.h"

#include <algorithm>

namespace zentavo::platform {

namespace {

// With the main display at x 1920, a window at x 2000 comes out at 80, and one at x 100 at -1820.
// Only the position is moved; the size stays as it is.
core::Rect rectFrom(const platform::X11Rect& rect, const platform::X11Rect& origin) {
    return core::Rect(static_cast<double>(rect.x) - origin.x, static_cast<double>(rect.y) - origin.y, rect.width, rect.height);
}

}  // namespace

SystemApplicationDiscoverySource::SystemApplicationDiscoverySource()
    : SystemApplicationDiscoverySource(platform::X11Session::shared(), platform::DesktopEntryIndex::shared()) {}

SystemApplicationDiscoverySource::SystemApplicationDiscoverySource(std::shared_ptr<platform::X11Session> session,
                                                                   std::shared_ptr<platform::DesktopEntryIndex> desktopEntries)
    : session_(std::move(session)), desktopEntries_(std::move(desktopEntries)) {}

std::map<std::int32_t, core::ApplicationActivationPolicySnapshot> SystemApplicationDiscoverySource::runningApplicationActivationPolicies() {
    std::map<std::int32_t, core::ApplicationActivationPolicySnapshot> policies;
    const auto connection = session_->connection();
    if (!connection) return policies;
    const platform::X11ContentReader reader(connection, desktopEntries_);
    for (const auto& [processId, policy] : reader.activationPolicies()) {
        // Numbers below 1 name no single process, so their policies are left out.
        if (processId >= 1) policies.emplace(processId, core::activationPolicySnapshot(static_cast<std::int64_t>(policy)));
    }
    return policies;
}

core::ShareableContent SystemApplicationDiscoverySource::shareableContent() {
    const auto connection = session_->connection();
    if (!connection) {
        throw platform::X11Error(platform::X11Error::Kind::connectionFailed,
                                 session_->displayName().empty() ? "on $DISPLAY" : session_->displayName());
    }
    const platform::X11ContentReader reader(connection, desktopEntries_);
    const auto content = reader.read(true);
    // Tested after the read because a connection lost on the way can leave the content incomplete;
    // throwing keeps such a reading from passing as a true one.
    if (connection->hasError()) throw platform::X11Error(platform::X11Error::Kind::connectionLost, {});
    return convert(content);
}

std::vector<std::uint32_t> SystemApplicationDiscoverySource::frontToBackOnScreenWindowIDs() {
    std::vector<std::uint32_t> ids;
    const auto connection = session_->connection();
    if (!connection) return ids;
    for (const auto& window : platform::X11ContentReader(connection, desktopEntries_).windows(true)) {
        // Filtering keeps the reader's order, on which the front-to-back order of the result
        // rests.
        if (window.isOnScreen) ids.push_back(window.id);
    }
    return ids;
}

core::ShareableContent SystemApplicationDiscoverySource::convert(const platform::X11ShareableContent& content) {
    core::ShareableContent result;
    platform::X11Rect origin;
    const auto main = std::find_if(content.displays.begin(), content.displays.end(),
                                   [](const platform::X11Monitor& m) { return m.isPrimary; });
    // When no display is marked primary, origin keeps its default value. Displays and windows are
    // moved by the same origin, so their positions relative to each other hold either way.
    if (main != content.displays.end()) origin = main->bounds;
    for (const auto& display : content.displays) result.displays.push_back({display.id, rectFrom(display.bounds, origin)});
    // A window belongs to the application it is named as, which need not be every window of its
    // process's.
    std::map<std::pair<std::int32_t, std::string>, core::ShareableApplication> named;
    for (const auto& application : content.applications) {
        core::ShareableApplication shareable{application.name, application.bundleIdentifier, application.processId};
        // The key has both parts, so two applications named within process 700 stay apart. The
        // copy into the map must come before the move below, which empties shareable.
        named.emplace(std::pair{application.processId, application.bundleIdentifier}, shareable);
        result.applications.push_back(std::move(shareable));
    }
    for (const auto& window : content.windows) {
        core::ShareableWindow shareable;
        shareable.windowID = window.id;
        shareable.frame = rectFrom(window.frame, origin);
        shareable.windowLayer = window.layer;
        shareable.isOnScreen = window.isOnScreen;
        shareable.isActive = window.isActive;
        shareable.title = window.title;
        if (window.processId) {
            // A window with no process number, or whose pair matches no listed application, is
            // still returned, but without an owning application.
            if (const auto it = named.find({*window.processId, window.applicationID}); it != named.end()) shareable.owningApplication = it->second;
        }
        result.windows.push_back(std::move(shareable));
    }
    return result;
}

}  // namespace zentavo::platform
