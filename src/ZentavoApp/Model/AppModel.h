#pragma once

#include "Foundation/Concurrency/Task.h"
#include "ZentavoApp/Model/AppModelParts.h"
#include "ZentavoApp/Model/AppModelPlatform.h"
#include "ZentavoApp/Model/EnvironmentRefresh.h"
#include "ZentavoApp/Model/FixedDisplayRecoveryContext.h"
#include "ZentavoApp/Model/LiveOutputWindowControlling.h"
#include "ZentavoApp/Model/ModelParts.h"
#include "ZentavoApp/Model/ModelTasks.h"
#include "ZentavoApp/Model/OutputFolderActions.h"
#include "ZentavoApp/Model/OverlayPanelControlling.h"
#include "ZentavoApp/Model/PermissionActions.h"
#include "ZentavoApp/Model/SessionCommands.h"
#include "ZentavoApp/Model/SourceChoices.h"
#include "ZentavoApp/Model/SourcePreviewControlling.h"
#include "ZentavoApp/Model/StartReadiness.h"
#include "ZentavoApp/Model/WindowSharingType.h"
#include "ZentavoApp/Previews/SourcePreviewStore.h"
#include "ZentavoApp/Relay/DiscordAudioRelayState.h"
#include "ZentavoApp/Relay/ExperimentalDiscordAudioRelayController.h"
#include "ZentavoApp/Shortcuts/GlobalShortcutRegistering.h"
#include "ZentavoApp/Shortcuts/ShortcutSettings.h"
#include "ZentavoCore/Coordinator/RecordingCoordinating.h"
#include "ZentavoCore/Coordinator/RecordingCoordinatorEvent.h"
#include "ZentavoCore/Coordinator/RecordingSessionMode.h"
#include "ZentavoCore/Previews/SourcePreviewWindowDescriptor.h"
#include "ZentavoCore/Recording/DiagnosticsSnapshot.h"
#include "ZentavoCore/Recording/PermissionManager.h"
#include "ZentavoCore/Recording/PermissionReset.h"
#include "ZentavoCore/Recording/PermissionStatus.h"
#include "ZentavoCore/Recording/TerminalPermissionResetLauncher.h"
#include "ZentavoCore/Policies/ActiveCaptureContentState.h"
#include "ZentavoCore/Discovery/ApplicationDiscovering.h"
#include "ZentavoCore/Discovery/ApplicationFocusProviding.h"
#include "ZentavoCore/Selection/CaptureLockState.h"
#include "ZentavoCore/Discovery/CursorPositionProviding.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Discovery/DisplayProviding.h"
#include "ZentavoCore/Selection/PersistedApplicationSelection.h"
#include "ZentavoCore/Selection/PersistedDisplaySelection.h"
#include "ZentavoCore/Selection/TrackedApplication.h"
#include "ZentavoCore/Settings/RecordingSettings.h"
#include "ZentavoCore/Settings/RecordingSettingsStore.h"
#include "ZentavoCore/Settings/RecordingState.h"

#include <QObject>
#include <QPointer>

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentavo::platform {
class UserDefaults;
}

namespace zentavo::app {

// Everything the application model is built over. The composition root fills it with the
// production collaborators; tests with doubles.
struct AppModelCollaborators {
    std::shared_ptr<core::RecordingCoordinating> coordinator;
    std::shared_ptr<core::PermissionManager> permissionManager;
    std::shared_ptr<core::RecordingSettingsStore> settingsStore;
    std::shared_ptr<core::DisplayProviding> displayProvider;
    std::shared_ptr<core::ApplicationDiscovering> applicationDiscovery;
    std::shared_ptr<core::ApplicationFocusProviding> applicationFocusProvider;
    std::shared_ptr<core::CursorPositionProviding> cursorPositionProvider;  // may be null
    std::shared_ptr<SourcePreviewControlling> sourcePreviews;
    std::shared_ptr<core::PermissionResetLaunching> permissionResetLauncher;
    platform::UserDefaults* defaults = nullptr;  // must outlive the model
    std::shared_ptr<GlobalShortcutRegistering> shortcutManager;
    std::shared_ptr<LiveOutputWindowControlling> liveOutputController;
    // Builds the overlay controller on its first use.
    std::function<std::shared_ptr<OverlayPanelControlling>()> overlayControllerFactory;
    std::shared_ptr<ExperimentalDiscordAudioRelayController> discordAudioRelayController;
    AppModelPlatform platform;
    // The main window's sharing type is handed here (the main window presenter).
    std::function<void(WindowSharingType)> updateMainWindowSharingType;
    // The clock of the session's elapsed time; unset, the monotonic clock.
    SessionModel::Clock sessionClock;
};

// The one state object of the application, living on the GUI thread (the main actor): it owns
// the published state and the commands on it, and wires them together. The published properties
// live in parts (session, sources, audio, output, environment, live share), each notifying
// through its own `changed()`; a part derives what reads its own state, `StartReadiness` what
// reads across parts. Views are handed the parts they show and read them directly; they call
// the commands here, which the command collaborators (`SessionCommands`, `SourceChoices`,
// `EnvironmentRefresh`, `OutputFolderActions`, `PermissionActions`) carry out on their parts.
// The model applies the coordinator's events to the parts. Commands never throw: a problem
// becomes the session's `presentedError` or arrives later as a coordinator event. Every closure
// handed to a collaborator holds the model's lifetime weakly (`ModelLifetime`, checked after
// each wait).
class AppModel final : public QObject {
    Q_OBJECT

public:
    explicit AppModel(AppModelCollaborators collaborators, QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // The published state in parts, each with its own change signal. The model only writes
    // them; a view is handed the parts it shows, reads them and listens to their signals.
    [[nodiscard]] const SessionModel& session() const { return session_; }
    [[nodiscard]] const SourcesModel& sources() const { return sources_; }
    [[nodiscard]] const AudioModel& audio() const { return audio_; }
    [[nodiscard]] const OutputModel& output() const { return output_; }
    [[nodiscard]] const EnvironmentModel& environment() const { return environment_; }
    [[nodiscard]] const LiveShareModel& liveShare() const { return liveShare_; }
    // Whether a session can start, read across the parts.
    [[nodiscard]] const StartReadiness& readiness() const { return readiness_; }
    [[nodiscard]] ModelParts parts() const {
        return {session_, sources_, audio_, output_, environment_, liveShare_, readiness_};
    }

    // Writers of the published state that the views call.
    void setSettings(core::RecordingSettings settings) { sourceChoices_.setSettings(std::move(settings)); }
    void setPresentedError(std::optional<std::string> text);
    void setShortcutSettings(ShortcutSettings settings);
    void setFirstRunCompleted(bool completed) { permissionActions_.setFirstRunCompleted(completed); }
    // The recovery view chooses the replacement display in place.
    void setFixedDisplayRecoverySelection(std::optional<std::uint32_t> displayID);
    void setSelectedSessionMode(core::RecordingSessionMode mode);
    // The window toggles record that they ordered the live window out.
    void setLiveOutputWindowVisible(bool visible) { liveShare_.publish(liveShare_.isLiveOutputWindowVisible_, visible); }
    void dismissSettingsResetNotice() { output_.publish(output_.settingsResetNotice_, std::optional<std::string>()); }
    void dismissSettingsWriteNotice() { output_.publish(output_.settingsWriteNotice_, std::optional<std::string>()); }

    // Session commands.
    void startSession() { sessionCommands_.startSession(); }
    void stopSession() { sessionCommands_.stopSession(); }
    void pauseOrResume() { sessionCommands_.pauseOrResume(); }
    void toggleCaptureLock() { sessionCommands_.toggleCaptureLock(); }
    void continueFixedDisplayRecovery() { sessionCommands_.continueFixedDisplayRecovery(); }
    // Stops the session and waits at most 30 s for it to end; false leaves the process running.
    asio::awaitable<bool> stopForTermination() { return sessionCommands_.stopForTermination(); }

    // Environment, settings and sources.
    asio::awaitable<void> refreshEnvironment() { return environmentRefresh_.refreshEnvironment(); }
    asio::awaitable<void> refreshApplications() { return environmentRefresh_.refreshApplications(); }
    void setDisplayAllowed(const std::string& persistentIdentifier, bool allowed) {
        sourceChoices_.setDisplayAllowed(persistentIdentifier, allowed);
    }
    void setFixedDisplay(std::optional<std::uint32_t> displayID) { sourceChoices_.setFixedDisplay(displayID); }
    void setApplicationSelected(const std::string& applicationID, bool selected) {
        sourceChoices_.setApplicationSelected(applicationID, selected);
    }
    void setApplicationVisibleInDisplayCapture(const std::string& applicationID, bool visible) {
        sourceChoices_.setApplicationVisibleInDisplayCapture(applicationID, visible);
    }
    void selectApplications(const std::set<std::string>& applicationIDs) { sourceChoices_.selectApplications(applicationIDs); }
    void clearApplicationSelection() { sourceChoices_.clearApplicationSelection(); }
    void selectWindow(const core::SourcePreviewWindowDescriptor& descriptor) { sourceChoices_.selectWindow(descriptor); }
    void clearWindowSelection() { sourceChoices_.clearWindowSelection(); }
    void setShowApplicationsWithoutWindows(bool show) { environmentRefresh_.setShowApplicationsWithoutWindows(show); }
    void showLiveOutputWindow();
    void toggleMicrophoneMute() { sourceChoices_.toggleMicrophoneMute(); }
    // Registers the current shortcut settings again; the settings panel calls it after saving.
    // The keys are grabbed off the GUI thread (a checked round trip to the X server per key and
    // modifier variant); the new shortcuts apply, and a collision is reported, when the grab
    // answers. Registrations asked for meanwhile share the next grab, of the newest settings.
    void configureShortcuts();

    // Output folder, recordings, diagnostics.
    void chooseOutputFolder() { outputFolder_.chooseOutputFolder(); }
    void openRecordingsFolder() { outputFolder_.openRecordingsFolder(); }
    void openLastRecording() { outputFolder_.openLastRecording(); }
    void moveAbandonedRecordingToTrash(const std::filesystem::path& file) { outputFolder_.moveAbandonedRecordingToTrash(file); }
    void exportDiagnostics() { outputFolder_.exportDiagnostics(); }

    // Permissions.
    void requestScreenPermission() { permissionActions_.requestScreenPermission(); }
    void requestMicrophonePermission() { permissionActions_.requestMicrophonePermission(); }
    void beginInitialPermissionFlow() { permissionActions_.beginInitialPermissionFlow(); }
    void resetPermission(core::PermissionResetScope scope) { permissionActions_.resetPermission(scope); }
    // Whether the system keeps permission decisions that the reset tool can reset at all, and the
    // command a reset of `scope` runs: what the reset buttons offer.
    [[nodiscard]] bool permissionResetToolExists() const { return permissionActions_.permissionResetToolExists(); }
    [[nodiscard]] std::optional<std::string> permissionResetCommand(core::PermissionResetScope scope) const {
        return permissionActions_.permissionResetCommand(scope);
    }

    // Collaborators the views use.
    [[nodiscard]] const std::shared_ptr<SourcePreviewControlling>& sourcePreviews() const { return c_.sourcePreviews; }
    // The preview store the source pickers configure and read; null when previews are not wired.
    [[nodiscard]] SourcePreviewStore* sourcePreviewStore() const;
    [[nodiscard]] const std::shared_ptr<core::PermissionManager>& permissionManager() const { return c_.permissionManager; }
    [[nodiscard]] const std::shared_ptr<LiveOutputWindowControlling>& liveOutputController() const { return c_.liveOutputController; }
    [[nodiscard]] const std::shared_ptr<ExperimentalDiscordAudioRelayController>& discordAudioRelayController() const {
        return c_.discordAudioRelayController;
    }
    // Built on first use.
    [[nodiscard]] OverlayPanelControlling* overlayController();

private:
    asio::any_io_executor mainExecutor() const;
    // Shows a failed write of the stored settings as a notice, and clears it once one succeeds.
    void observeSettingsWrites();
    void observeCoordinator();
    asio::awaitable<void> apply(core::RecordingCoordinatorEvent event);
    asio::awaitable<void> applyState(core::RecordingState state, std::optional<std::string> liveAudienceMessage);
    void applyRecoveryRequired(const core::RecordingCoordinatorEvent::FixedDisplayRecoveryRequired& event);
    void applyWindowSharing(WindowSharingType type);
    void startStatusTasks();
    void startApplicationFocusUpdates();
    void handleShortcut(ShortcutAction action);

    AppModelCollaborators c_;

    // Published state.
    SessionModel session_;
    SourcesModel sources_;
    AudioModel audio_;
    OutputModel output_;
    EnvironmentModel environment_;
    LiveShareModel liveShare_;

    // Tasks.
    std::optional<Task<>> eventTask_;
    std::optional<Task<>> elapsedTask_;
    std::optional<Task<>> diagnosticsTask_;
    std::optional<Task<>> pointerTask_;
    std::optional<Task<>> applicationFocusTask_;
    std::optional<Task<>> shortcutRegistrationTask_;
    bool shortcutRegistrationPending_ = false;

    // Bookkeeping.
    std::shared_ptr<OverlayPanelControlling> overlayController_;
    // Cleared on destruction; closures handed to collaborators hold it weakly.
    std::shared_ptr<AppModel*> lifetime_;

    // What reads across the parts, and the commands that have collaborators of their own. Built
    // over the parts and the lifetime above, so declared after them.
    StartReadiness readiness_;
    SourceChoices sourceChoices_;
    EnvironmentRefresh environmentRefresh_;
    SessionCommands sessionCommands_;
    OutputFolderActions outputFolder_;
    PermissionActions permissionActions_;

    // Tests reach the bookkeeping through this (defined by the tests only).
    friend class AppModelTestAccess;
};

}  // namespace zentavo::app
