#pragma once

#include <string>
#include <string_view>

#include "ZentavoMeeting/Processing/MeetingProcessingExecutionContext.h"

// Small steps both OpenAI providers share.
namespace zentavo::meeting::openai::detail {

// An https address (scheme in any letter case) with a host and no user name or password.
[[nodiscard]] bool isAcceptableEndpoint(std::string_view url);

// "zentavo-<operation>-<job>-<attempt>" with every scalar outside ASCII letters, digits, ".",
// "_" and "-" replaced by "-", cut to 512 characters.
[[nodiscard]] std::string clientRequestID(const MeetingProcessingJob& job);

// A stage report of the context's job, without unit counts or activity.
void reportStage(const MeetingProcessingExecutionContext& context, MeetingProcessingStage stage, double fraction, std::string message);

inline constexpr std::string_view userAgent = "Zentavo-Meeting/1";

}  // namespace zentavo::meeting::openai::detail
