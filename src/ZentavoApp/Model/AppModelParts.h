#pragma once

#include "ZentavoApp/Model/FixedDisplayRecoveryContext.h"
#include "ZentavoApp/Relay/DiscordAudioRelayState.h"
#include "ZentavoApp/Shortcuts/ShortcutSettings.h"
#include "ZentavoCore/Coordinator/RecordingSessionMode.h"
#include "ZentavoCore/Previews/SourcePreviewWindowDescriptor.h"
#include "ZentavoCore/Recording/DiagnosticsSnapshot.h"
#include "ZentavoCore/Recording/PermissionStatus.h"
#include "ZentavoCore/Policies/ActiveCaptureContentState.h"
#include "ZentavoCore/Selection/CaptureLockState.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Selection/TrackedApplication.h"
#include "ZentavoCore/Settings/RecordingSettings.h"
#include "ZentavoCore/Settings/RecordingState.h"

#include <QImage>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The application model's published state, in parts. Each part announces its own changes, so a
// view listens only to the parts it shows and redraws only for them. A part holds its state and
// derives what reads that state alone; what reads across parts is computed by `StartReadiness`.
// The views see the parts read-only; their writers are the application model and the command
// collaborators it owns, each named by a part's friendship.

namespace zentavo::app {

class AppModel;
class EnvironmentRefresh;
class OutputFolderActions;
class PermissionActions;
class SessionCommands;
class SourceChoices;

class AppModelPart : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    // After every change of this part's published state.
    void changed();

protected:
    template <typename T>
    void publish(T& field, T value) {
        if (field == value) return;
        field = std::move(value);
        Q_EMIT changed();
    }
};

// Calls `slot` in `receiver`'s thread after each change of any of `parts`.
template <typename Receiver, typename Slot>
void observeParts(std::initializer_list<const AppModelPart*> parts, const Receiver* receiver, Slot slot) {
    for (const AppModelPart* part : parts) QObject::connect(part, &AppModelPart::changed, receiver, slot);
}

// The session: its phase and what it captures, the clock, the output picker, recovery, errors.
class SessionModel final : public AppModelPart {
    Q_OBJECT

public:
    using AppModelPart::AppModelPart;
    // The monotonic clock the session's elapsed time reads.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    [[nodiscard]] const core::RecordingState& recordingState() const { return recordingState_; }
    [[nodiscard]] const std::optional<core::DisplayDescriptor>& activeDisplay() const { return activeDisplay_; }
    [[nodiscard]] const std::optional<core::TrackedApplication>& capturedApplication() const { return capturedApplication_; }
    [[nodiscard]] const std::optional<core::ActiveCaptureContentState>& activeContentState() const { return activeContentState_; }
    [[nodiscard]] const core::CaptureLockState& captureLockState() const { return captureLockState_; }
    [[nodiscard]] double elapsedSeconds() const { return elapsedSeconds_; }
    [[nodiscard]] const core::DiagnosticsSnapshot& diagnostics() const { return diagnostics_; }
    [[nodiscard]] const std::optional<std::string>& presentedError() const { return presentedError_; }
    [[nodiscard]] bool isStartingSession() const { return isStartingSession_; }
    [[nodiscard]] const std::optional<FixedDisplayRecoveryContext>& fixedDisplayRecovery() const { return fixedDisplayRecovery_; }
    [[nodiscard]] core::RecordingSessionMode selectedSessionMode() const { return selectedSessionMode_; }
    [[nodiscard]] const std::optional<core::RecordingSessionMode>& activeSessionMode() const { return activeSessionMode_; }
    // Whether the session's output has shown permitted content yet: the clock runs from then.
    [[nodiscard]] bool mediaTimelineHasStarted() const { return mediaTimelineHasStarted_; }

    // Derived from the session alone, computed on every read.
    // From preparing until the output is finalized.
    [[nodiscard]] bool isSessionActive() const;
    // No session, or the last one has ended.
    [[nodiscard]] bool canOfferStart() const;
    [[nodiscard]] bool canStop() const;
    // The running session's mode, else the one chosen for the next start.
    [[nodiscard]] core::RecordingSessionMode currentSessionMode() const;
    // Whether the running session shares live.
    [[nodiscard]] bool isLiveMode() const;
    // Whether the running session writes a recording.
    [[nodiscard]] bool recordsToDisk() const;
    [[nodiscard]] std::string formattedElapsed() const { return formatElapsed(elapsedSeconds_); }
    // Whole seconds as "mm:ss", from one hour on as "hh:mm:ss" (hours not limited to two digits).
    [[nodiscard]] static std::string formatElapsed(double seconds);
    [[nodiscard]] bool canToggleCaptureLock(core::SourceMode sourceMode) const;
    [[nodiscard]] std::optional<std::string> captureLockDisabledReason(core::SourceMode sourceMode) const;
    [[nodiscard]] std::string activeContentDescription() const;
    // The tray icon's title and symbol.
    [[nodiscard]] std::string menuTitle() const;
    [[nodiscard]] std::string menuIcon() const;

Q_SIGNALS:
    // The clock and the diagnostics change on a timer during a session; they have their own
    // signals so that only the labels and tabs showing them redraw, and `changed()` stays quiet.
    // The whole seconds of `elapsedSeconds` changed (what the formatted clock shows).
    void elapsedChanged();
    // A new diagnostics snapshot arrived.
    void diagnosticsChanged();

private:
    friend class AppModel;
    friend class OutputFolderActions;
    friend class PermissionActions;
    friend class SessionCommands;
    friend class SourceChoices;

    void publishDiagnostics(core::DiagnosticsSnapshot snapshot) {
        diagnostics_ = std::move(snapshot);
        Q_EMIT diagnosticsChanged();
    }
    // Reads `clock` from now on (tests move time on without waiting for it).
    void useClock(Clock clock);
    // Sets the clock to zero and counts from now.
    void resetElapsed();
    // Adds the time since the last tick while the session's media timeline runs.
    void tickElapsed();

    core::RecordingState recordingState_;
    std::optional<core::DisplayDescriptor> activeDisplay_;
    std::optional<core::TrackedApplication> capturedApplication_;
    std::optional<core::ActiveCaptureContentState> activeContentState_;
    core::CaptureLockState captureLockState_ = core::CaptureLockState::unsupported();
    double elapsedSeconds_ = 0;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    // When the clock last looked: the time since is added while the timeline runs, so a late
    // timer (a busy main thread) does not make the clock fall behind.
    std::chrono::steady_clock::time_point elapsedTickedAt_ = clock_();
    core::DiagnosticsSnapshot diagnostics_;
    std::optional<std::string> presentedError_;
    bool isStartingSession_ = false;
    std::optional<FixedDisplayRecoveryContext> fixedDisplayRecovery_;
    core::RecordingSessionMode selectedSessionMode_ = core::RecordingSessionMode::record;
    std::optional<core::RecordingSessionMode> activeSessionMode_;
    bool mediaTimelineHasStarted_ = false;
};

// What is recorded: the stored recording settings (audio and output choices included), the
// displays, applications and windows; and where the user is (the pointer's display, the
// frontmost application), which has its own signal.
class SourcesModel final : public AppModelPart {
    Q_OBJECT

public:
    explicit SourcesModel(QObject* parent = nullptr) : AppModelPart(parent), settings_(std::string()) {}

    [[nodiscard]] const core::RecordingSettings& settings() const { return settings_; }
    [[nodiscard]] const std::vector<core::DisplayDescriptor>& displays() const { return displays_; }
    [[nodiscard]] const std::optional<core::DisplayDescriptor>& currentPointerDisplay() const { return currentPointerDisplay_; }
    [[nodiscard]] const std::vector<core::TrackedApplication>& availableApplications() const { return availableApplications_; }
    [[nodiscard]] const std::optional<core::TrackedApplication>& frontmostApplication() const { return frontmostApplication_; }
    // Icons by application identity id, as read (at most ApplicationIconReader::pixels square);
    // a view makes its pixmap of the size it draws.
    [[nodiscard]] const std::map<std::string, QImage>& applicationIcons() const { return applicationIcons_; }
    [[nodiscard]] const std::optional<core::SourcePreviewWindowDescriptor>& selectedWindowPresentation() const { return selectedWindowPresentation_; }
    [[nodiscard]] bool selectedWindowInvalidated() const { return selectedWindowInvalidated_; }
    [[nodiscard]] bool isRefreshingApplications() const { return isRefreshingApplications_; }
    [[nodiscard]] const std::optional<std::string>& applicationDiscoveryMessage() const { return applicationDiscoveryMessage_; }
    [[nodiscard]] bool showApplicationsWithoutWindows() const { return showApplicationsWithoutWindows_; }

    // Derived from the sources alone, computed on every read.
    // The stored settings as a session in `mode` starts with them: a live share keeps the
    // recorder's own windows out, and Live Share alone captures no sound.
    [[nodiscard]] core::RecordingSettings startSettings(core::RecordingSessionMode mode) const;
    // The remembered applications the audio relay can take sound from (running Discord
    // applications), by name.
    [[nodiscard]] std::vector<core::PersistedApplicationSelection> discordAudioRelayApplications() const;
    [[nodiscard]] bool frontmostApplicationIsSelected() const;
    [[nodiscard]] std::optional<core::DisplayDescriptor> connectedDisplay(const core::PersistedDisplaySelection& selection) const;
    // The display under the pointer; before the first look, the one the session last reported.
    [[nodiscard]] std::optional<core::DisplayDescriptor> cursorDisplay(std::optional<std::uint32_t> reportedDisplayID) const;

Q_SIGNALS:
    // The display under the pointer or the frontmost application changed. They follow the user
    // around, also during a session; only the views that show them listen, not `changed()`'s.
    void pointerChanged();

private:
    friend class AppModel;
    friend class EnvironmentRefresh;
    friend class SourceChoices;

    template <typename T>
    void publishPointer(T& field, T value) {
        if (field == value) return;
        field = std::move(value);
        Q_EMIT pointerChanged();
    }

    // Icons compare as different images even when equal; a new set is always announced.
    void publishIcons(std::map<std::string, QImage> icons) {
        applicationIcons_ = std::move(icons);
        Q_EMIT changed();
    }

    core::RecordingSettings settings_;
    std::vector<core::DisplayDescriptor> displays_;
    std::optional<core::DisplayDescriptor> currentPointerDisplay_;
    std::vector<core::TrackedApplication> availableApplications_;
    std::optional<core::TrackedApplication> frontmostApplication_;
    std::map<std::string, QImage> applicationIcons_;
    std::optional<core::SourcePreviewWindowDescriptor> selectedWindowPresentation_;
    bool selectedWindowInvalidated_ = false;
    bool isRefreshingApplications_ = false;
    std::optional<std::string> applicationDiscoveryMessage_;
    bool showApplicationsWithoutWindows_ = false;
};

// The audio devices. (The audio choices themselves are recording settings, in the sources part.)
class AudioModel final : public AppModelPart {
    Q_OBJECT

public:
    using AppModelPart::AppModelPart;

    [[nodiscard]] const std::vector<core::AudioDeviceDescriptor>& microphones() const { return microphones_; }
    // Why the microphone of `startSettings` cannot be captured, when it cannot.
    [[nodiscard]] std::optional<std::string> microphoneAvailabilityMessage(const core::RecordingSettings& startSettings) const;

private:
    friend class AppModel;
    friend class EnvironmentRefresh;

    std::vector<core::AudioDeviceDescriptor> microphones_;
};

// The output folder's contents: the last recording, abandoned recordings, the settings file's reset.
class OutputModel final : public AppModelPart {
    Q_OBJECT

public:
    using AppModelPart::AppModelPart;

    [[nodiscard]] const std::optional<std::filesystem::path>& lastRecordingURL() const { return lastRecordingURL_; }
    [[nodiscard]] const std::vector<std::filesystem::path>& abandonedRecordings() const { return abandonedRecordings_; }
    // Set when the stored settings could not be read and were reset at launch: what was reset,
    // what was recovered and where the copy is. It stays until the user dismisses it.
    [[nodiscard]] const std::optional<std::string>& settingsResetNotice() const { return settingsResetNotice_; }
    // Set while the settings file could not be written: which file, what failed, and that the
    // changes since the last save (the protected applications among them) are not kept yet.
    // A later write that succeeds clears it; the user may dismiss it, and the next failure
    // shows it again.
    [[nodiscard]] const std::optional<std::string>& settingsWriteNotice() const { return settingsWriteNotice_; }
    [[nodiscard]] static std::string settingsWriteNotice(const std::filesystem::path& file, const std::string& failure);

private:
    friend class AppModel;
    friend class EnvironmentRefresh;
    friend class OutputFolderActions;

    std::optional<std::filesystem::path> lastRecordingURL_;
    std::vector<std::filesystem::path> abandonedRecordings_;
    std::optional<std::string> settingsResetNotice_;
    std::optional<std::string> settingsWriteNotice_;
};

// Permissions and the environment around them: first run, the global shortcuts.
class EnvironmentModel final : public AppModelPart {
    Q_OBJECT

public:
    using AppModelPart::AppModelPart;

    [[nodiscard]] const core::PermissionSnapshot& permissions() const { return permissions_; }
    [[nodiscard]] bool firstRunCompleted() const { return firstRunCompleted_; }
    [[nodiscard]] bool screenPermissionRequestAttempted() const { return screenPermissionRequestAttempted_; }
    [[nodiscard]] bool microphonePermissionRequestAttempted() const { return microphonePermissionRequestAttempted_; }
    [[nodiscard]] bool screenPermissionNeedsRestart() const { return screenPermissionNeedsRestart_; }
    [[nodiscard]] bool isResettingPermission() const { return isResettingPermission_; }
    [[nodiscard]] const ShortcutSettings& shortcutSettings() const { return shortcutSettings_; }
    [[nodiscard]] const std::optional<std::string>& shortcutError() const { return shortcutError_; }

private:
    friend class AppModel;
    friend class EnvironmentRefresh;
    friend class PermissionActions;

    core::PermissionSnapshot permissions_{core::PermissionStatus::denied, core::PermissionStatus::notDetermined};
    bool firstRunCompleted_ = false;
    bool screenPermissionRequestAttempted_ = false;
    bool microphonePermissionRequestAttempted_ = false;
    bool screenPermissionNeedsRestart_ = false;
    bool isResettingPermission_ = false;
    ShortcutSettings shortcutSettings_;
    std::optional<std::string> shortcutError_;
};

// The live share's own windows and the audio relay.
class LiveShareModel final : public AppModelPart {
    Q_OBJECT

public:
    using AppModelPart::AppModelPart;

    [[nodiscard]] bool isLiveOutputWindowVisible() const { return isLiveOutputWindowVisible_; }
    [[nodiscard]] const DiscordAudioRelayState& discordAudioRelayState() const { return discordAudioRelayState_; }

private:
    friend class AppModel;
    friend class SessionCommands;

    bool isLiveOutputWindowVisible_ = false;
    DiscordAudioRelayState discordAudioRelayState_;
};

}  // namespace zentavo::app
