/*
 * Tracks whether setup is done and picks the next permission step from the current statuses.
 * Screen recording comes before the microphone throughout, and the microphone counts only when it
 * is required.
 */
#include "ZentavoCore/ApplicationPolicies/FirstRunState.h"

namespace zentavo::core {

bool FirstRunState::prerequisitesSatisfied() const {
    return isGranted(screenRecording) && (!requiresMicrophone || isGranted(microphone));
}

std::optional<PermissionKind> FirstRunState::nextRequiredPermission() const {
    // A completed setup names no permission, even if one has since been withdrawn.
    if (isCompleted_) return std::nullopt;
    if (!isGranted(screenRecording)) return PermissionKind::screenRecording;
    if (requiresMicrophone && !isGranted(microphone)) return PermissionKind::microphone;
    return std::nullopt;
}

bool FirstRunState::complete() {
    // Failure leaves the flag alone: a state completed earlier returns false here yet stays
    // completed.
    if (!prerequisitesSatisfied()) return false;
    isCompleted_ = true;
    return true;
}

FirstRunAutomaticAction FirstRunAutomaticPermissionPolicy::nextAction(const FirstRunState& state,
                                                                      bool screenRequestAttempted,
                                                                      bool microphoneRequestAttempted,
                                                                      bool screenRestartPending) const {
    using enum FirstRunAutomaticAction;
    if (state.isCompleted() || screenRestartPending) return waitForUser;
    if (!isGranted(state.screenRecording)) return screenRequestAttempted ? waitForUser : requestScreenRecording;
    if (!state.requiresMicrophone || isGranted(state.microphone)) return complete;
    // Only an undetermined microphone is requested; a denied one goes to the user. The screen
    // request above is made for any status short of granted.
    if (state.microphone == PermissionStatus::notDetermined && !microphoneRequestAttempted) return requestMicrophone;
    return waitForUser;
}

}  // namespace zentavo::core
