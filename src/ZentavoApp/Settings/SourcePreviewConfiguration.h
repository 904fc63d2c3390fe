#pragma once

#include "ZentavoCore/Previews/SourcePreviewRequest.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

#include <set>
#include <string>
#include <vector>

namespace zentavo::app {

// What the Source & Video tab hands the preview store, derived from the settings and the cards
// on screen.

// The connected display entries, in stored order, where the mode shows displays (fixed display,
// or the modes that use the allowed-display selection); empty otherwise.
[[nodiscard]] std::vector<core::PersistedDisplaySelection> connectedPreviewDisplays(const core::RecordingSettings& settings);

// Every application entry, in stored order, in the application and window modes; empty otherwise.
[[nodiscard]] std::vector<core::PersistedApplicationSelection> previewApplications(const core::RecordingSettings& settings);

// The request: the displays and applications above, application thumbnails for the cards on
// screen in the application modes, window screenshots for the cards on screen in the window
// mode, fitted into 480 x 270, with the protected applications kept out of every picture.
[[nodiscard]] core::SourcePreviewRequest previewRequest(const core::RecordingSettings& settings,
                                                        const std::set<std::string>& visibleApplicationIDs,
                                                        const std::set<std::string>& visibleWindowIDs);

struct SourcePreviewConfigurationState {
    bool isVisible = false;
    bool permissionGranted = false;
    bool sessionActive = false;
    std::vector<core::PersistedDisplaySelection> displays;          // connectedPreviewDisplays
    std::vector<core::PersistedApplicationSelection> applications;  // previewApplications
    std::set<std::string> visibleApplicationIDs;
    std::set<std::string> visibleWindowIDs;
    std::vector<core::ApplicationIdentity> protectedApplications;
};

// The key whose change makes the tab configure the store again: visibility, permission, session,
// the displays' identifiers and numbers, the applications' ids, running states, processes and
// window counts, and the cards on screen (sorted), joined by "|". A protected list, when there
// is one, adds an eighth part (its ids, sorted), since it changes what the pictures may show.
[[nodiscard]] std::string previewConfigurationID(const SourcePreviewConfigurationState& state);

}  // namespace zentavo::app
