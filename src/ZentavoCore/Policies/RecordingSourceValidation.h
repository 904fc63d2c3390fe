#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Foundation/EnumTable.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

namespace zentavo::core {

// Listed in declaration order; the checks report them in another order (see below).
enum class RecordingSourceValidationIssue {
    noAllowedDisplays,
    noConnectedAllowedDisplays,
    noSelectedApplications,
    noSelectedWindow,
    noConnectedDisplays,
    selectedFixedDisplayDisconnected,
    unverifiedFixedDisplaySelection,
    stableDisplayIdentityUnavailable,
    unsupportedAllVisibleApplicationWindows,
    unsupportedSelectedApplicationAudio,
};

constexpr auto enumTable(RecordingSourceValidationIssue) {
    using enum RecordingSourceValidationIssue;
    return makeEnumTable<RecordingSourceValidationIssue>("RecordingSourceValidationIssue", {
        {noAllowedDisplays, "noAllowedDisplays"},
        {noConnectedAllowedDisplays, "noConnectedAllowedDisplays"},
        {noSelectedApplications, "noSelectedApplications"},
        {noSelectedWindow, "noSelectedWindow"},
        {noConnectedDisplays, "noConnectedDisplays"},
        {selectedFixedDisplayDisconnected, "selectedFixedDisplayDisconnected"},
        {unverifiedFixedDisplaySelection, "unverifiedFixedDisplaySelection"},
        {stableDisplayIdentityUnavailable, "stableDisplayIdentityUnavailable"},
        {unsupportedAllVisibleApplicationWindows, "unsupportedAllVisibleApplicationWindows"},
        {unsupportedSelectedApplicationAudio, "unsupportedSelectedApplicationAudio"},
    });
}

// The user-facing text of an issue.
[[nodiscard]] std::string_view message(RecordingSourceValidationIssue issue);

// Every reason the settings cannot start a recording with the displays connected now, in check
// order: connected displays, allowed displays, the fixed display, stable display identities,
// applications, the window, then the unsupported policies. A pure value; it reads no system
// state.
struct RecordingSourceValidation {
    std::vector<RecordingSourceValidationIssue> issues;

    // The number of connected displays is the list's length when a list is given, else the
    // count; with neither, that check is skipped. Without a list, stable identities are judged
    // from the saved selections alone.
    RecordingSourceValidation(const RecordingSettings& settings, std::optional<std::int64_t> connectedDisplayCount,
                              const std::optional<std::vector<DisplayDescriptor>>& connectedDisplays);

    [[nodiscard]] bool canStart() const { return issues.empty(); }
    // The first issue's message.
    [[nodiscard]] std::optional<std::string_view> primaryMessage() const;

    friend bool operator==(const RecordingSourceValidation&, const RecordingSourceValidation&) = default;
};

}  // namespace zentavo::core
