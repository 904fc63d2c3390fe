#pragma once

#include "Foundation/Concurrency/Task.h"
#include "ZentavoApp/Model/AppModelParts.h"
#include "ZentavoApp/Model/AppModelPlatform.h"
#include "ZentavoApp/Model/EnvironmentRefresh.h"
#include "ZentavoApp/Model/FixedDisplayRecoveryContext.h"
#include "ZentavoApp/Model/LiveOutputWindowControlling.h"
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

// The one state object of the application, living on the GUI thread (the main actor): a facade
// over its parts. The published properties live in parts (session, sources, audio, output,
// environment, live share), each notifying through its own `changed()`; a part derives what
// reads its own state, `StartReadiness` what reads across parts, and the command collaborators
// (`SessionCommands`, `SourceChoices`, `EnvironmentRefresh`,
// `OutputFolderActions`, `PermissionActions`) carry the commands on their parts. The model
// forwards to them under the names the views use, and wires the coordinator's events into the
// parts. Commands never throw: a problem becomes `presentedError` or arrives later as a
// coordinator event. Every closure handed to a collaborator holds the model's lifetime weakly
// (`ModelLifetime`, checked after each wait).
class AppModel final : public QObject {
    Q_OBJECT

public:
    explicit AppModel(AppModelCollaborators collaborators, QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // The published state in parts, each with its own change signal: a view connects to the
    // parts it shows. The getters below read through to them.
    [[nodiscard]] const SessionModel& session() const { return session_; }
    [[nodiscard]] const SourcesModel& sources() const { return sources_; }
    [[nodiscard]] const AudioModel& audio() const { return audio_; }
    [[nodiscard]] const OutputModel& output() const { return output_; }
    [[nodiscard]] const EnvironmentModel& environment() const { return environment_; }
    [[nodiscard]] const LiveShareModel& liveShare() const { return liveShare_; }

    // Published state.
    [[nodiscard]] const core::RecordingSettings& settings() const { return sources_.settings(); }
    void setSettings(core::RecordingSettings settings) { sourceChoices_.setSettings(std::move(settings)); }
    [[nodiscard]] const core::RecordingState& recordingState() const { return session_.recordingState(); }
    [[nodiscard]] const std::vector<core::DisplayDescriptor>& displays() const { return sources_.displays(); }
    [[nodiscard]] const std::vector<core::AudioDeviceDescriptor>& microphones() const { return audio_.microphones(); }
    [[nodiscard]] const core::PermissionSnapshot& permissions() const { return environment_.permissions(); }
    [[nodiscard]] const std::optional<core::DisplayDescriptor>& activeDisplay() const { return session_.activeDisplay(); }
    [[nodiscard]] const std::optional<core::DisplayDescriptor>& currentPointerDisplay() const { return sources_.currentPointerDisplay(); }
    [[nodiscard]] const std::vector<core::TrackedApplication>& availableApplications() const { return sources_.availableApplications(); }
    [[nodiscard]] const std::optional<core::TrackedApplication>& frontmostApplication() const { return sources_.frontmostApplication(); }
    [[nodiscard]] const std::optional<core::TrackedApplication>& capturedApplication() const { return session_.capturedApplication(); }
    [[nodiscard]] const std::optional<core::ActiveCaptureContentState>& activeContentState() const { return session_.activeContentState(); }
    [[nodiscard]] const core::CaptureLockState& captureLockState() const { return session_.captureLockState(); }
    // Icons by application identity id.
    [[nodiscard]] const std::map<std::string, QIcon>& applicationIcons() const { return sources_.applicationIcons(); }
    [[nodiscard]] const std::optional<core::SourcePreviewWindowDescriptor>& selectedWindowPresentation() const { return sources_.selectedWindowPresentation(); }
    [[nodiscard]] bool selectedWindowInvalidated() const { return sources_.selectedWindowInvalidated(); }
    [[nodiscard]] bool isRefreshingApplications() const { return sources_.isRefreshingApplications(); }
    [[nodiscard]] const std::optional<std::string>& applicationDiscoveryMessage() const { return sources_.applicationDiscoveryMessage(); }
    [[nodiscard]] bool showApplicationsWithoutWindows() const { return sources_.showApplicationsWithoutWindows(); }
    [[nodiscard]] double elapsedSeconds() const { return session_.elapsedSeconds(); }
    [[nodiscard]] const std::optional<std::filesystem::path>& lastRecordingURL() const { return output_.lastRecordingURL(); }
    [[nodiscard]] const core::DiagnosticsSnapshot& diagnostics() const { return session_.diagnostics(); }
    [[nodiscard]] const std::optional<std::string>& presentedError() const { return session_.presentedError(); }
    void setPresentedError(std::optional<std::string> text);
    [[nodiscard]] const std::vector<std::filesystem::path>& abandonedRecordings() const { return output_.abandonedRecordings(); }
    [[nodiscard]] const ShortcutSettings& shortcutSettings() const { return environment_.shortcutSettings(); }
    void setShortcutSettings(ShortcutSettings settings);
    [[nodiscard]] const std::optional<std::string>& shortcutError() const { return environment_.shortcutError(); }
    [[nodiscard]] bool firstRunCompleted() const { return environment_.firstRunCompleted(); }
    void setFirstRunCompleted(bool completed) { permissionActions_.setFirstRunCompleted(completed); }
    [[nodiscard]] bool screenPermissionRequestAttempted() const { return environment_.screenPermissionRequestAttempted(); }
    [[nodiscard]] bool microphonePermissionRequestAttempted() const { return environment_.microphonePermissionRequestAttempted(); }
    [[nodiscard]] bool screenPermissionNeedsRestart() const { return environment_.screenPermissionNeedsRestart(); }
    [[nodiscard]] bool isStartingSession() const { return session_.isStartingSession(); }
    [[nodiscard]] bool isResettingPermission() const { return environment_.isResettingPermission(); }
    [[nodiscard]] const std::optional<FixedDisplayRecoveryContext>& fixedDisplayRecovery() const { return session_.fixedDisplayRecovery(); }
    // The recovery view chooses the replacement display in place.
    void setFixedDisplayRecoverySelection(std::optional<std::uint32_t> displayID);
    [[nodiscard]] core::RecordingSessionMode selectedSessionMode() const { return session_.selectedSessionMode(); }
    void setSelectedSessionMode(core::RecordingSessionMode mode);
    [[nodiscard]] const std::optional<core::RecordingSessionMode>& activeSessionMode() const { return session_.activeSessionMode(); }
    [[nodiscard]] bool isLiveOutputWindowVisible() const { return liveShare_.isLiveOutputWindowVisible(); }
    // The window toggles record that they ordered the live window out.
    void setLiveOutputWindowVisible(bool visible) { liveShare_.publish(liveShare_.isLiveOutputWindowVisible_, visible); }
    [[nodiscard]] const DiscordAudioRelayState& discordAudioRelayState() const { return liveShare_.discordAudioRelayState(); }
    [[nodiscard]] const std::optional<std::string>& settingsResetNotice() const { return output_.settingsResetNotice(); }
    void dismissSettingsResetNotice() { output_.publish(output_.settingsResetNotice_, std::optional<std::string>()); }

    // Derived, computed on every read by the part that owns the state (or the start readiness,
    // which reads across parts).
    [[nodiscard]] std::string formattedElapsed() const { return session_.formattedElapsed(); }
    // Whole seconds as "mm:ss", from one hour on as "hh:mm:ss" (hours not limited to two digits).
    [[nodiscard]] static std::string formatElapsed(double seconds) { return SessionModel::formatElapsed(seconds); }
    [[nodiscard]] bool isSessionActive() const { return session_.isSessionActive(); }
    [[nodiscard]] bool canOfferStart() const { return session_.canOfferStart(); }
    [[nodiscard]] bool canStop() const { return session_.canStop(); }
    [[nodiscard]] bool canStart() const { return readiness_.canStart(); }
    [[nodiscard]] bool canResetPermissions() const { return readiness_.canResetPermissions(); }
    // Whether the system keeps permission decisions that the reset tool can reset at all.
    [[nodiscard]] bool permissionResetToolExists() const { return permissionActions_.permissionResetToolExists(); }
    [[nodiscard]] core::RecordingSessionMode currentSessionMode() const { return session_.currentSessionMode(); }
    [[nodiscard]] core::RecordingSettings effectiveStartSettings() const { return readiness_.effectiveStartSettings(); }
    [[nodiscard]] std::optional<std::string> startDisabledReason() const { return readiness_.startDisabledReason(); }
    [[nodiscard]] std::optional<std::string> microphoneAvailabilityMessage() const {
        return readiness_.microphoneAvailabilityMessage();
    }
    [[nodiscard]] std::vector<core::PersistedApplicationSelection> discordAudioRelayApplications() const {
        return sources_.discordAudioRelayApplications();
    }
    [[nodiscard]] bool canToggleCaptureLock() const { return session_.canToggleCaptureLock(sources_.settings().sourceMode); }
    [[nodiscard]] std::optional<std::string> captureLockDisabledReason() const {
        return session_.captureLockDisabledReason(sources_.settings().sourceMode);
    }
    [[nodiscard]] std::optional<core::DisplayDescriptor> currentCursorDisplay() const {
        return sources_.cursorDisplay(session_.diagnostics().cursorDisplayID);
    }
    [[nodiscard]] std::string activeContentDescription() const { return session_.activeContentDescription(); }
    [[nodiscard]] bool frontmostApplicationIsSelected() const { return sources_.frontmostApplicationIsSelected(); }
    [[nodiscard]] bool canCompleteFirstRun() const { return readiness_.canCompleteFirstRun(); }
    [[nodiscard]] std::optional<core::DisplayDescriptor> connectedDisplay(const core::PersistedDisplaySelection& selection) const {
        return sources_.connectedDisplay(selection);
    }

    // The tray icon's title and symbol.
    [[nodiscard]] std::string menuTitle() const { return session_.menuTitle(); }
    [[nodiscard]] std::string menuIcon() const { return session_.menuIcon(); }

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
    void configureShortcuts();

    // Output folder, recordings, diagnostics.
    void chooseOutputFolder() { outputFolder_.chooseOutputFolder(); }
    void openRecordingsFolder() { outputFolder_.openRecordingsFolder(); }
    void openLastRecording() { outputFolder_.openLastRecording(); }
    void moveAbandonedRecordingToTrash(const std::filesystem::path& file) { outputFolder_.moveAbandonedRecordingToTrash(file); }
    void exportDiagnostics() { outputFolder_.exportDiagnostics(); }
    [[nodiscard]] static std::string diagnosticsFileName() { return OutputFolderActions::diagnosticsFileName(); }

    // Permissions.
    void requestScreenPermission() { permissionActions_.requestScreenPermission(); }
    void requestMicrophonePermission() { permissionActions_.requestMicrophonePermission(); }
    void beginInitialPermissionFlow() { permissionActions_.beginInitialPermissionFlow(); }
    void resetPermission(core::PermissionResetScope scope) { permissionActions_.resetPermission(scope); }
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

    // The user-defaults key of the first-run flag.
    static constexpr const char* firstRunCompletedKey = PermissionActions::firstRunCompletedKey;
    static constexpr const char* outputFolderBookmarkKey = OutputFolderActions::outputFolderBookmarkKey;

private:
    asio::any_io_executor mainExecutor() const;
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
