/*
 * Composes the application model from its concrete services and keeps the single instance for the
 * process. The first request gathers the collaborators into one struct, moves them into the model
 * and stores it in a function-local static; later requests return the same object. Some
 * collaborators depend on others, so the order of the assignments matters. The overlay factory
 * needs the model that is itself built from the struct, so it reaches it through a shared slot
 * filled in once the model exists.
 */
#include "ZentavoApp/Shell/ApplicationEnvironment.h"

#include "Foundation/Concurrency/MainActor.h"
#include "Adapters/Capture/LinuxScreenshotManager.h"
#include "Platform/System/UserDefaults.h"
#include "Platform/X11/X11Session.h"
#include "ZentavoApp/LiveOutput/LiveOutputWindowController.h"
#include "ZentavoApp/Overlay/RecordingOverlayView.h"
#include "ZentavoApp/Previews/SourcePreviewStoreControl.h"
#include "ZentavoCore/Previews/ScreenCaptureSourcePreviewProvider.h"
#include "Adapters/System/SystemTerminal.h"
#include "Adapters/X11/SystemPermissionProbes.h"
#include "Adapters/X11/SystemSourcePreviewCapturePlatform.h"
#include "ZentavoApp/Relay/PulseRelayAudioTransport.h"
#include "ZentavoApp/Shell/DefaultCoordinator.h"
#include "ZentavoApp/Shell/DesktopServices.h"
#include "ZentavoApp/Shell/MainWindowPresenter.h"
#include "ZentavoApp/Shell/SessionSurfaceStandIns.h"
#include "ZentavoApp/Shortcuts/GlobalShortcutManager.h"
#include "ZentavoCore/Discovery/ScreenCaptureApplicationDiscovery.h"
#include "Adapters/X11/SystemApplicationDiscoverySource.h"
#include "Adapters/X11/SystemCursorPositionProvider.h"
#include "Adapters/X11/SystemDisplayProvider.h"
#include "Adapters/X11/WorkspaceApplicationFocusTracker.h"

namespace zentavo::app {

namespace {

// The watch is taken by value: the coordinator gets a copy and the screenshot manager, its last
// user here, takes the original by move. A new user must come before that move or take its own
// copy.
std::unique_ptr<AppModel> buildModel(std::shared_ptr<const platform::X11LeftBehindWatch> leftBehind) {
    // One defaults object serves the settings store, the model and the overlay; it is captured by
    // reference and by address, so it must outlive the model.
    auto& defaults = platform::UserDefaults::standard();
    AppModelCollaborators c;
    // Must be set before the coordinator, which is made from this manager's last known
    // permissions.
    c.permissionManager = std::make_shared<core::PermissionManager>(platform::systemPermissionProbes());
    // The environment refresh asks the desktop off the GUI thread; a start reads its last answer
    // rather than waiting on a sound server that does not answer.
    c.coordinator = makeDefaultCoordinator(c.permissionManager->lastKnown(), leftBehind);
    c.settingsStore = std::make_shared<core::RecordingSettingsStore>(defaults);
    c.displayProvider = std::make_shared<platform::SystemDisplayProvider>();
    c.applicationDiscovery = std::make_shared<core::ScreenCaptureApplicationDiscovery>(std::make_shared<platform::SystemApplicationDiscoverySource>());
    c.applicationFocusProvider = std::make_shared<platform::WorkspaceApplicationFocusTracker>();
    c.cursorPositionProvider = std::make_shared<platform::SystemCursorPositionProvider>();
    {
        // The screenshot manager opens on the display name of this same session, so the previews'
        // window queries and pictures concern one X display.
        auto session = platform::X11Session::shared();
        auto screenshots = std::make_shared<platform::LinuxScreenshotManager>(
            platform::LinuxCaptureEnvironment{session->displayName(), std::nullopt, std::move(leftBehind)});
        auto provider = std::make_shared<core::ScreenCaptureSourcePreviewProvider>(
            std::make_shared<platform::SystemSourcePreviewCapturePlatform>(session, screenshots));
        // Refresh every 1.75 s; a session start waits at most 1.0 s for a pass in flight.
        c.sourcePreviews = std::make_shared<SourcePreviewStoreControl>(std::make_shared<SourcePreviewStore>(
            provider, std::chrono::milliseconds(1750), std::chrono::milliseconds(1000), MainActor::shared().executor()));
    }
    c.permissionResetLauncher = std::make_shared<core::TerminalPermissionResetLauncher>(
        std::make_shared<platform::SystemTerminalApplicationOpener>(), std::make_shared<platform::SystemTerminalCommandSender>());
    c.defaults = &defaults;
    c.shortcutManager = GlobalShortcutManager::make();
    c.liveOutputController = std::make_shared<LiveOutputWindowController>();
    // The overlay is built on its first use, when the model exists.
    auto built = std::make_shared<AppModel*>(nullptr);
    // The slot is shared because the closure is moved into the model before the model's address is
    // known. A call made while the model is still being constructed finds null and gets a hidden
    // panel instead; a later call gets the real controller.
    c.overlayControllerFactory = [built, &defaults]() -> std::shared_ptr<OverlayPanelControlling> {
        if (*built == nullptr) return std::make_shared<HiddenOverlayPanel>();
        return makeOverlayPanelController(**built, &defaults);
    };
    c.discordAudioRelayController =
        std::make_shared<ExperimentalDiscordAudioRelayController>(PulseRelayAudioTransport::factory());
    c.platform = desktopServices();
    // The presenter is looked up on each call, not captured while the model is being built.
    c.updateMainWindowSharingType = [](WindowSharingType type) { MainWindowPresenter::shared().updateSharingType(type); };
    // The struct is spent after this move. The slot then receives a plain pointer that owns
    // nothing, valid for as long as the returned model lives.
    auto model = std::make_unique<AppModel>(std::move(c));
    *built = model.get();
    return model;
}

}  // namespace

// Later calls still have to pass a watch, but it is dropped unused. Threads arriving during the
// first call wait for it to finish. Nothing that runs inside buildModel may call this function,
// since re-entering the initialization of a static is undefined behaviour.
AppModel& ApplicationEnvironment::model(std::shared_ptr<const platform::X11LeftBehindWatch> leftBehind) {
    // Built once, on first use, by the language's once-initialization of statics.
    static const std::unique_ptr<AppModel> shared = buildModel(std::move(leftBehind));
    return *shared;
}

}  // namespace zentavo::app
