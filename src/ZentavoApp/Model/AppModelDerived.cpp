/*
 * Computes read-only answers from the model's published parts: whether a session can start, stop
 * or toggle its lock, which display is current, and the texts and icon names to show for it. Each
 * call works from the current state and stores nothing, so answers can change as soon as a part
 * does. The phase predicates are the base that the other checks build on. Start checks go through
 * the settings as the chosen mode would use them, so a permission or device that the mode ignores
 * cannot block a start. Refusals come back as text, and an empty optional means there is no
 * objection to report.
 */
#include "ZentavoApp/Model/AppModel.h"

#include "Foundation/Text/Collator.h"
#include "Foundation/Text/TextOperations.h"
#include "ZentavoCore/ApplicationPolicies/CaptureLockPresentationPolicy.h"
#include "ZentavoCore/Policies/RecordingSourceValidation.h"

#include <algorithm>
#include <cstdio>

namespace zentavo::app {

using core::RecordingPhase;
using core::RecordingSessionMode;
using core::SourceMode;

// Fractions are cut off, and zero, negative or NaN input gives "00:00" because the comparison with
// zero fails.
std::string AppModel::formatElapsed(double seconds) {
    const long long t = seconds > 0 ? static_cast<long long>(seconds) : 0;
    char text[48];
    // Hours appear from 3600 seconds on: 3599 gives "59:59", while 3725.9 is cut to 3725 and gives
    // "01:02:05".
    if (t > 3599) {
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", t / 3600, (t % 3600) / 60, t % 60);
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld", t / 60, t % 60);
    }
    return text;
}

// Stopping and finalizing still count as active although `canStop` refuses them, so permission
// resets stay blocked until the session has really ended.
bool AppModel::isSessionActive() const {
    switch (session_.recordingState_.phase) {
    case RecordingPhase::preparing:
    case RecordingPhase::recording:
    case RecordingPhase::paused:
    case RecordingPhase::switchingDisplay:
    case RecordingPhase::stopping:
    case RecordingPhase::finalizing:
        return true;
    default:
        return false;
    }
}

// A completed or failed session can be followed directly by a new one, without the phase going
// back to idle first.
bool AppModel::canOfferStart() const {
    const RecordingPhase p = session_.recordingState_.phase;
    return p == RecordingPhase::idle || p == RecordingPhase::completed || p == RecordingPhase::failed;
}

// Preparing is included, so a start can be called off before recording begins.
bool AppModel::canStop() const {
    const RecordingPhase p = session_.recordingState_.phase;
    return p == RecordingPhase::preparing || p == RecordingPhase::recording || p == RecordingPhase::paused ||
           p == RecordingPhase::switchingDisplay;
}

// `canOfferStart` has to be tested here as well, because `startDisabledReason` also returns
// nothing when the phase rules a start out. Without it, a running session would look startable.
bool AppModel::canStart() const {
    return !session_.isStartingSession_ && !environment_.isResettingPermission_ && canOfferStart() && !startDisabledReason();
}

bool AppModel::canResetPermissions() const {
    return !isSessionActive() && !session_.isStartingSession_ && !environment_.isResettingPermission_;
}

// An unset hook counts as the tool existing. Testing it first also matters because calling an
// empty `std::function` throws.
bool AppModel::permissionResetToolExists() const {
    return !c_.platform.permissionResetToolExists || c_.platform.permissionResetToolExists();
}

// During a session the mode it runs in wins over the current selection. The selection is the
// fallback when no session is active or its mode has not been set.
RecordingSessionMode AppModel::currentSessionMode() const {
    if (isSessionActive() && session_.activeSessionMode_) return *session_.activeSessionMode_;
    return session_.selectedSessionMode_;
}

// Changes a copy, so the user's stored choices survive a switch to a live mode and back.
core::RecordingSettings AppModel::effectiveStartSettings() const {
    core::RecordingSettings result = sources_.settings_;
    if (core::sharesLive(session_.selectedSessionMode_)) result.includeRecorderWindows = false;
    // Only the pure live share mode drops audio capture; recording while sharing keeps both audio
    // settings as the user left them.
    if (session_.selectedSessionMode_ == RecordingSessionMode::liveShare) {
        result.capturesSystemAudio = false;
        result.capturesMicrophone = false;
    }
    return result;
}

// Returns the first objection found, so the order of the checks decides which message the user
// sees. An empty result means either that nothing blocks a start or that the phase does not offer
// one; `canStart` tells the two apart.
std::optional<std::string> AppModel::startDisabledReason() const {
    if (!canOfferStart()) return std::nullopt;
    if (!core::isGranted(environment_.permissions_.screenRecording)) return "Grant Screen Recording access before starting.";
    const core::RecordingSettings effective = effectiveStartSettings();
    if (effective.capturesMicrophone && !core::isGranted(environment_.permissions_.microphone)) {
        return "Grant Microphone access or turn off microphone capture before starting.";
    }
    if (auto message = microphoneAvailabilityMessage()) return message;
    // Window mode without a chosen window skips this block and goes on to the source validation at
    // the end.
    if (sources_.settings_.sourceMode == SourceMode::selectedWindow && sources_.settings_.selectedWindow) {
        const auto& chosen = *sources_.settings_.selectedWindow;
        bool visible = false;
        // Without a preview provider no window can be confirmed, so `visible` stays false and the
        // start is refused.
        if (c_.sourcePreviews) {
            for (const auto& window : c_.sourcePreviews->windows()) {
                // Application, process and window ID must all match, and the window must be on
                // screen. A window with the same ID in another process, or a restarted application
                // with a new process ID, does not count.
                visible = visible || (window.reference.applicationIdentity.id() == chosen.applicationIdentity.id() &&
                                      window.reference.processIdentifier == chosen.processIdentifier &&
                                      window.reference.windowID == chosen.windowID && window.isOnScreen);
            }
        }
        if (sources_.selectedWindowInvalidated_ || !visible) {
            return "The selected window is unavailable or not visible. Restore it or select another window.";
        }
    }
    if (core::sharesLive(session_.selectedSessionMode_) && sources_.settings_.liveAudioRelayEnabled) {
        if (!sources_.settings_.protectedApplicationIdentities().empty()) {
            return "Experimental Discord Audio Relay cannot run with Protected Applications yet. Disable the relay or "
                   "remove the protected applications.";
        }
        // The stored choice must be among the applications eligible right now; an identifier saved
        // earlier is not enough once that application has quit.
        const auto targets = discordAudioRelayApplications();
        const bool chosen = sources_.settings_.liveAudioMeetingApplicationID &&
                            std::any_of(targets.begin(), targets.end(), [this](const auto& target) {
                                return target.id() == *sources_.settings_.liveAudioMeetingApplicationID;
                            });
        if (!chosen) return "Open Discord and choose it in Audio settings before starting the audio relay.";
    }
    // Validates the adjusted settings rather than the stored ones, against the displays currently
    // known.
    const core::RecordingSourceValidation validation(effective, std::nullopt, sources_.displays_);
    if (auto message = validation.primaryMessage()) return std::string(*message);
    return std::nullopt;
}

// Returns nothing when the chosen mode does not capture the microphone. With no device ID set any
// available microphone will do, but an empty device list is still an objection.
std::optional<std::string> AppModel::microphoneAvailabilityMessage() const {
    if (!effectiveStartSettings().capturesMicrophone) return std::nullopt;
    if (audio_.microphones_.empty()) return "No microphone devices are currently available.";
    if (sources_.settings_.microphoneDeviceID &&
        std::none_of(audio_.microphones_.begin(), audio_.microphones_.end(),
                     [this](const auto& device) { return device.id == *sources_.settings_.microphoneDeviceID; })) {
        return "The selected microphone is unavailable. Choose System Default or another connected device.";
    }
    return std::nullopt;
}

// Intersects two lists: running, non-helper applications whose bundle identifier contains
// "discord" in any letter case, and the stored selections. A running match without a stored
// selection is left out, while a stored one is kept whether or not it is marked selected.
std::vector<core::PersistedApplicationSelection> AppModel::discordAudioRelayApplications() const {
    std::set<std::string> meetingApplications;
    for (const auto& application : sources_.availableApplications_) {
        const auto& bundle = application.bundleIdentifier();
        if (application.isRunning && !application.isHelper && bundle &&
            lowercased(*bundle).find("discord") != std::string::npos) {
            meetingApplications.insert(application.id());
        }
    }
    std::vector<core::PersistedApplicationSelection> result;
    for (const auto& selection : sources_.settings_.applicationSelections) {
        if (meetingApplications.contains(selection.id())) result.push_back(selection);
    }
    // The sort is stable, so entries whose names compare equal keep their order from the settings.
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        return localizedCaseInsensitiveCompare(a.lastKnownName, b.lastKnownName) == ComparisonResult::orderedAscending;
    });
    return result;
}

bool AppModel::canToggleCaptureLock() const {
    return core::CaptureLockPresentationPolicy::canToggle(sources_.settings_.sourceMode, session_.recordingState_.phase,
                                                          session_.captureLockState_, session_.activeContentState_);
}

// The source mode is judged before the phase, so an unsupported mode gets the same explanation
// whether or not a session is running.
std::optional<std::string> AppModel::captureLockDisabledReason() const {
    if (!core::CaptureLockPresentationPolicy::isSupported(sources_.settings_.sourceMode)) {
        return "Capture Lock is available for Follow Mouse and Selected Applications sessions.";
    }
    switch (session_.recordingState_.phase) {
    case RecordingPhase::idle:
    case RecordingPhase::completed:
    case RecordingPhase::failed:
        return "Start a supported session to use Capture Lock.";
    case RecordingPhase::preparing:
        return "Wait for session preparation to finish.";
    case RecordingPhase::recording:
    case RecordingPhase::paused:
        // Only recording and paused consult the full policy, which also looks at the lock and
        // content state; the other phases have a fixed reason.
        if (canToggleCaptureLock()) return std::nullopt;
        return "Wait until permitted content is actively being captured before locking.";
    case RecordingPhase::switchingDisplay:
        return "Wait for the current capture switch to finish.";
    case RecordingPhase::stopping:
    case RecordingPhase::finalizing:
        return "Capture Lock cannot change while the session is ending.";
    }
    return std::nullopt;
}

// The tracked pointer display comes first. Otherwise the display ID from the diagnostics is looked
// up among the known displays, and an ID that is no longer listed gives nothing.
std::optional<core::DisplayDescriptor> AppModel::currentCursorDisplay() const {
    if (sources_.currentPointerDisplay_) return sources_.currentPointerDisplay_;
    if (session_.diagnostics_.cursorDisplayID) {
        for (const auto& display : sources_.displays_) {
            if (display.id == *session_.diagnostics_.cursorDisplayID) return display;
        }
    }
    return std::nullopt;
}

std::string AppModel::activeContentDescription() const {
    using S = core::ActiveCaptureContentState;
    if (!session_.activeContentState_) return isSessionActive() ? "Preparing permitted content\u2026" : "No active capture";
    const auto& value = session_.activeContentState_->value;
    if (std::holds_alternative<S::CapturingDisplay>(value)) {
        return session_.activeDisplay_ ? "Capturing " + session_.activeDisplay_->name : "Capturing display";
    }
    if (std::holds_alternative<S::CapturingApplication>(value)) {
        std::string text = "Capturing " + (session_.capturedApplication_ ? session_.capturedApplication_->name : "selected application");
        if (session_.activeDisplay_) text += " \u00B7 " + session_.activeDisplay_->name;
        return text;
    }
    if (const auto* s = std::get_if<S::PrivacyScreen>(&value)) {
        return "Privacy Screen \u00B7 " + std::string(core::videoMessage(s->reason));
    }
    if (const auto* s = std::get_if<S::HoldingLastPermittedContent>(&value)) {
        return "Holding permitted content \u00B7 " + std::string(core::videoMessage(s->reason));
    }
    if (const auto* s = std::get_if<S::VideoPaused>(&value)) {
        return "Video paused \u00B7 " + std::string(core::videoMessage(s->reason));
    }
    // Waiting must be the only alternative left here, since `std::get` throws on any other. A new
    // content state needs its own branch above.
    return std::string(core::videoMessage(std::get<S::Waiting>(value).reason));
}

// Being listed in the settings is not enough: the entry must also be marked selected.
bool AppModel::frontmostApplicationIsSelected() const {
    if (!sources_.frontmostApplication_) return false;
    const std::string id = sources_.frontmostApplication_->id();
    return std::any_of(sources_.settings_.applicationSelections.begin(), sources_.settings_.applicationSelections.end(),
                       [&id](const auto& selection) { return selection.isSelected && selection.id() == id; });
}

// The microphone grant is required only if the selected mode would capture it. A granted screen
// permission still does not complete the first run while a restart is pending.
bool AppModel::canCompleteFirstRun() const {
    if (!core::isGranted(environment_.permissions_.screenRecording)) return false;
    if (effectiveStartSettings().capturesMicrophone && !core::isGranted(environment_.permissions_.microphone)) return false;
    return !environment_.screenPermissionNeedsRestart_;
}

// Matches on the persistent identifier stored with the selection, not on the numeric display ID.
std::optional<core::DisplayDescriptor> AppModel::connectedDisplay(const core::PersistedDisplaySelection& selection) const {
    for (const auto& display : sources_.displays_) {
        if (display.persistentIdentifier == selection.persistentIdentifier) return display;
    }
    return std::nullopt;
}

// An active session reads like "02:05 · Privacy Screen". Missing content state and any state
// without a branch here both show as "Waiting".
std::string AppModel::menuTitle() const {
    using S = core::ActiveCaptureContentState;
    if (!isSessionActive()) return "Zentavo";
    std::string label = "Waiting";
    if (session_.activeContentState_) {
        const auto& value = session_.activeContentState_->value;
        if (std::holds_alternative<S::CapturingDisplay>(value)) {
            label = session_.activeDisplay_ ? session_.activeDisplay_->name : "Display";
        } else if (std::holds_alternative<S::CapturingApplication>(value)) {
            label = session_.capturedApplication_ ? session_.capturedApplication_->name : "Application";
        } else if (std::holds_alternative<S::PrivacyScreen>(value)) {
            label = "Privacy Screen";
        } else if (std::holds_alternative<S::HoldingLastPermittedContent>(value)) {
            label = "Holding";
        } else if (std::holds_alternative<S::VideoPaused>(value)) {
            label = "Video Paused";
        }
    }
    return formattedElapsed() + " \u00B7 " + label;
}

// Only recording and switching displays show the mode's icon, so the icon does not flicker during
// a switch. Preparing, stopping and finalizing share the plain icon with the inactive phases.
std::string AppModel::menuIcon() const {
    switch (session_.recordingState_.phase) {
    case RecordingPhase::recording:
    case RecordingPhase::switchingDisplay:
        switch (currentSessionMode()) {
        case RecordingSessionMode::record:
            return "record.circle.fill";
        case RecordingSessionMode::liveShare:
            return "dot.radiowaves.left.and.right";
        case RecordingSessionMode::recordAndLiveShare:
            return "rectangle.on.rectangle";
        }
        break;
    case RecordingPhase::paused:
        return "pause.circle.fill";
    default:
        break;
    }
    return "record.circle";
}

}  // namespace zentavo::app
