/*
 * Turns the recording settings and the cards on screen into the request the preview store is
 * configured with, and into a text key that tells when to configure it again. The request builder
 * takes its displays and applications from the two selection functions, so the source mode decides
 * what each list holds. The key builder works from a separate state, which the caller fills, and
 * reads no settings itself. The functions keep nothing between calls, so equal input gives equal
 * output.
 */
#include "ZentavoApp/Settings/SourcePreviewConfiguration.h"

#include "ZentavoApp/Settings/SettingsText.h"

#include <algorithm>

namespace zentavo::app {

namespace {

using SourceMode = core::RecordingSettings::SourceMode;

// A std::set already iterates in ascending byte order, which is plain string comparison.
std::string sortedJoined(const std::set<std::string>& ids) { return joined(std::vector<std::string>(ids.begin(), ids.end()), ","); }

}  // namespace

std::vector<core::PersistedDisplaySelection> connectedPreviewDisplays(const core::RecordingSettings& settings) {
    std::vector<core::PersistedDisplaySelection> displays;
    // Checked before anything is copied: in other modes the stored displays stay in the settings
    // but never reach the request.
    if (settings.sourceMode != SourceMode::fixedDisplay && !core::usesAllowedDisplaySelection(settings.sourceMode)) return displays;
    std::copy_if(settings.displaySelections.begin(), settings.displaySelections.end(), std::back_inserter(displays),
                 [](const core::PersistedDisplaySelection& display) { return display.isConnected; });
    return displays;
}

std::vector<core::PersistedApplicationSelection> previewApplications(const core::RecordingSettings& settings) {
    // Stopped applications are returned too; unlike the displays, nothing is filtered by state
    // here.
    if (!core::usesDynamicVisualSelection(settings.sourceMode)) return {};
    return settings.applicationSelections;
}

core::SourcePreviewRequest previewRequest(const core::RecordingSettings& settings, const std::set<std::string>& visibleApplicationIDs,
                                          const std::set<std::string>& visibleWindowIDs) {
    // Cards can still be reported as visible when the mode has no use for them, so each set is
    // replaced by an empty one outside its own mode and no pictures are requested for them.
    const std::set<std::string> applicationImages =
        core::usesApplicationSelection(settings.sourceMode) ? visibleApplicationIDs : std::set<std::string>{};
    const std::set<std::string> windowImages = settings.sourceMode == SourceMode::selectedWindow ? visibleWindowIDs : std::set<std::string>{};
    return core::SourcePreviewRequest(connectedPreviewDisplays(settings), previewApplications(settings), applicationImages, windowImages,
                                      480, 270, settings.protectedApplicationIdentities());
}

std::string previewConfigurationID(const SourcePreviewConfigurationState& state) {
    std::vector<std::string> displays;
    for (const auto& display : state.displays) {
        // Display A last known as number 3 gives "A:3", and "A:none" without a number, so a
        // display that comes back under another number changes the key.
        displays.push_back(display.persistentIdentifier + ":" +
                           (display.lastKnownDisplayID ? std::to_string(*display.lastKnownDisplayID) : std::string("none")));
    }
    std::vector<std::string> applications;
    for (const auto& application : state.applications) {
        // An application with id X, running as process 120 with two visible windows, gives
        // "X:running:120:2". A restart changes the process part even when everything else is the
        // same.
        applications.push_back(application.identity.id() + ":" + (application.isRunning ? "running" : "stopped") + ":" +
                               (application.lastKnownProcessIdentifier ? std::to_string(*application.lastKnownProcessIdentifier)
                                                                       : std::string("none")) +
                               ":" + std::to_string(application.visibleWindowCount));
    }
    std::vector<std::string> parts = {
        state.isVisible ? "visible" : "hidden",
        state.permissionGranted ? "permitted" : "denied",
        state.sessionActive ? "recording" : "idle",
        joined(displays, ","),
        joined(applications, ","),
        sortedJoined(state.visibleApplicationIDs),
        sortedJoined(state.visibleWindowIDs),
    };
    if (!state.protectedApplications.empty()) {
        // The set drops duplicate identities and fixes their order, so a reordered protected list
        // leaves the key unchanged.
        std::set<std::string> protectedIDs;
        for (const auto& identity : state.protectedApplications) protectedIDs.insert(identity.id());
        parts.push_back("protected:" + sortedJoined(protectedIDs));
    }
    return joined(parts, "|");
}

}  // namespace zentavo::app
