/*
 * Derives what the views show and what the user may do from the state the parts hold. The
 * session's answers follow mainly from the phase in `recordingState_`, refined by the mode and the
 * captured content; the sources and audio parts match remembered choices against the displays,
 * applications and devices found. These answers are computed on each call and change nothing. Only
 * the three clock methods write state: the owner has to call tickElapsed repeatedly, and each call
 * measures from `elapsedTickedAt_`, which the other two also set.
 */
#include "ZentavoApp/Model/AppModelParts.h"

#include "Foundation/Text/Collator.h"
#include "Foundation/Text/TextOperations.h"
#include "ZentavoCore/ApplicationPolicies/CaptureLockPresentationPolicy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace zentavo::app {

using core::RecordingPhase;
using core::RecordingSessionMode;

void SessionModel::useClock(Clock clock) {
    // The clock must be callable, as it is read at once. The tick point is taken anew because
    // times from two clocks cannot be subtracted; the seconds counted so far stay.
    clock_ = std::move(clock);
    elapsedTickedAt_ = clock_();
}

void SessionModel::resetElapsed() {
    // Moved even if the seconds are already zero, otherwise the next tick could count time from
    // before the reset.
    elapsedTickedAt_ = clock_();
    if (elapsedSeconds_ == 0.0) return;
    elapsedSeconds_ = 0.0;
    Q_EMIT elapsedChanged();
}

void SessionModel::tickElapsed() {
    const auto now = clock_();
    const double since = std::chrono::duration<double>(now - elapsedTickedAt_).count();
    // Moved before the phase is tested, so idle and paused time is dropped. With a pause from
    // second 10 to 20 and a tick each second, the tick at 21 adds 1 second, not 11.
    elapsedTickedAt_ = now;
    if (!mediaTimelineHasStarted_ ||
        (recordingState_.phase != RecordingPhase::recording && recordingState_.phase != RecordingPhase::switchingDisplay)) {
        return;
    }
    const double before = elapsedSeconds_;
    // From 1.7 a tick of 0.2 gives 1.9 and no signal; the next gives 2.1 and one.
    elapsedSeconds_ += since;
    // The views show whole seconds: they hear only of a change they would show.
    if (std::trunc(elapsedSeconds_) != std::trunc(before)) Q_EMIT elapsedChanged();
}

std::string SessionModel::formatElapsed(double seconds) {
    // Zero, negative and NaN input all give 0, and a fraction is cut off: 59.9 becomes 00:59.
    const long long t = seconds > 0 ? static_cast<long long>(seconds) : 0;
    char text[48];
    // 3599 gives 59:59 and 3600 gives 01:00:00. The width of two is a minimum, so 360000 gives
    // 100:00:00.
    if (t > 3599) {
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", t / 3600, (t % 3600) / 60, t % 60);
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld", t / 60, t % 60);
    }
    return text;
}

bool SessionModel::isSessionActive() const {
    switch (recordingState_.phase) {
    case RecordingPhase::preparing:
    case RecordingPhase::recording:
    case RecordingPhase::paused:
    case RecordingPhase::switchingDisplay:
    case RecordingPhase::stopping:
    case RecordingPhase::finalizing:
        return true;
    // A new phase would be inactive here and offer no start in canOfferStart until it is added to
    // one of them.
    default:
        return false;
    }
}

bool SessionModel::canOfferStart() const {
    const RecordingPhase p = recordingState_.phase;
    return p == RecordingPhase::idle || p == RecordingPhase::completed || p == RecordingPhase::failed;
}

bool SessionModel::canStop() const {
    const RecordingPhase p = recordingState_.phase;
    return p == RecordingPhase::preparing || p == RecordingPhase::recording || p == RecordingPhase::paused ||
           p == RecordingPhase::switchingDisplay;
}

RecordingSessionMode SessionModel::currentSessionMode() const {
    // Once the session has ended, a leftover active mode is ignored and the user's choice counts
    // again.
    if (isSessionActive() && activeSessionMode_) return *activeSessionMode_;
    return selectedSessionMode_;
}

bool SessionModel::isLiveMode() const { return activeSessionMode_ && core::sharesLive(*activeSessionMode_); }

bool SessionModel::recordsToDisk() const { return activeSessionMode_ && core::recordsToDisk(*activeSessionMode_); }

bool SessionModel::canToggleCaptureLock(core::SourceMode sourceMode) const {
    return core::CaptureLockPresentationPolicy::canToggle(sourceMode, recordingState_.phase, captureLockState_,
                                                          activeContentState_);
}

std::optional<std::string> SessionModel::captureLockDisabledReason(core::SourceMode sourceMode) const {
    // Tested before the phase, so an unsupported source gives this reason even when no session
    // runs.
    if (!core::CaptureLockPresentationPolicy::isSupported(sourceMode)) {
        return "Capture Lock is available for Follow Mouse and Selected Applications sessions.";
    }
    switch (recordingState_.phase) {
    case RecordingPhase::idle:
    case RecordingPhase::completed:
    case RecordingPhase::failed:
        return "Start a supported session to use Capture Lock.";
    case RecordingPhase::preparing:
        return "Wait for session preparation to finish.";
    case RecordingPhase::recording:
    case RecordingPhase::paused:
        if (canToggleCaptureLock(sourceMode)) return std::nullopt;
        return "Wait until permitted content is actively being captured before locking.";
    case RecordingPhase::switchingDisplay:
        return "Wait for the current capture switch to finish.";
    case RecordingPhase::stopping:
    case RecordingPhase::finalizing:
        return "Capture Lock cannot change while the session is ending.";
    }
    return std::nullopt;
}

std::string SessionModel::activeContentDescription() const {
    using S = core::ActiveCaptureContentState;
    if (!activeContentState_) return isSessionActive() ? "Preparing permitted content\u2026" : "No active capture";
    const auto& value = activeContentState_->value;
    if (std::holds_alternative<S::CapturingDisplay>(value)) {
        return activeDisplay_ ? "Capturing " + activeDisplay_->name : "Capturing display";
    }
    if (std::holds_alternative<S::CapturingApplication>(value)) {
        std::string text = "Capturing " + (capturedApplication_ ? capturedApplication_->name : "selected application");
        if (activeDisplay_) text += " \u00B7 " + activeDisplay_->name;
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
    // Waiting must be the last alternative left. One added to the variant without a branch above
    // would make std::get throw here, whereas menuTitle would fall back to its Waiting label.
    return std::string(core::videoMessage(std::get<S::Waiting>(value).reason));
}

std::string SessionModel::menuTitle() const {
    using S = core::ActiveCaptureContentState;
    if (!isSessionActive()) return "Zentavo";
    // Also the label before any content state has arrived: at 65.3 seconds the title is then
    // 01:05, a middle dot and Waiting.
    std::string label = "Waiting";
    if (activeContentState_) {
        const auto& value = activeContentState_->value;
        if (std::holds_alternative<S::CapturingDisplay>(value)) {
            label = activeDisplay_ ? activeDisplay_->name : "Display";
        } else if (std::holds_alternative<S::CapturingApplication>(value)) {
            label = capturedApplication_ ? capturedApplication_->name : "Application";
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

std::string SessionModel::menuIcon() const {
    switch (recordingState_.phase) {
    case RecordingPhase::recording:
    // A display switch keeps the recording symbol, so the icon does not blink for its duration;
    // preparing, stopping and finalizing show the idle one.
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

core::RecordingSettings SourcesModel::startSettings(RecordingSessionMode mode) const {
    // Changes a copy: the stored sound and window choices come back when another mode is selected.
    core::RecordingSettings result = settings_;
    if (core::sharesLive(mode)) result.includeRecorderWindows = false;
    // Recording with a live share keeps the sound choices; only Live Share alone drops them.
    if (mode == RecordingSessionMode::liveShare) {
        result.capturesSystemAudio = false;
        result.capturesMicrophone = false;
    }
    return result;
}

std::vector<core::PersistedApplicationSelection> SourcesModel::discordAudioRelayApplications() const {
    std::set<std::string> meetingApplications;
    for (const auto& application : availableApplications_) {
        const auto& bundle = application.bundleIdentifier();
        // Compared in lower case, so the spelling of the identifier does not matter. Helpers,
        // applications that do not run and those without an identifier are passed over.
        if (application.isRunning && !application.isHelper && bundle &&
            lowercased(*bundle).find("discord") != std::string::npos) {
            meetingApplications.insert(application.id());
        }
    }
    std::vector<core::PersistedApplicationSelection> result;
    for (const auto& selection : settings_.applicationSelections) {
        // isSelected is not tested: a remembered application counts even when it is not chosen for
        // capture.
        if (meetingApplications.contains(selection.id())) result.push_back(selection);
    }
    // Stable, so names equal apart from case keep their order in the settings.
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        return localizedCaseInsensitiveCompare(a.lastKnownName, b.lastKnownName) == ComparisonResult::orderedAscending;
    });
    return result;
}

bool SourcesModel::frontmostApplicationIsSelected() const {
    if (!frontmostApplication_) return false;
    const std::string id = frontmostApplication_->id();
    return std::any_of(settings_.applicationSelections.begin(), settings_.applicationSelections.end(),
                       [&id](const auto& selection) { return selection.isSelected && selection.id() == id; });
}

std::optional<core::DisplayDescriptor> SourcesModel::connectedDisplay(const core::PersistedDisplaySelection& selection) const {
    for (const auto& display : displays_) {
        // Compared by the persistent identifier, because the numeric id of a selection is only the
        // last known one.
        if (display.persistentIdentifier == selection.persistentIdentifier) return display;
    }
    return std::nullopt;
}

std::optional<core::DisplayDescriptor> SourcesModel::cursorDisplay(std::optional<std::uint32_t> reportedDisplayID) const {
    if (currentPointerDisplay_) return currentPointerDisplay_;
    if (reportedDisplayID) {
        for (const auto& display : displays_) {
            if (display.id == *reportedDisplayID) return display;
        }
    }
    return std::nullopt;
}

std::optional<std::string> AudioModel::microphoneAvailabilityMessage(const core::RecordingSettings& startSettings) const {
    if (!startSettings.capturesMicrophone) return std::nullopt;
    // An empty list is reported first, whether or not a device was chosen. Without a chosen id any
    // listed microphone will do; with id b and only a and c listed, the last message applies.
    if (microphones_.empty()) return "No microphone devices are currently available.";
    if (startSettings.microphoneDeviceID &&
        std::none_of(microphones_.begin(), microphones_.end(),
                     [&startSettings](const auto& device) { return device.id == *startSettings.microphoneDeviceID; })) {
        return "The selected microphone is unavailable. Choose System Default or another connected device.";
    }
    return std::nullopt;
}

}  // namespace zentavo::app

namespace zentavo::app {

std::string OutputModel::settingsWriteNotice(const std::filesystem::path& file, const std::string& failure) {
    // The text adds the period after failure itself, so failure is passed without one.
    return "Zentavo could not save its settings to " + file.string() + ". " + failure +
           ". Until a save succeeds, the changes since the last one, protected applications included, are lost "
           "when Zentavo quits. Zentavo tries again at the next change and when it quits.";
}

}  // namespace zentavo::app
