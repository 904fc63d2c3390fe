#pragma once

#include <string_view>

namespace zentavo::core {

// The product's fixed names, kept in one place so the recorder core, the application shell
// and its windows agree on them.
struct ProductInfo {
    ProductInfo() = delete;

    static constexpr std::string_view name = "Zentavo";
    // Only a fallback: callers that need the running application's identifier ask the bundle
    // information first. It is also the logger's subsystem, fixed so logs stay filterable.
    static constexpr std::string_view bundleIdentifier = "com.zentavo.recorder";
    static constexpr std::string_view mainWindowIdentifier = "zentavo-main-window";
    static constexpr std::string_view liveOutputWindowIdentifier = "zentavo-live-output-window";
    // Reserved; no window carries these two yet.
    static constexpr std::string_view studioWindowIdentifier = "zentavo-studio-window";
    static constexpr std::string_view meetingReportWindowIdentifier = "zentavo-meeting-report-window";
    static constexpr std::string_view recordingsFolderName = "Zentavo";
    static constexpr std::string_view diagnosticsFilePrefix = "Zentavo Diagnostics";
};

}  // namespace zentavo::core
