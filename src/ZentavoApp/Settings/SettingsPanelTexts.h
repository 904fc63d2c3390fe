#pragma once

#include "Foundation/Time/Date.h"
#include "ZentavoApp/Relay/DiscordAudioRelayState.h"
#include "ZentavoCore/Coordinator/RecordingSessionMode.h"
#include "ZentavoCore/Previews/SourcePreviewApplicationState.h"
#include "ZentavoCore/Previews/SourcePreviewWindowDescriptor.h"
#include "ZentavoCore/Recording/DiagnosticsSnapshot.h"
#include "ZentavoCore/Recording/PermissionReset.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Selection/TrackedApplication.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentavo::platform {
class BundleInfo;
}

namespace zentavo::app::settings {

// The settings panel's wording and derived values, as plain functions of the model's state, so
// that every rule can be read and tested as one table.

// A text with a leading symbol (the platform's symbol names) and whether it is a warning.
struct SymbolText {
    std::string text;
    std::string symbol;
    friend bool operator==(const SymbolText&, const SymbolText&) = default;
};

// ---- Source & Video: capture source and displays

// The saved fixed display is disconnected, or only a legacy display number is saved.
[[nodiscard]] bool fixedDisplayNeedsReselection(const core::RecordingSettings& settings);
[[nodiscard]] bool automaticMainDisplayIsSelected(const core::RecordingSettings& settings);
[[nodiscard]] bool isSelectedFixedDisplay(const core::RecordingSettings& settings, const core::DisplayDescriptor& display);
// "Not selected, currently Office Monitor".
[[nodiscard]] std::string automaticMainDisplayAccessibilityValue(const core::RecordingSettings& settings,
                                                                 const std::vector<core::DisplayDescriptor>& displays);
// "Selected, Connected, Main display, Pointer display".
[[nodiscard]] std::string fixedDisplayAccessibilityValue(const core::RecordingSettings& settings, const core::DisplayDescriptor& display,
                                                         const std::optional<core::DisplayDescriptor>& cursorDisplay,
                                                         const std::optional<core::DisplayDescriptor>& activeDisplay);
// The orange message under the fixed-display grid, if any.
[[nodiscard]] std::optional<std::string> fixedDisplayReselectionMessage(const core::RecordingSettings& settings);
// "212 ms": the stored delay with the fraction dropped.
[[nodiscard]] std::string stabilizationDelayText(double milliseconds);

// ---- Source & Video: applications

// The window count of an entry: the preview store's, else the entry's own (never negative).
[[nodiscard]] std::int64_t applicationWindowCount(const core::PersistedApplicationSelection& entry,
                                                  const std::map<std::string, core::SourcePreviewApplicationState>& states);
// The applications the grid shows: with windows, selected, or all when asked; narrowed by the
// trimmed search text (name or bundle identifier, letter case ignored).
[[nodiscard]] std::vector<core::PersistedApplicationSelection> filteredApplications(
    const std::vector<core::PersistedApplicationSelection>& selections,
    const std::map<std::string, core::SourcePreviewApplicationState>& states, bool showApplicationsWithoutWindows,
    std::string_view search);
// The protected-applications list: running or protected entries, narrowed by the search text.
[[nodiscard]] std::vector<core::PersistedApplicationSelection> filteredProtectedApplications(
    const std::vector<core::PersistedApplicationSelection>& selections, const std::set<std::string>& protectedApplicationIDs,
    std::string_view search);
// "No shareable applications found." for an empty search text as typed, else "No matching applications.".
[[nodiscard]] std::string emptyApplicationsText(std::string_view search);
[[nodiscard]] std::string emptyWindowsText(std::string_view search);
// The capture-scope picker's row text: the title, " (Unavailable)" after an unsupported scope.
[[nodiscard]] std::string captureScopeRowTitle(core::ApplicationCaptureScope scope);

// ---- Source & Video: window picker

// Whether the chosen window is missing: invalidated by the model, or absent from the catalog.
[[nodiscard]] bool selectedWindowIsUnavailable(const std::optional<core::SelectedWindowReference>& selectedWindow,
                                               bool selectedWindowInvalidated,
                                               const std::vector<core::SourcePreviewWindowDescriptor>& catalog);
// Whether the picker leaves out an on-screen window of the catalog because no application names
// it (such a window cannot be recorded on its own), so the picker says why it is missing.
[[nodiscard]] bool leavesOutUnnamedWindows(const std::vector<core::SourcePreviewWindowDescriptor>& catalog);
// "Editor · 3 windows", "Editor · 1 window".
[[nodiscard]] std::string windowGroupHeader(std::string_view applicationName, std::size_t count);

// ---- Source & Video: privacy preview, preflight and video

// The Privacy Preview sentence with its symbol ("lock.shield" or "eye.slash").
[[nodiscard]] SymbolText privacyPreview(const core::RecordingSettings& settings);
// The bitrate "Use custom bitrate" starts from: the automatic bitrate of the canvas that the
// fixed display, else the main display, else 1920 by 1080 gives.
[[nodiscard]] std::int64_t suggestedBitrate(const core::RecordingSettings& settings,
                                            const std::vector<core::DisplayDescriptor>& displays);
// "Bitrate: 8 Mbps": whole megabits, the fraction dropped.
[[nodiscard]] std::string bitrateLabel(std::int64_t bitsPerSecond);
inline constexpr std::int64_t minimumCustomBitrate = 1'000'000;
inline constexpr std::int64_t maximumCustomBitrate = 120'000'000;
inline constexpr std::int64_t customBitrateStep = 1'000'000;
// One step of the bitrate stepper, kept within its range.
[[nodiscard]] std::int64_t steppedBitrate(std::int64_t bitsPerSecond, int steps);
// The preflight summary's status line: the session lock, else the start-disabled reason
// (orange), else the ready line (green). `tint` is "secondary", "orange" or "green".
struct PreflightStatus {
    std::string text;
    std::string symbol;
    std::string tint;
    std::optional<std::string> accessibilityLabel;
    friend bool operator==(const PreflightStatus&, const PreflightStatus&) = default;
};
[[nodiscard]] PreflightStatus preflightStatus(bool isSessionActive, const std::optional<std::string>& startDisabledReason);
// The note under "Include Zentavo windows", if any.
[[nodiscard]] std::optional<std::string> recorderWindowsNote(core::SourceMode sourceMode, core::RecordingSessionMode selectedMode);
[[nodiscard]] bool recorderWindowsToggleDisabled(core::SourceMode sourceMode, core::RecordingSessionMode selectedMode);

// ---- Audio

// The session mode in force writes a file: the running session's mode, else the selected one.
[[nodiscard]] bool audioAppliesToCurrentMode(core::RecordingSessionMode currentSessionMode);
// The relay sections are shown while the selected or the last session's mode shares live.
[[nodiscard]] bool relaySectionsVisible(core::RecordingSessionMode selectedMode, std::optional<core::RecordingSessionMode> activeMode);
// The relay status row, if any, and whether it is orange.
struct RelayStatusRow {
    SymbolText label;
    bool orange = false;
    friend bool operator==(const RelayStatusRow&, const RelayStatusRow&) = default;
};
[[nodiscard]] std::optional<RelayStatusRow> relayStatusRow(bool isSessionActive, bool relayEnabled, bool relayApplicationsEmpty,
                                                           const DiscordAudioRelayState& state);
// The "Recording Audio" section's label and note.
struct RecordingAudioTexts {
    SymbolText label;
    std::string note;
    friend bool operator==(const RecordingAudioTexts&, const RecordingAudioTexts&) = default;
};
[[nodiscard]] RecordingAudioTexts recordingAudioTexts(bool appliesToCurrentMode, core::RecordingSessionMode selectedMode,
                                                      bool relayEnabled);
// The system-audio scope picker's row text: " — Unsupported" after an unsupported scope.
[[nodiscard]] std::string systemAudioScopeRowTitle(core::SystemAudioScope scope);
// "35%": the gain times 100 in single precision, truncated.
[[nodiscard]] std::string gainPercentText(float gain);
// How much of the level meter is filled: min(level × 4, 1).
[[nodiscard]] double meterFraction(float level);

// ---- Permissions

[[nodiscard]] std::string resetAlertTitle(std::optional<core::PermissionResetScope> scope);
[[nodiscard]] std::string resetAlertMessage(std::optional<core::PermissionResetScope> scope, const std::optional<std::string>& command);
// The reset section's status note, if any.
[[nodiscard]] std::optional<SymbolText> permissionResetStatus(bool isResettingPermission, bool isStartingSession, bool isSessionActive);

// ---- Output

// "Recording 2025-03-07 at 9.05.42 PM.mp4" in the local time zone.
[[nodiscard]] std::string filenamePreview(Date now, std::string_view timeZoneIdentifier = {});
// "MP4 • H.264 • AAC • 1920 × 1080 • 30 FPS".
[[nodiscard]] std::string formatSummary(const core::RecordingSettings& settings);

// ---- Updates

// "2.1 (57)"; "Unknown" for a missing or non-text entry.
[[nodiscard]] std::string versionDescription(const platform::BundleInfo& bundle);

// ---- Diagnostics

using DiagnosticRow = std::pair<std::string, std::string>;
// "1920 × 1080", each side truncated.
[[nodiscard]] std::string sizeDescription(core::Size size);
// "(0.0, 0.0, 640.0, 480.0)".
[[nodiscard]] std::string rectDescription(const core::Rect& rect);
[[nodiscard]] std::vector<DiagnosticRow> captureSelectionRows(const core::RecordingSettings& settings,
                                                              const std::optional<core::TrackedApplication>& frontmost,
                                                              const std::optional<core::TrackedApplication>& captured,
                                                              const std::string& activeContentDescription);
[[nodiscard]] std::vector<DiagnosticRow> liveSessionRows(const core::DiagnosticsSnapshot& snapshot);
// The two lines of one connected display.
[[nodiscard]] std::pair<std::string, std::string> displayDiagnosticLines(const core::DisplayDescriptor& display);

}  // namespace zentavo::app::settings
