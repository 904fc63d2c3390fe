/*
 * Decides whether a session can start by asking the session, environment, audio and source parts
 * in turn and giving the first obstacle as a sentence for the user. startDisabledReason does that
 * walk, and canStart reduces it to a yes or no together with the session's own phase. Permissions
 * come first and the general source validation last, so a specific message wins over a general
 * one. The first-run and permission-reset checks are separate, narrower questions put to the same
 * parts.
 */
#include "ZentavoApp/Model/StartReadiness.h"

#include "ZentavoCore/Policies/RecordingSourceValidation.h"

#include <algorithm>

namespace zentavo::app {

bool StartReadiness::canStart() const {
    // canOfferStart is tested here as well because startDisabledReason returns nothing when a
    // start is not on offer, and that alone would read as ready.
    return !session_.isStartingSession() && !environment_.isResettingPermission() && session_.canOfferStart() &&
           !startDisabledReason();
}

bool StartReadiness::canResetPermissions() const {
    return !session_.isSessionActive() && !session_.isStartingSession() && !environment_.isResettingPermission();
}

bool StartReadiness::selectedWindowIsVisible() const {
    // The caller must know that a window is selected, since the optional is read without a test;
    // startDisabledReason checks it first. With no preview source the window counts as not
    // visible, which blocks the start.
    const auto& chosen = *sources_.settings().selectedWindow;
    if (!sourcePreviews_) return false;
    const auto windows = sourcePreviews_->windows();
    return std::any_of(windows.begin(), windows.end(), [&chosen](const auto& window) {
        // All three identifiers must agree, so a window with the same number in another process
        // does not match.
        return window.reference.applicationIdentity.id() == chosen.applicationIdentity.id() &&
               window.reference.processIdentifier == chosen.processIdentifier &&
               window.reference.windowID == chosen.windowID && window.isOnScreen;
    });
}

std::optional<std::string> StartReadiness::startDisabledReason() const {
    // An empty result therefore has two meanings: nothing blocks the start, or no start is on
    // offer.
    if (!session_.canOfferStart()) return std::nullopt;
    const core::PermissionSnapshot& permissions = environment_.permissions();
    if (!core::isGranted(permissions.screenRecording)) return "Grant Screen Recording access before starting.";
    // The microphone checks and the final validation use the settings as adapted to the chosen
    // session mode; the window and relay checks below read the stored ones.
    const core::RecordingSettings effective = effectiveStartSettings();
    if (effective.capturesMicrophone && !core::isGranted(permissions.microphone)) {
        return "Grant Microphone access or turn off microphone capture before starting.";
    }
    if (auto message = audio_.microphoneAvailabilityMessage(effective)) return message;
    const core::RecordingSettings& settings = sources_.settings();
    if (settings.sourceMode == core::SourceMode::selectedWindow && settings.selectedWindow) {
        if (sources_.selectedWindowInvalidated() || !selectedWindowIsVisible()) {
            return "The selected window is unavailable or not visible. Restore it or select another window.";
        }
    }
    if (core::sharesLive(session_.selectedSessionMode()) && settings.liveAudioRelayEnabled) {
        if (!settings.protectedApplicationIdentities().empty()) {
            return "Experimental Discord Audio Relay cannot run with Protected Applications yet. Disable the relay or "
                   "remove the protected applications.";
        }
        const auto targets = sources_.discordAudioRelayApplications();
        // The lambda reads the stored ID without a test; the && keeps it from running when none is
        // set.
        const bool chosen = settings.liveAudioMeetingApplicationID &&
                            std::any_of(targets.begin(), targets.end(), [&settings](const auto& target) {
                                return target.id() == *settings.liveAudioMeetingApplicationID;
                            });
        if (!chosen) return "Open Discord and choose it in Audio settings before starting the audio relay.";
    }
    const core::RecordingSourceValidation validation(effective, std::nullopt, sources_.displays());
    if (auto message = validation.primaryMessage()) return std::string(*message);
    return std::nullopt;
}

// Looks at permissions only, so a missing window or an absent microphone does not hold up the
// first run.
bool StartReadiness::canCompleteFirstRun() const {
    const core::PermissionSnapshot& permissions = environment_.permissions();
    if (!core::isGranted(permissions.screenRecording)) return false;
    if (effectiveStartSettings().capturesMicrophone && !core::isGranted(permissions.microphone)) return false;
    return !environment_.screenPermissionNeedsRestart();
}

}  // namespace zentavo::app
