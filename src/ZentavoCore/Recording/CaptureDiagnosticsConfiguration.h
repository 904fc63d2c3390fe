#pragma once

#include "ZentavoCore/Selection/ApplicationIdentity.h"
#include "ZentavoCore/Selection/CapturePolicies.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

#include <cstdint>
#include <vector>

namespace zentavo::core {

// The summary of the capture configuration a session starts with. The lists hold no
// duplicates and are sorted: display numbers ascending, applications by their id text.
struct CaptureDiagnosticsConfiguration {
    RecordingSettings::SourceMode sourceMode;
    std::vector<std::uint32_t> allowedDisplayIDs;
    std::vector<std::uint32_t> excludedDisplayIDs;
    std::vector<ApplicationIdentity> selectedApplications;
    ApplicationCaptureScope applicationCaptureScope;
    SystemAudioScope systemAudioScope;
    ExcludedContentAudioBehavior excludedContentAudioBehavior;

    CaptureDiagnosticsConfiguration(RecordingSettings::SourceMode mode, std::vector<std::uint32_t> allowed,
                                    std::vector<std::uint32_t> excluded, std::vector<ApplicationIdentity> applications,
                                    ApplicationCaptureScope captureScope, SystemAudioScope audioScope,
                                    ExcludedContentAudioBehavior contentAudioBehavior);

    // Which connected displays the settings allow and exclude, and the selected applications.
    CaptureDiagnosticsConfiguration(const RecordingSettings& settings,
                                    const std::vector<DisplayDescriptor>& connectedDisplays);

    friend bool operator==(const CaptureDiagnosticsConfiguration&, const CaptureDiagnosticsConfiguration&) = default;
};

}  // namespace zentavo::core
