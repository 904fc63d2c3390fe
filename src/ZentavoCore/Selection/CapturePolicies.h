#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "Foundation/EnumTable.h"

// The user's privacy and audio policies. Each is stored by its case name, titled in English for
// pickers, and listed in picker order. A case the platform cannot honour stays storable and
// listed, with isSupported false and an availability message; starting a recording refuses it.
namespace zentavo::core {

// What the output shows while the content to capture lies on a display that is not allowed.
enum class ExcludedDisplayBehavior { keepLastAllowedDisplay, privacyScreen, pauseVideo };

// Which windows of a selected application are captured.
enum class ApplicationCaptureScope {
    allVisibleWindowsOnActiveDisplay,
    frontmostWindowOnly,
    allVisibleApplicationWindows
};

// What the output shows while an application that is not selected is frontmost.
enum class ExcludedApplicationBehavior { privacyScreen, keepLastSelectedApplication, pauseVideo };

// How several selected applications are followed.
enum class MultiApplicationBehavior { followFrontmostSelectedApplication };

// Which system audio is captured.
enum class SystemAudioScope { allSystemAudio, selectedApplicationsOnly };

// What happens to audio while excluded content (privacy screen, held or paused frame) is shown.
enum class ExcludedContentAudioBehavior { continueAudio, muteSystemAudio, muteAllAudio };

// Stored values and titles, one row per case in picker order.
constexpr auto enumTable(ExcludedDisplayBehavior) {
    using enum ExcludedDisplayBehavior;
    return makeEnumTable<ExcludedDisplayBehavior>("ExcludedDisplayBehavior", {
        {keepLastAllowedDisplay, "keepLastAllowedDisplay", "Keep Last Allowed Display"},
        {privacyScreen, "privacyScreen", "Privacy Screen"},
        {pauseVideo, "pauseVideo", "Pause Video"},
    });
}

constexpr auto enumTable(ApplicationCaptureScope) {
    using enum ApplicationCaptureScope;
    return makeEnumTable<ApplicationCaptureScope>("ApplicationCaptureScope", {
        {allVisibleWindowsOnActiveDisplay, "allVisibleWindowsOnActiveDisplay", "Visible Windows on Active Display"},
        {frontmostWindowOnly, "frontmostWindowOnly", "Frontmost Window Only"},
        {allVisibleApplicationWindows, "allVisibleApplicationWindows", "All Visible Application Windows"},
    });
}

constexpr auto enumTable(ExcludedApplicationBehavior) {
    using enum ExcludedApplicationBehavior;
    return makeEnumTable<ExcludedApplicationBehavior>("ExcludedApplicationBehavior", {
        {privacyScreen, "privacyScreen", "Privacy Screen"},
        {keepLastSelectedApplication, "keepLastSelectedApplication", "Keep Last Selected Application"},
        {pauseVideo, "pauseVideo", "Pause Video"},
    });
}

constexpr auto enumTable(MultiApplicationBehavior) {
    using enum MultiApplicationBehavior;
    return makeEnumTable<MultiApplicationBehavior>("MultiApplicationBehavior", {
        {followFrontmostSelectedApplication, "followFrontmostSelectedApplication", "Follow Frontmost Selected Application"},
    });
}

constexpr auto enumTable(SystemAudioScope) {
    using enum SystemAudioScope;
    return makeEnumTable<SystemAudioScope>("SystemAudioScope", {
        {allSystemAudio, "allSystemAudio", "All System Audio"},
        {selectedApplicationsOnly, "selectedApplicationsOnly", "Selected Applications Only"},
    });
}

constexpr auto enumTable(ExcludedContentAudioBehavior) {
    using enum ExcludedContentAudioBehavior;
    return makeEnumTable<ExcludedContentAudioBehavior>("ExcludedContentAudioBehavior", {
        {continueAudio, "continueAudio", "Continue Audio"},
        {muteSystemAudio, "muteSystemAudio", "Mute System Audio"},
        {muteAllAudio, "muteAllAudio", "Mute All Audio"},
    });
}

[[nodiscard]] std::string_view storedValue(ExcludedDisplayBehavior behavior);
[[nodiscard]] std::string_view title(ExcludedDisplayBehavior behavior);
[[nodiscard]] std::optional<ExcludedDisplayBehavior> excludedDisplayBehavior(
    std::string_view storedValue);
[[nodiscard]] std::span<const ExcludedDisplayBehavior> allExcludedDisplayBehaviors();

[[nodiscard]] std::string_view storedValue(ApplicationCaptureScope scope);
[[nodiscard]] std::string_view title(ApplicationCaptureScope scope);
[[nodiscard]] std::optional<ApplicationCaptureScope> applicationCaptureScope(
    std::string_view storedValue);
[[nodiscard]] std::span<const ApplicationCaptureScope> allApplicationCaptureScopes();
[[nodiscard]] bool isSupported(ApplicationCaptureScope scope);
[[nodiscard]] std::optional<std::string_view> availabilityMessage(ApplicationCaptureScope scope);

[[nodiscard]] std::string_view storedValue(ExcludedApplicationBehavior behavior);
[[nodiscard]] std::string_view title(ExcludedApplicationBehavior behavior);
[[nodiscard]] std::optional<ExcludedApplicationBehavior> excludedApplicationBehavior(
    std::string_view storedValue);
[[nodiscard]] std::span<const ExcludedApplicationBehavior> allExcludedApplicationBehaviors();

[[nodiscard]] std::string_view storedValue(MultiApplicationBehavior behavior);
[[nodiscard]] std::string_view title(MultiApplicationBehavior behavior);
[[nodiscard]] std::optional<MultiApplicationBehavior> multiApplicationBehavior(
    std::string_view storedValue);
[[nodiscard]] std::span<const MultiApplicationBehavior> allMultiApplicationBehaviors();

[[nodiscard]] std::string_view storedValue(SystemAudioScope scope);
[[nodiscard]] std::string_view title(SystemAudioScope scope);
[[nodiscard]] std::optional<SystemAudioScope> systemAudioScope(std::string_view storedValue);
[[nodiscard]] std::span<const SystemAudioScope> allSystemAudioScopes();
[[nodiscard]] bool isSupported(SystemAudioScope scope);
[[nodiscard]] std::optional<std::string_view> availabilityMessage(SystemAudioScope scope);

[[nodiscard]] std::string_view storedValue(ExcludedContentAudioBehavior behavior);
[[nodiscard]] std::string_view title(ExcludedContentAudioBehavior behavior);
[[nodiscard]] std::optional<ExcludedContentAudioBehavior> excludedContentAudioBehavior(
    std::string_view storedValue);
[[nodiscard]] std::span<const ExcludedContentAudioBehavior> allExcludedContentAudioBehaviors();

}  // namespace zentavo::core
