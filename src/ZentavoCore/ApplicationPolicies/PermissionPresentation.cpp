/*
 * Maps a permission's kind, status and request history to the texts and the button action of its
 * row. The constructor runs one ordered chain of tests in which the first match fills in all three
 * fields, and the title functions supply the wording for kinds and actions.
 */
#include "ZentavoCore/ApplicationPolicies/PermissionPresentation.h"

namespace zentavo::core {

std::string title(PermissionKind kind) {
    return kind == PermissionKind::screenRecording ? "Screen Recording" : "Microphone";
}

std::optional<std::string> title(PermissionPresentationAction action) {
    switch (action) {
    case PermissionPresentationAction::requestPermission:
        return "Request Permission";
    case PermissionPresentationAction::openSystemSettings:
        return "Open Settings";
    case PermissionPresentationAction::recheck:
        return "Recheck Permissions";
    case PermissionPresentationAction::restartApplication:
        return "Quit Zentavo";
    case PermissionPresentationAction::none:
        // Leaves the switch for the nullopt below, so the caller gets no button text rather than
        // an empty one.
        break;
    }
    return std::nullopt;
}

PermissionPresentation::PermissionPresentation(PermissionKind kind, PermissionStatus status, bool requestAttempted,
                                               bool restartPending) {
    using enum PermissionPresentationAction;
    const std::string name = title(kind);
    // Sets the three fields together, so no branch can leave one of them at its default by
    // accident.
    const auto set = [this](std::string statusText_, std::string guidance_, PermissionPresentationAction action_) {
        statusText = std::move(statusText_);
        guidance = std::move(guidance_);
        action = action_;
    };
    // The order of the tests matters. Granted wins over a pending restart, and a pending restart
    // wins over every other status. A denied screen permission reads "Not Granted" with a request
    // button before any attempt, and "Denied" with the settings button after one. A denied
    // microphone always takes the "Denied" branch, which is why the branch after it can name
    // Screen Recording outright.
    if (status == PermissionStatus::granted) {
        set("Granted",
            kind == PermissionKind::screenRecording ? "Zentavo can record the screen and system audio."
                                                    : "Zentavo can record the selected microphone.",
            openSystemSettings);
    } else if (restartPending) {
        set("Needs Restart", "Quit Zentavo, then reopen it to use the newly granted " + name + " access.",
            restartApplication);
    } else if (status == PermissionStatus::denied && (kind == PermissionKind::microphone || requestAttempted)) {
        set("Denied", name + " access was not granted. Enable it in Settings.", openSystemSettings);
    } else if (status == PermissionStatus::denied) {
        set("Not Granted", "Request Screen Recording access to begin recording.", requestPermission);
    } else if (status == PermissionStatus::notDetermined && requestAttempted) {
        set("Awaiting Decision", "Complete the system permission prompt, then recheck access.", recheck);
    } else if (status == PermissionStatus::notDetermined) {
        set("Not Requested", "The system has not asked for " + name + " access yet.", requestPermission);
    } else if (status == PermissionStatus::restricted) {
        set("Unavailable", name + " access is unavailable because of system restrictions.", none);
    } else if (status == PermissionStatus::unknown) {
        set("Unknown", "Zentavo could not determine the current " + name + " permission state.", recheck);
    } else {
        set("Unavailable", name + " access is not available on this computer.", none);
    }
}

}  // namespace zentavo::core
