#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ZentavoMeeting/Processing/MeetingProcessingExecutionContext.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingCredentials.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingHTTPTransport.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingRetryExecutor.h"

// Small steps both OpenAI providers share.
namespace zentavo::meeting::openai::detail {

// An https address (scheme in any letter case) with a host and no user name or password.
[[nodiscard]] bool isAcceptableEndpoint(std::string_view url);

// "zentavo-<operation>-<job>-<attempt>" with every scalar outside ASCII letters, digits, ".",
// "_" and "-" replaced by "-", cut to 512 characters.
[[nodiscard]] std::string clientRequestID(const MeetingProcessingJob& job);

// A stage report of the context's job, without unit counts or activity.
void reportStage(const MeetingProcessingExecutionContext& context, MeetingProcessingStage stage, double fraction, std::string message);

// Builds a provider's own failure from a code, the user's text, a retry disposition and a
// diagnostic code (the provider may prefix the code further).
using ProviderFailure = std::function<MeetingProcessingFailure(MeetingProcessingFailureCode, std::string, RetryDisposition, std::string)>;

// What a provider tells the user when it cannot get a credential or reach the service.
struct ProviderFailureTexts {
    std::string notConfigured;        // no usable credential was stored
    std::string credentialsUnavailable;  // the credential store itself failed
    std::string unreachable;          // the request never got an answer
    std::string codePrefix;           // put before "credential.<reason>" and "network"
};

// The bearer credential, with a stop as a cancellation; a missing, empty or unreadable
// credential is an authentication failure never retried ("credential.empty", ".missing",
// ".keychain"), any other error a provider outage retried at once ("credential.unavailable").
[[nodiscard]] OpenAIMeetingBearerCredential resolveCredential(OpenAIMeetingCredentialProviding& credentials,
                                                              const MeetingProcessingExecutionContext& context,
                                                              const ProviderFailureTexts& texts, const ProviderFailure& failure);

// Sends through the retry executor. A stop is a cancellation; a transport error that outlasts
// the retries is a network failure retried at once ("network"), unless the job was cancelled
// meanwhile.
[[nodiscard]] OpenAIHTTPResponse sendWithRetries(const OpenAIHTTPRequest& request, OpenAIMeetingHTTPTransport& transport,
                                                 const OpenAIMeetingRetryPolicy& policy, OpenAIMeetingRetrySleeping& sleeper,
                                                 const MeetingProcessingExecutionContext& context,
                                                 const OpenAIMeetingRetryRequest& progress, const ProviderFailureTexts& texts,
                                                 const ProviderFailure& failure);

inline constexpr std::string_view userAgent = "Zentavo-Meeting/1";

}  // namespace zentavo::meeting::openai::detail
