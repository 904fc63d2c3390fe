/*
 * Assembles the recording coordinator from its production parts and returns it behind its
 * interface. One X11 session serves capture content, displays and pointer, and its display name
 * goes to the capture streams and the launch watch. The capture environment is filled first,
 * because the diagnostics follow its workspace and the engine is then built from it. One discovery
 * source answers both the launch watch's question about running applications and the
 * protected-application masks; application discovery gets a source of its own.
 */
#include "ZentavoApp/Shell/DefaultCoordinator.h"

#include "Adapters/Capture/LinuxCaptureStream.h"
#include "Platform/System/BundleInfo.h"
#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Session.h"
#include "ZentavoCore/Capture/ScreenCaptureEngine.h"
#include "Adapters/X11/SystemCaptureContentProvider.h"
#include "Adapters/X11/SystemWorkspaceApplicationLifecycle.h"
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"
#include "ZentavoCore/Media/ProtectedApplicationMaskDiscovery.h"
#include "ZentavoCore/Recording/OutputFileManager.h"
#include "ZentavoCore/Recording/RecordingDiagnostics.h"
#include "ZentavoCore/Discovery/ScreenCaptureApplicationDiscovery.h"
#include "Adapters/X11/SystemApplicationDiscoverySource.h"
#include "Adapters/X11/SystemCursorPositionProvider.h"
#include "Adapters/X11/SystemDisplayProvider.h"
#include "Adapters/X11/WorkspaceApplicationFocusTracker.h"
#include "ZentavoCore/Settings/RecordingStateMachine.h"
#include "ZentavoCore/Watermark/CurlTopDonorHTTPTransport.h"
#include "ZentavoCore/Watermark/TopDonorWatermarkService.h"

namespace zentavo::app {

// Both arguments are taken by value and moved into the parts that use them, so a caller that keeps
// its own pointer shares the same object with the coordinator.
std::shared_ptr<core::RecordingCoordinating> makeDefaultCoordinator(std::shared_ptr<core::PermissionChecking> permissions,
                                                                    std::shared_ptr<const platform::X11LeftBehindWatch> leftBehind) {
    auto session = platform::X11Session::shared();
    auto source = std::make_shared<platform::SystemApplicationDiscoverySource>(
        session, platform::DesktopEntryIndex::shared());
    core::ScreenCaptureEnvironment environment;
    environment.content = std::make_shared<platform::SystemCaptureContentProvider>(session);
    // This is the last use of `leftBehind` here: the move leaves the parameter empty, so code
    // added below can't read it.
    environment.streams = std::make_shared<platform::LinuxCaptureStreamFactory>(
        platform::LinuxCaptureEnvironment{session->displayName(), std::nullopt, std::move(leftBehind)});
    // Launches reach the protected-sample guard as the X server reports them, not at the next
    // look at the window list: a protected application's first window must stop capture at once.
    auto running = [source] {
        // The list is built anew on each call from what the source reports then, and nothing is
        // cached here. The lambda holds its own reference to the source, which keeps the source
        // alive as long as the callback is.
        std::vector<core::TrackedApplication> applications;
        for (const auto& application : source->shareableContent().applications) {
            applications.emplace_back(application.identity(), application.applicationName, application.processID, true, 0, false, false);
        }
        return applications;
    };
    environment.workspace =
        std::make_shared<platform::SystemWorkspaceApplicationLifecycle>(session->displayName(), std::move(running));
    // The user is told when launches go unseen (the X server went away): the picture is masked then.
    auto diagnostics = std::make_shared<core::RecordingDiagnostics>();
    // This has to come after the workspace is set and before the return, where `diagnostics` is
    // moved into the coordinator and the local pointer becomes empty.
    diagnostics->followLaunchWatch(environment.workspace);
    // The engine gets the environment with the same workspace pointer the diagnostics follow, so
    // both hear of launches from one watch.
    return core::RecordingCoordinator::make({
        .captureEngine = std::make_shared<core::ScreenCaptureEngine>(environment),
        .displayProvider = std::make_shared<platform::SystemDisplayProvider>(session),
        .cursorProvider = std::make_shared<platform::SystemCursorPositionProvider>(session),
        .permissionChecker = std::move(permissions),
        .outputManager = std::make_shared<core::OutputFileManager>(),
        .stateMachine = std::make_shared<core::RecordingStateMachine>(),
        .diagnostics = std::move(diagnostics),
        .applicationDiscovery = std::make_shared<core::ScreenCaptureApplicationDiscovery>(std::make_shared<platform::SystemApplicationDiscoverySource>()),
        .protectedApplicationMaskDiscovery = std::make_shared<core::ProtectedApplicationMaskDiscovery>(source),
        .applicationFocusProvider = std::make_shared<platform::WorkspaceApplicationFocusTracker>(),
        .topDonorWatermarkProvider = std::make_shared<core::TopDonorWatermarkService>(
            core::TopDonorWatermarkConfiguration::production(platform::BundleInfo::main()),
            std::make_shared<core::CurlTopDonorHTTPTransport>()),
        .executor = std::nullopt,
    });
}

}  // namespace zentavo::app
