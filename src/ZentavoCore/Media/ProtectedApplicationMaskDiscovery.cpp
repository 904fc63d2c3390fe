/*
 * Works out which parts of a display must be hidden by comparing two readings of the same windows:
 * the shareable content and the window server's view. protectedApplicationMask() takes both
 * readings on the shared executor and passes them to resolve(), which does the rest from its
 * arguments. There, protected identities become process numbers, the two readings are checked
 * against each other, and the geometry step turns the windows into regions. Doubt leads to more
 * masking: a missing display or a disagreement over windows asks for the full canvas.
 */
#include "ZentavoCore/Media/ProtectedApplicationMaskDiscovery.h"

#include "Foundation/Text/TextOperations.h"
#include "ZentavoCore/Media/ProtectedApplicationMaskGeometry.h"

#include <algorithm>

namespace zentavo::core {

namespace {

using Policy = ProtectedApplicationWindowPublicationPolicy;

// Stands in when no window server reader was given. Owners and frames come from the content
// itself, so only the on-screen list is a second reading. opaqueWindowIDs is not filled in, so no
// window gets confirmed as opaque from this path.
WindowServerMaskSnapshot windowServerFromSource(ApplicationDiscoverySource& source, const ShareableContent& content) {
    WindowServerMaskSnapshot snapshot;
    snapshot.frontToBackWindowIDs = source.frontToBackOnScreenWindowIDs();
    // The vector keeps the stacking order; this copy is only for quick lookup.
    const std::set<std::uint32_t> listed(snapshot.frontToBackWindowIDs.begin(), snapshot.frontToBackWindowIDs.end());
    for (const auto& window : content.windows) {
        // Windows without an owner or with a process number below 1 get no surface, though their
        // numbers stay in the front-to-back list.
        if (listed.contains(window.windowID) && window.owningApplication && window.owningApplication->processID >= 1) {
            snapshot.surfaces[window.windowID] = {window.owningApplication->processID, window.frame, true};
        }
    }
    return snapshot;
}

// The bundle identifier is trimmed and lowercased before matching. A blank one is passed as absent
// rather than as an empty string, which leaves the application name to identify it. The optional
// is a view of `bundle`, so that string must stay alive until the check is done.
bool isProtectedApplication(const ShareableApplication& application, const ApplicationIdentitySet& protectedIdentities) {
    const std::string bundle = lowercased(trimming(application.bundleIdentifier));
    const ApplicationIdentity identity(bundle.empty() ? std::nullopt : std::optional<std::string_view>(bundle),
                                       application.applicationName);
    return ProtectedApplicationFilterPolicy::shouldExclude(identity, protectedIdentities);
}

// A window named as an application that is not protected is that application's, whatever else
// its process shows: a recording keeps it in the picture, so no mask hides it. One that names
// nothing belongs to what its process shows.
bool namesUnprotectedApplication(const ShareableWindow& window, const ApplicationIdentitySet& protectedIdentities) {
    return window.owningApplication && !trimming(window.owningApplication->bundleIdentifier).empty() &&
           !isProtectedApplication(*window.owningApplication, protectedIdentities);
}

}  // namespace

ProtectedApplicationMaskDiscovery::ProtectedApplicationMaskDiscovery(std::shared_ptr<ApplicationDiscoverySource> source,
                                                                     WindowServerReader windowServer)
    : source_(std::move(source)), windowServer_(std::move(windowServer)) {}

// This is not a coroutine itself: its parameters end when it returns, perhaps before the work
// runs, so the lambda owns the identities and the display number. It holds `this` as a plain
// pointer, so the discovery object must outlive the awaited operation.
asio::awaitable<ProtectedApplicationMaskSnapshot> ProtectedApplicationMaskDiscovery::protectedApplicationMask(
    ApplicationIdentitySet protectedIdentities, DisplayDescriptor display, Size /*canvasSize*/) {
    // Display points are the answer; every frame maps them onto the canvas with its own geometry.
    auto operation = [this, identities = std::move(protectedIdentities),
                      displayID = display.id]() -> asio::awaitable<ProtectedApplicationMaskSnapshot> {
        // With nothing to protect, the windows are not read at all.
        if (identities.empty()) {
            co_return ProtectedApplicationMaskSnapshot::withCanvasRegions(displayID, {}, false, {});
        }
        // Owns copies of the source pointer and the reader, so it does not touch this object from
        // the executor's thread. Both readings are taken in one call, one right after the other,
        // to keep the time in which windows can move between them short.
        auto read = [source = source_, windowServer = windowServer_] {
            ShareableContent content = source->shareableContent();
            WindowServerMaskSnapshot server = windowServer ? windowServer() : windowServerFromSource(*source, content);
            return std::pair(std::move(content), std::move(server));
        };
        auto readings = co_await callOn(sharedExecutor(), std::move(read));
        co_return resolve(identities, displayID, readings.first, readings.second);
    };
    return call(std::move(operation));
}

// Protection is decided per process from here on: applications that share a process number merge
// into one entry, and one protected application is enough to include it.
std::set<std::int32_t> ProtectedApplicationMaskDiscovery::protectedProcesses(const ApplicationIdentitySet& protectedIdentities,
                                                                            const ShareableContent& content) {
    std::set<std::int32_t> processes;
    for (const auto& application : content.applications) {
        if (isProtectedApplication(application, protectedIdentities)) processes.insert(application.processID);
    }
    return processes;
}

ProtectedApplicationMaskSnapshot ProtectedApplicationMaskDiscovery::resolve(const ApplicationIdentitySet& protectedIdentities,
                                                                            std::uint32_t displayID,
                                                                            const ShareableContent& content,
                                                                            const WindowServerMaskSnapshot& windowServer) {
    if (protectedIdentities.empty()) {
        return ProtectedApplicationMaskSnapshot::withCanvasRegions(displayID, {}, false, {});
    }
    const auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                      [&](const ShareableDisplay& candidate) { return candidate.displayID == displayID; });
    // Without the display's frame no window can be placed on it, so this exit sets the flag that
    // the two exits with nothing to hide leave false.
    if (display == content.displays.end()) {
        return ProtectedApplicationMaskSnapshot::withCanvasRegions(displayID, {}, true, {});
    }
    auto processes = protectedProcesses(protectedIdentities, content);
    if (processes.empty()) {
        return ProtectedApplicationMaskSnapshot::withCanvasRegions(displayID, {}, false, {});
    }

    Policy::Surfaces published;
    // Where the two lists disagree on a window named as an unprotected application, no mask is at
    // stake: only the protected windows' places must be trusted.
    Policy::Surfaces serverSurfaces = windowServer.surfaces;
    // Only the server's copy loses the unprotected windows; the originals are still needed for the
    // confirmation below. If a window number appears twice, try_emplace keeps the first entry. A
    // window without an owner is not published and so can never be confirmed.
    for (const auto& window : content.windows) {
        if (namesUnprotectedApplication(window, protectedIdentities)) serverSurfaces.erase(window.windowID);
        if (window.owningApplication) {
            published.try_emplace(window.windowID,
                                  Policy::Surface{window.owningApplication->processID, window.frame, window.isOnScreen});
        }
    }
    const bool disagreement = Policy::requiresFullCanvasMask(processes, published, serverSurfaces);

    std::vector<ProtectedApplicationMaskGeometry::Window> windows;
    windows.reserve(content.windows.size());
    for (const auto& window : content.windows) {
        const auto server = windowServer.surfaces.find(window.windowID);
        const auto capture = published.find(window.windowID);
        // Confirmed only if both readings agree: reported opaque, same owner, on screen in both,
        // and usable frames that nearly match. A window owned by process 42 in one and 43 in the
        // other fails. The checks against end() must stay ahead of the lines that read through the
        // iterators.
        const bool confirmed = windowServer.opaqueWindowIDs.contains(window.windowID) &&
                               server != windowServer.surfaces.end() && capture != published.end() &&
                               server->second.ownerProcessIdentifier == capture->second.ownerProcessIdentifier &&
                               server->second.isOnScreen && capture->second.isOnScreen &&
                               Policy::isPublishable(server->second.frame) && Policy::isPublishable(capture->second.frame) &&
                               Policy::framesMateriallyMatch(server->second.frame, capture->second.frame);
        ProtectedApplicationMaskGeometry::Window entry;
        entry.id = window.windowID;
        if (window.owningApplication) {
            entry.ownerProcessIdentifier = window.owningApplication->processID;
        }
        // The server's frame is read only when confirmed, which also proves that `server` points
        // at an entry. Otherwise the content's frame is used.
        entry.frame = confirmed ? server->second.frame : window.frame;
        entry.layer = static_cast<int>(window.windowLayer);
        entry.isOnScreen = window.isOnScreen;
        entry.isConfidentlyOpaque = confirmed;
        entry.namesUnprotectedApplication = namesUnprotectedApplication(window, protectedIdentities);
        windows.push_back(entry);
    }
    // Stacking is given by the server's front-to-back list, not by the order of `windows`, which
    // follows the content.
    const auto resolution = ProtectedApplicationMaskGeometry{}.resolveDisplayMask(
        windows, processes, windowServer.frontToBackWindowIDs, display->frame, windowPadding);
    // Either doubt is enough for the full canvas: the readings disagreeing, or the geometry step
    // asking for it. The regions are passed along in both cases, together with the display frame
    // they relate to. `processes` is moved out here, so nothing may use it afterwards.
    return ProtectedApplicationMaskSnapshot::withDisplayRegions(display->displayID, resolution.regions, display->frame,
                                                                disagreement || resolution.requiresFullCanvasMask,
                                                                std::move(processes));
}

}  // namespace zentavo::core
