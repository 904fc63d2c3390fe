#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Policies/RecordingSourceValidation.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

namespace zentavo::core {

// Short English lines telling the user, before a start, what will be recorded, together with
// the source validation. The lines depend on the settings alone; the displays only feed the
// validation.
struct RecordingPreflightSummary {
    SourceMode sourceMode;
    std::vector<std::string> applications;
    std::vector<std::string> windows;
    std::vector<std::string> displays;
    std::vector<std::string> excludedContent;
    std::vector<std::string> audio;
    RecordingSourceValidation validation;

    RecordingPreflightSummary(const RecordingSettings& settings, std::optional<std::int64_t> connectedDisplayCount,
                              const std::optional<std::vector<DisplayDescriptor>>& connectedDisplays);

    friend bool operator==(const RecordingPreflightSummary&, const RecordingPreflightSummary&) = default;
};

// Which source sections the settings panel shows for a source mode.
struct RecordingSourceSectionVisibility {
    bool showsFixedDisplay = false;
    bool showsAllowedDisplays = false;
    bool showsExcludedDisplayBehavior = false;
    bool showsApplications = false;
    bool showsProtectedApplications = false;
    bool showsWindows = false;
    bool showsApplicationCaptureScope = false;
    bool showsExcludedApplicationBehavior = false;

    explicit RecordingSourceSectionVisibility(SourceMode mode);

    friend bool operator==(const RecordingSourceSectionVisibility&, const RecordingSourceSectionVisibility&) = default;
};

}  // namespace zentavo::core
