#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace zentavo::core {

// What the live window tells a meeting about a failure. Whatever the "Zentavo Live" window shows
// is seen by everyone in the meeting, so it names the failure but never a file-system path, a
// user name or a home folder; the main window keeps the full message with the paths.
//
// Built from the error's case, never by cleaning up a message: a text that is not known to be
// free of paths (another component's error, the system's own error text) is not shown at all.
[[nodiscard]] std::string liveAudienceText(const std::exception_ptr& error);

// Shown in place of a failure the live window may not name.
inline constexpr std::string_view liveAudienceFallbackText = "Live sharing ended unexpectedly.";

// A failure as the main window shows it and as the live window's audience may read it.
struct FailureText {
    std::string message;
    std::string liveAudience;
};

}  // namespace zentavo::core
