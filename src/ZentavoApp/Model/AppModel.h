#pragma once

#include "Foundation/Concurrency/Task.h"
#include "ZentavoApp/Model/AppModelPlatform.h"
#include "ZentavoApp/Model/FixedDisplayRecoveryContext.h"
#include "ZentavoApp/Model/LiveOutputWindowControlling.h"
#include "ZentavoApp/Model/OverlayPanelControlling.h"
#include "ZentavoApp/Model/SourcePreviewControlling.h"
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
};

// The one state object of the application, living on the GUI thread (the main actor). Its
// published properties notify through `changed()` after every change; the derived texts and
// availabilities are computed on every read. Commands never throw: a problem becomes
// `presentedError` or arrives later as a coordinator event. Every closure the model hands
// to a collaborator holds it weakly (a QPointer, checked after each wait).
class AppModel final : public QObject {
    Q_OBJECT

public:
    explicit AppModel(AppModelCollaborators collaborators, QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Published state, in declaration order.
    [[nodiscard]] const core::RecordingSettings& settings() const { return settings_; }
    void setSettings(core::RecordingSettings settings);
    [[nodiscard]] const core::RecordingState& recordingState() const { return recordingState_; }
    [[nodiscard]] const std::vector<core::DisplayDescriptor>& displays() const { return displays_; }
    [[nodiscard]] const std::vector<core::AudioDeviceDescriptor>& microphones() const { return microphones_; }
    [[nodiscard]] const core::PermissionSnapshot& permissions() const { return permissions_; }
    [[nodiscard]] const std::optional<core::DisplayDescriptor>& activeDisplay() const { return activeDisplay_; }
    [[nodiscard]] const std::optional<core::DisplayDescriptor>& currentPointerDisplay() const { return currentPointerDisplay_; }
    [[nodiscard]] const std::vector<core::TrackedApplication>& availableApplications() const { return availableApplications_; }
    [[nodiscard]] const std::optional<core::TrackedApplication>& frontmostApplication() const { return frontmostApplication_; }
    [[nodiscard]] const std::optional<core::TrackedApplication>& capturedApplication() const { return capturedApplication_; }
    [[nodiscard]] const std::optional<core::ActiveCaptureContentState>& activeContentState() const { return activeContentState_; }
    [[nodiscard]] const core::CaptureLockState& captureLockState() const { return captureLockState_; }
    // Icons by application identity id.
    [[nodiscard]] const std::map<std::string, QIcon>& applicationIcons() const { return applicationIcons_; }
    [[nodiscard]] const std::optional<core::SourcePreviewWindowDescriptor>& selectedWindowPresentation() const { return selectedWindowPresentation_; }
    [[nodiscard]] bool selectedWindowInvalidated() const { return selectedWindowInvalidated_; }
    [[nodiscard]] bool isRefreshingApplications() const { return isRefreshingApplications_; }
    [[nodiscard]] const std::optional<std::string>& applicationDiscoveryMessage() const { return applicationDiscoveryMessage_; }
    [[nodiscard]] bool showApplicationsWithoutWindows() const { return showApplicationsWithoutWindows_; }
    [[nodiscard]] double elapsedSeconds() const { return elapsedSeconds_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& lastRecordingURL() const { return lastRecordingURL_; }
    [[nodiscard]] const core::DiagnosticsSnapshot& diagnostics() const { return diagnostics_; }
    [[nodiscard]] const std::optional<std::string>& presentedError() const { return presentedError_; }
    void setPresentedError(std::optional<std::string> text);
    [[nodiscard]] const std::vector<std::filesystem::path>& abandonedRecordings() const { return abandonedRecordings_; }
    [[nodiscard]] const ShortcutSettings& shortcutSettings() const { return shortcutSettings_; }
    void setShortcutSettings(ShortcutSettings settings);
    [[nodiscard]] const std::optional<std::string>& shortcutError() const { return shortcutError_; }
    [[nodiscard]] bool firstRunCompleted() const { return firstRunCompleted_; }
    void setFirstRunCompleted(bool completed);
    [[nodiscard]] bool screenPermissionRequestAttempted() const { return screenPermissionRequestAttempted_; }
    [[nodiscard]] bool microphonePermissionRequestAttempted() const { return microphonePermissionRequestAttempted_; }
    [[nodiscard]] bool screenPermissionNeedsRestart() const { return screenPermissionNeedsRestart_; }
    [[nodiscard]] bool isStartingSession() const { return isStartingSession_; }
    [[nodiscard]] bool isResettingPermission() const { return isResettingPermission_; }
    [[nodiscard]] const std::optional<FixedDisplayRecoveryContext>& fixedDisplayRecovery() const { return fixedDisplayRecovery_; }
    // The recovery view chooses the replacement display in place.
    void setFixedDisplayRecoverySelection(std::optional<std::uint32_t> displayID);
    [[nodiscard]] core::RecordingSessionMode selectedSessionMode() const { return selectedSessionMode_; }
    void setSelectedSessionMode(core::RecordingSessionMode mode);
    [[nodiscard]] const std::optional<core::RecordingSessionMode>& activeSessionMode() const { return activeSessionMode_; }
    [[nodiscard]] bool isLiveOutputWindowVisible() const { return isLiveOutputWindowVisible_; }
    // The window toggles record that they ordered the live window out.
    void setLiveOutputWindowVisible(bool visible) { publish(isLiveOutputWindowVisible_, visible); }
    [[nodiscard]] const DiscordAudioRelayState& discordAudioRelayState() const { return discordAudioRelayState_; }
    // Set when the stored settings could not be read and were reset at launch: what was reset,
    // what was recovered and where the copy is. It stays until the user dismisses it.
    [[nodiscard]] const std::optional<std::string>& settingsResetNotice() const { return settingsResetNotice_; }
    void dismissSettingsResetNotice() { publish(settingsResetNotice_, std::optional<std::string>()); }

    // Derived, computed on every read.
    [[nodiscard]] std::string formattedElapsed() const { return formatElapsed(elapsedSeconds_); }
    // Whole seconds as "mm:ss", from one hour on as "hh:mm:ss" (hours not limited to two digits).
    [[nodiscard]] static std::string formatElapsed(double seconds);
    [[nodiscard]] bool isSessionActive() const;
    [[nodiscard]] bool canOfferStart() const;
    [[nodiscard]] bool canStop() const;
    [[nodiscard]] bool canStart() const;
    [[nodiscard]] bool canResetPermissions() const;
    // Whether the system keeps permission decisions that the reset tool can reset at all.
    [[nodiscard]] bool permissionResetToolExists() const;
    [[nodiscard]] core::RecordingSessionMode currentSessionMode() const;
    [[nodiscard]] core::RecordingSettings effectiveStartSettings() const;
    [[nodiscard]] std::optional<std::string> startDisabledReason() const;
    [[nodiscard]] std::optional<std::string> microphoneAvailabilityMessage() const;
    [[nodiscard]] std::vector<core::PersistedApplicationSelection> discordAudioRelayApplications() const;
    [[nodiscard]] bool canToggleCaptureLock() const;
    [[nodiscard]] std::optional<std::string> captureLockDisabledReason() const;
    [[nodiscard]] std::optional<core::DisplayDescriptor> currentCursorDisplay() const;
    [[nodiscard]] std::string activeContentDescription() const;
    [[nodiscard]] bool frontmostApplicationIsSelected() const;
    [[nodiscard]] bool canCompleteFirstRun() const;
    [[nodiscard]] std::optional<core::DisplayDescriptor> connectedDisplay(const core::PersistedDisplaySelection& selection) const;

    // The menu-bar extra's title and symbol.
    [[nodiscard]] std::string menuTitle() const;
    [[nodiscard]] std::string menuIcon() const;

    // Session commands.
    void startSession();
    void stopSession();
    void pauseOrResume();
    void toggleCaptureLock();
    void continueFixedDisplayRecovery();
    // Stops the session and waits at most 30 s for it to end; false leaves the process running.
    asio::awaitable<bool> stopForTermination();

    // Environment, settings and sources.
    asio::awaitable<void> refreshEnvironment();
    asio::awaitable<void> refreshApplications();
    void setDisplayAllowed(const std::string& persistentIdentifier, bool allowed);
    void setFixedDisplay(std::optional<std::uint32_t> displayID);
    void setApplicationSelected(const std::string& applicationID, bool selected);
    void setApplicationVisibleInDisplayCapture(const std::string& applicationID, bool visible);
    void selectApplications(const std::set<std::string>& applicationIDs);
    void clearApplicationSelection();
    void selectWindow(const core::SourcePreviewWindowDescriptor& descriptor);
    void clearWindowSelection();
    void setShowApplicationsWithoutWindows(bool show);
    void showLiveOutputWindow();
    void toggleMicrophoneMute();
    // Registers the current shortcut settings again; the settings panel calls it after saving.
    void configureShortcuts();

    // Output folder, recordings, diagnostics.
    void chooseOutputFolder();
    void openRecordingsFolder();
    void openLastRecording();
    void moveAbandonedRecordingToTrash(const std::filesystem::path& file);
    void exportDiagnostics();
    [[nodiscard]] static std::string diagnosticsFileName();

    // Permissions.
    void requestScreenPermission();
    void requestMicrophonePermission();
    void beginInitialPermissionFlow();
    void resetPermission(core::PermissionResetScope scope);
    [[nodiscard]] std::optional<std::string> permissionResetCommand(core::PermissionResetScope scope) const;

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
    static constexpr const char* firstRunCompletedKey = "Zentavo.FirstRunCompleted.v2";
    static constexpr const char* outputFolderBookmarkKey = "Zentavo.OutputFolderBookmark";

Q_SIGNALS:
    // After every change of published state other than the two below, which change on a timer
    // during a session and have their own signals so that only the views showing them redraw.
    void changed();
    // The whole seconds of `elapsedSeconds` changed (what `formattedElapsed` shows).
    void elapsedChanged();
    // A new diagnostics snapshot arrived.
    void diagnosticsChanged();

private:
    struct PendingAudioSettingsUpdate {
        float systemGain = 1;
        float microphoneGain = 1;
        bool microphoneMuted = false;
    };

    // A task handle counts while its task runs: a task may finish before its handle is stored
    // (the main actor runs it inline when the command itself runs on the main actor).
    static bool isRunning(const std::optional<Task<>>& task) { return task && !task->isFinished(); }

    template <typename T>
    void publish(T& field, T value) {
        if (field == value) return;
        field = std::move(value);
        Q_EMIT changed();
    }

    void publishDiagnostics(core::DiagnosticsSnapshot snapshot) {
        diagnostics_ = std::move(snapshot);
        Q_EMIT diagnosticsChanged();
    }
    // Sets the elapsed time and restarts the clock it is counted on from now.
    void resetElapsed();
    // Adds the time since the last tick when the session's media timeline runs.
    void tickElapsed();
    void refreshDisplaysAndPermissions();
    asio::any_io_executor mainExecutor() const;
    void observeCoordinator();
    asio::awaitable<void> apply(core::RecordingCoordinatorEvent event);
    asio::awaitable<void> applyState(core::RecordingState state);
    void applyRecoveryRequired(const core::RecordingCoordinatorEvent::FixedDisplayRecoveryRequired& event);
    void applyWindowSharing(WindowSharingType type);
    bool isLiveMode() const;
    asio::awaitable<void> runStart(core::RecordingSessionMode mode);
    void startStatusTasks();
    void startApplicationFocusUpdates();
    void handleShortcut(ShortcutAction action);
    void recordingSettingsChanged(const core::RecordingSettings& previous);
    void writeFixedDisplay(std::optional<std::uint32_t> displayID);
    void windowCatalogDidRefresh();
    void updateCurrentPointerDisplay();
    [[nodiscard]] std::map<std::string, QIcon> resolveApplicationIcons(const std::vector<core::TrackedApplication>& applications) const;
    void publishIcons(std::map<std::string, QIcon> icons) {
        applicationIcons_ = std::move(icons);
        Q_EMIT changed();
    }
    void restoreOutputFolderAccess();
    void requestScreenRecordingNow();
    asio::awaitable<void> runInitialPermissionFlow();
    Task<> spawnOnMain(std::function<asio::awaitable<void>()> body);

    AppModelCollaborators c_;

    // Published state.
    core::RecordingSettings settings_;
    core::RecordingState recordingState_;
    std::vector<core::DisplayDescriptor> displays_;
    std::vector<core::AudioDeviceDescriptor> microphones_;
    core::PermissionSnapshot permissions_{core::PermissionStatus::denied, core::PermissionStatus::notDetermined};
    std::optional<core::DisplayDescriptor> activeDisplay_;
    std::optional<core::DisplayDescriptor> currentPointerDisplay_;
    std::vector<core::TrackedApplication> availableApplications_;
    std::optional<core::TrackedApplication> frontmostApplication_;
    std::optional<core::TrackedApplication> capturedApplication_;
    std::optional<core::ActiveCaptureContentState> activeContentState_;
    core::CaptureLockState captureLockState_ = core::CaptureLockState::unsupported();
    std::map<std::string, QIcon> applicationIcons_;
    std::optional<core::SourcePreviewWindowDescriptor> selectedWindowPresentation_;
    bool selectedWindowInvalidated_ = false;
    bool isRefreshingApplications_ = false;
    std::optional<std::string> applicationDiscoveryMessage_;
    bool showApplicationsWithoutWindows_ = false;
    double elapsedSeconds_ = 0;
    // When the elapsed loop last looked: the time since is added while the timeline runs, so a
    // late timer (a busy main thread) does not make the clock fall behind.
    std::chrono::steady_clock::time_point elapsedTickedAt_ = std::chrono::steady_clock::now();
    std::optional<std::filesystem::path> lastRecordingURL_;
    core::DiagnosticsSnapshot diagnostics_;
    std::optional<std::string> presentedError_;
    std::vector<std::filesystem::path> abandonedRecordings_;
    ShortcutSettings shortcutSettings_;
    std::optional<std::string> shortcutError_;
    bool firstRunCompleted_ = false;
    bool screenPermissionRequestAttempted_ = false;
    bool microphonePermissionRequestAttempted_ = false;
    bool screenPermissionNeedsRestart_ = false;
    bool isStartingSession_ = false;
    bool isResettingPermission_ = false;
    std::optional<FixedDisplayRecoveryContext> fixedDisplayRecovery_;
    core::RecordingSessionMode selectedSessionMode_ = core::RecordingSessionMode::record;
    std::optional<core::RecordingSessionMode> activeSessionMode_;
    bool isLiveOutputWindowVisible_ = false;
    DiscordAudioRelayState discordAudioRelayState_;
    std::optional<std::string> settingsResetNotice_;

    // Tasks.
    std::optional<Task<>> eventTask_;
    std::optional<Task<>> elapsedTask_;
    std::optional<Task<>> diagnosticsTask_;
    std::optional<Task<>> pointerTask_;
    std::optional<Task<>> applicationFocusTask_;
    std::optional<Task<>> audioSettingsPropagationTask_;
    std::optional<Task<>> startRecordingTask_;
    std::optional<Task<>> permissionResetTask_;
    std::optional<Task<>> initialPermissionFlowTask_;

    // Bookkeeping.
    bool selectedWindowWasObserved_ = false;
    std::optional<PendingAudioSettingsUpdate> pendingAudioSettingsUpdate_;
    bool mediaTimelineHasStarted_ = false;
    std::uint64_t applicationRefreshGeneration_ = 0;
    std::uint64_t liveOutputEpoch_ = 0;
    std::shared_ptr<OverlayPanelControlling> overlayController_;
    // How long a quit waits for the session to end.
    std::chrono::milliseconds terminationTimeout_{30'000};
    // Cleared on destruction; closures handed to collaborators hold it weakly.
    std::shared_ptr<AppModel*> lifetime_;

public:
    // Test access to the bookkeeping.
    [[nodiscard]] std::uint64_t liveOutputEpoch() const { return liveOutputEpoch_; }
    void setLiveOutputEpochForTesting(std::uint64_t epoch) { liveOutputEpoch_ = epoch; }
    void setTerminationTimeoutForTesting(std::chrono::milliseconds timeout) { terminationTimeout_ = timeout; }
    [[nodiscard]] bool mediaTimelineHasStarted() const { return mediaTimelineHasStarted_; }
    [[nodiscard]] bool hasOverlayController() const { return overlayController_ != nullptr; }
};

}  // namespace zentavo::app
