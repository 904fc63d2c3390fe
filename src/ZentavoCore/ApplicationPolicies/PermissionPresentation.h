#pragma once

#include "ZentavoCore/Recording/PermissionStatus.h"

#include <optional>
#include <string>

namespace zentavo::core {

enum class PermissionKind { screenRecording, microphone };

[[nodiscard]] std::string title(PermissionKind kind);

enum class PermissionPresentationAction { requestPermission, openSystemSettings, recheck, restartApplication, none };

// The button a permission row carries; absent for `none`.
[[nodiscard]] std::optional<std::string> title(PermissionPresentationAction action);

// How a permission row reads: its status, the guidance under it and its button.
struct PermissionPresentation {
    std::string statusText;
    std::string guidance;
    PermissionPresentationAction action = PermissionPresentationAction::none;

    PermissionPresentation(PermissionKind kind, PermissionStatus status, bool requestAttempted, bool restartPending);

    friend bool operator==(const PermissionPresentation&, const PermissionPresentation&) = default;
};

}  // namespace zentavo::core
