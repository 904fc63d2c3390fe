/*
 * Turns recording settings and what is known about the connected displays into an ordered list of
 * issues, and gives each issue its text. The constructor runs its checks one after the other and
 * none ends the run, so several issues can stand side by side. The order of the checks is also the
 * order of priority, because primaryMessage shows just the front issue. The display identity check
 * leans on the checks before it: where they have reported a cause, it mostly answers false so that
 * one problem is not listed twice.
 */
#include "ZentavoCore/Policies/RecordingSourceValidation.h"

#include <algorithm>
#include <string>

#include "ZentavoCore/Selection/CapturePolicies.h"
#include "ZentavoCore/Selection/Normalization.h"

namespace zentavo::core {

namespace {

using Issue = RecordingSourceValidationIssue;

bool isStable(std::string_view identifier) { return DisplayIdentity::isStableHardwareIdentifier(identifier); }

// The pointers refer to elements of settings.displaySelections, so the result must not outlive the
// settings or a change to that vector.
std::vector<const PersistedDisplaySelection*> allowedConnectedSelections(const RecordingSettings& settings) {
    std::vector<const PersistedDisplaySelection*> result;
    for (const auto& selection : settings.displaySelections) {
        if (selection.isAllowed && selection.isConnected) result.push_back(&selection);
    }
    return result;
}

// Whether a display that the settings would capture cannot be recognized by a stable
// hardware identity. Cases the earlier checks already report count as false.
bool lacksEligibleStableDisplayIdentity(const RecordingSettings& settings,
                                        const std::optional<std::vector<DisplayDescriptor>>& connectedDisplays) {
    const SourceMode mode = settings.sourceMode;
    // No list means the displays are unknown, which differs from an empty list. Only the saved
    // identifiers and their isConnected flags can then be judged.
    if (!connectedDisplays) {
        if (usesAllowedDisplaySelection(mode)) {
            const auto selections = allowedConnectedSelections(settings);
            // any_of over an empty range is false, so having no usable selection is left to the
            // constructor's allowed-display checks.
            return std::any_of(selections.begin(), selections.end(),
                               [](const auto* selection) { return !isStable(selection->persistentIdentifier); });
        }
        if (mode == SourceMode::fixedDisplay && settings.fixedDisplaySelection &&
            settings.fixedDisplaySelection->isConnected) {
            return !isStable(settings.fixedDisplaySelection->persistentIdentifier);
        }
        return false;
    }

    // The constructor has already reported noConnectedDisplays here. Going on would leave
    // stableIdentifiers empty and add a second issue for the same cause.
    if (connectedDisplays->empty()) return false;
    std::vector<std::string> stableIdentifiers;
    for (const auto& display : *connectedDisplays) {
        std::string normalized = normalizedIdentifier(display.persistentIdentifier);
        if (isStable(normalized)) stableIdentifiers.push_back(std::move(normalized));
    }
    // Both sides are compared in normalized form, so a saved identifier that differs only in
    // spelling still matches.
    const auto isConnectedStable = [&stableIdentifiers](std::string_view identifier) {
        return std::find(stableIdentifiers.begin(), stableIdentifiers.end(), normalizedIdentifier(identifier)) !=
               stableIdentifiers.end();
    };

    switch (mode) {
        case SourceMode::followMouse:
        case SourceMode::selectedApplicationsAndDisplays: {
            const auto selections = allowedConnectedSelections(settings);
            // One bad selection is enough. With two selections allowed and marked connected, one
            // found in the list and the other absent from it, the result is true.
            return std::any_of(selections.begin(), selections.end(), [&](const auto* selection) {
                return !isStable(selection->persistentIdentifier) ||
                       !isConnectedStable(selection->persistentIdentifier);
            });
        }
        case SourceMode::fixedDisplay:
            if (settings.fixedDisplaySelection) {
                // A selection marked disconnected gives false because
                // selectedFixedDisplayDisconnected covers it.
                return settings.fixedDisplaySelection->isConnected &&
                       !isConnectedStable(settings.fixedDisplaySelection->persistentIdentifier);
            }
            // An ID without a saved selection is reported as unverifiedFixedDisplaySelection
            // instead.
            if (settings.fixedDisplayID) return false;
            return stableIdentifiers.empty();
        case SourceMode::selectedApplications:
        case SourceMode::selectedWindow:
            // These modes name no particular display, so one stable display suffices: with two
            // connected and one of them stable, the result is false.
            return stableIdentifiers.empty();
    }
    return false;
}

}  // namespace

std::string_view message(RecordingSourceValidationIssue issue) {
    switch (issue) {
        case Issue::noAllowedDisplays: return "Select at least one allowed display.";
        case Issue::noConnectedAllowedDisplays: return "None of the allowed displays are currently connected.";
        case Issue::noSelectedApplications: return "Select at least one application to record.";
        case Issue::noSelectedWindow: return "Select a window to record.";
        case Issue::noConnectedDisplays: return "No displays are currently connected.";
        case Issue::selectedFixedDisplayDisconnected:
            return "The selected fixed display is disconnected. Reselect a connected display.";
        case Issue::unverifiedFixedDisplaySelection:
            return "Reselect the fixed display so Zentavo can save and verify its hardware identity.";
        case Issue::stableDisplayIdentityUnavailable:
            return "The X server could not verify a stable hardware identity for an eligible display. Reconnect or select "
                   "another display before recording.";
        // The unsupported policies explain themselves with the same text wherever they are offered.
        case Issue::unsupportedAllVisibleApplicationWindows:
            return availabilityMessage(ApplicationCaptureScope::allVisibleApplicationWindows).value_or("");
        case Issue::unsupportedSelectedApplicationAudio:
            return availabilityMessage(SystemAudioScope::selectedApplicationsOnly).value_or("");
    }
    return {};
}

RecordingSourceValidation::RecordingSourceValidation(
    const RecordingSettings& settings, std::optional<std::int64_t> connectedDisplayCount,
    const std::optional<std::vector<DisplayDescriptor>>& connectedDisplays) {
    const SourceMode mode = settings.sourceMode;

    // A given list overrides the count: a list of two displays with a count of 0 yields 2.
    const std::optional<std::int64_t> displayCount =
        connectedDisplays ? std::optional<std::int64_t>(static_cast<std::int64_t>(connectedDisplays->size()))
                          : connectedDisplayCount;
    // An empty optional never equals 0, so an unknown count raises no issue.
    if (displayCount == 0) issues.push_back(Issue::noConnectedDisplays);

    if (usesAllowedDisplaySelection(mode)) {
        const auto& selections = settings.displaySelections;
        // none_of is true for an empty list, so no selections at all also counts as
        // noAllowedDisplays. The else keeps the two issues exclusive: one allowed but disconnected
        // display gives only noConnectedAllowedDisplays.
        if (std::none_of(selections.begin(), selections.end(), [](const auto& s) { return s.isAllowed; })) {
            issues.push_back(Issue::noAllowedDisplays);
        } else if (allowedConnectedSelections(settings).empty()) {
            issues.push_back(Issue::noConnectedAllowedDisplays);
        }
    }

    if (mode == SourceMode::fixedDisplay) {
        if (settings.fixedDisplaySelection && !settings.fixedDisplaySelection->isConnected) {
            issues.push_back(Issue::selectedFixedDisplayDisconnected);
        }
        if (settings.fixedDisplayID && !settings.fixedDisplaySelection) {
            issues.push_back(Issue::unverifiedFixedDisplaySelection);
        }
    }

    if (lacksEligibleStableDisplayIdentity(settings, connectedDisplays)) {
        issues.push_back(Issue::stableDisplayIdentityUnavailable);
    }

    if (usesApplicationSelection(mode)) {
        const auto& selections = settings.applicationSelections;
        if (std::none_of(selections.begin(), selections.end(), [](const auto& s) { return s.isSelected; })) {
            issues.push_back(Issue::noSelectedApplications);
        }
    }

    if (mode == SourceMode::selectedWindow && !settings.selectedWindow) issues.push_back(Issue::noSelectedWindow);

    // The scope counts only in modes that select applications; a value left over from another mode
    // does not block a start.
    if (usesApplicationSelection(mode) &&
        settings.applicationCaptureScope == ApplicationCaptureScope::allVisibleApplicationWindows) {
        issues.push_back(Issue::unsupportedAllVisibleApplicationWindows);
    }

    // Applies in every source mode, but the scope is ignored while system audio is off.
    if (settings.capturesSystemAudio && settings.systemAudioScope != SystemAudioScope::allSystemAudio) {
        issues.push_back(Issue::unsupportedSelectedApplicationAudio);
    }
}

// Empty exactly when canStart is true.
std::optional<std::string_view> RecordingSourceValidation::primaryMessage() const {
    if (issues.empty()) return std::nullopt;
    return message(issues.front());
}

}  // namespace zentavo::core
