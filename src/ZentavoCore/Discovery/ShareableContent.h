#pragma once

#include "ZentavoCore/Selection/ApplicationIdentity.h"
#include "ZentavoCore/Selection/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::core {

// What can be captured at one moment: running applications, their windows and the displays.
// Frames are in the top-left-origin global space (the main display's top-left corner is 0, 0),
// the same space for windows and displays.
struct ShareableApplication {
    std::string applicationName;
    std::string bundleIdentifier;  // as reported; possibly empty
    std::int32_t processID = 0;

    [[nodiscard]] ApplicationIdentity identity() const { return ApplicationIdentity::reported(bundleIdentifier, applicationName); }

    friend bool operator==(const ShareableApplication&, const ShareableApplication&) = default;
};

struct ShareableWindow {
    std::uint32_t windowID = 0;
    Rect frame;
    std::int64_t windowLayer = 0;
    bool isOnScreen = false;
    bool isActive = false;
    std::optional<ShareableApplication> owningApplication;
    std::string title;

    friend bool operator==(const ShareableWindow&, const ShareableWindow&) = default;
};

struct ShareableDisplay {
    std::uint32_t displayID = 0;
    Rect frame;

    friend bool operator==(const ShareableDisplay&, const ShareableDisplay&) = default;
};

struct ShareableContent {
    std::vector<ShareableApplication> applications;
    std::vector<ShareableWindow> windows;
    std::vector<ShareableDisplay> displays;

    friend bool operator==(const ShareableContent&, const ShareableContent&) = default;
};

}  // namespace zentavo::core
