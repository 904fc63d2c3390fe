/*
 * Describes how one meeting analysis request becomes an exchange with the OpenAI Responses API. A
 * configuration object checks its settings on construction, and the provider keeps that
 * configuration together with the credential source, transport, clock and retry parts it is given.
 * Callers enter through analyze, which reports trouble as MeetingProcessingFailure, while
 * configuration mistakes surface earlier as a separate error type. The request can also be built
 * on its own, without a key in it.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Error.h"
#include "ZentavoMeeting/Processing/MeetingAnalysisProvider.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingCredentials.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingHTTPTransport.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingRetryExecutor.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingRetryPolicy.h"

namespace zentavo::meeting::openai {

// Carries a kind next to its text, so a caller can branch on the broken rule without parsing
// message().
class OpenAIResponsesMeetingConfigurationError final : public Error {
public:
    enum class Kind { invalidEndpoint, emptyModelID, invalidMaximumOutputTokens };
    explicit OpenAIResponsesMeetingConfigurationError(Kind kind) : kind_(kind) {}
    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] std::string message() const override;

private:
    Kind kind_;
};

// There are no setters: changing one setting means constructing a new object, which runs the
// checks again.
class OpenAIResponsesMeetingConfiguration {
public:
    // The complete request address, path included, in the form the endpoint argument takes.
    static constexpr const char* directOpenAIEndpoint = "https://api.openai.com/v1/responses";

    // Throws OpenAIResponsesMeetingConfigurationError for the first rule that fails.
    OpenAIResponsesMeetingConfiguration(std::string endpoint, std::string_view modelID, std::optional<std::string> modelVersion,
                                        std::int64_t maximumOutputTokens, double timeout);

    [[nodiscard]] const std::string& endpoint() const { return endpoint_; }
    [[nodiscard]] const std::string& modelID() const { return modelID_; }
    [[nodiscard]] const std::optional<std::string>& modelVersion() const { return modelVersion_; }
    [[nodiscard]] std::int64_t maximumOutputTokens() const { return maximumOutputTokens_; }
    [[nodiscard]] double timeout() const { return timeout_; }

    friend bool operator==(const OpenAIResponsesMeetingConfiguration&, const OpenAIResponsesMeetingConfiguration&) = default;

private:
    std::string endpoint_;
    std::string modelID_;
    // No version and an empty version are different values, and the defaulted comparison treats
    // them as unequal.
    std::optional<std::string> modelVersion_;
    std::int64_t maximumOutputTokens_;
    double timeout_;
};

// Meeting analysis through the vendor's Responses service: a privacy-scoped view of the meeting
// goes out with a strict output schema, and the answer comes back as topics with evidence.
class OpenAIResponsesMeetingAnalysisProvider final : public MeetingAnalysisProvider {
public:
    using Clock = std::function<Date()>;

    // `retrySleeper` defaults to the waiting sleeper; tests replace it.
    OpenAIResponsesMeetingAnalysisProvider(OpenAIResponsesMeetingConfiguration configuration,
                                           std::shared_ptr<OpenAIMeetingCredentialProviding> credentials,
                                           std::shared_ptr<OpenAIMeetingHTTPTransport> transport, Clock now,
                                           OpenAIMeetingRetryPolicy retryPolicy,
                                           std::shared_ptr<OpenAIMeetingRetrySleeping> retrySleeper = nullptr);

    [[nodiscard]] ProviderDescriptor descriptor() const override { return descriptor_; }
    // The reference points into the provider and must not outlive it; descriptor() returns its own
    // copy instead.
    [[nodiscard]] const OpenAIResponsesMeetingConfiguration& configuration() const { return configuration_; }

    // Throws only MeetingProcessingFailure.
    MeetingAnalysisResponse analyze(const MeetingAnalysisRequest& request, const MeetingProcessingExecutionContext& context) override;

    // The request as sent, without its "Authorization" field. Throws MeetingProcessingFailure
    // for input that cannot be encoded.
    [[nodiscard]] OpenAIHTTPRequest makeURLRequest(const MeetingAnalysisRequest& request, const MeetingProcessingJob& job) const;

private:
    MeetingAnalysisResponse run(const MeetingAnalysisRequest& request, const MeetingProcessingExecutionContext& context);
    void validateInput(const MeetingAnalysisRequest& request) const;
    // The credential comes back by value and no member of the provider stores it, which fits
    // makeURLRequest leaving the "Authorization" field out.
    OpenAIMeetingBearerCredential resolveCredential(const MeetingProcessingExecutionContext& context) const;
    OpenAIHTTPResponse send(const OpenAIHTTPRequest& request, const MeetingProcessingExecutionContext& context) const;
    // Builds the failure but does not throw it: the caller has to throw the result, and
    // [[nodiscard]] draws a warning if it is dropped.
    [[nodiscard]] MeetingProcessingFailure failure(MeetingProcessingFailureCode code, std::string message, RetryDisposition retry,
                                                   std::string diagnosticCode) const;

    // Members are initialised in declaration order, so this one is set before configuration_. Its
    // initialiser must not read configuration_, which does not exist yet at that point.
    ProviderDescriptor descriptor_;
    OpenAIResponsesMeetingConfiguration configuration_;
    // Shared ownership keeps the credential source and the transport alive as long as the
    // provider, even after the caller lets go of them.
    std::shared_ptr<OpenAIMeetingCredentialProviding> credentials_;
    std::shared_ptr<OpenAIMeetingHTTPTransport> transport_;
    // Time comes through this function so that a fixed clock can be supplied; calling an empty
    // std::function throws std::bad_function_call.
    Clock now_;
    OpenAIMeetingRetryPolicy retryPolicy_;
    std::shared_ptr<OpenAIMeetingRetrySleeping> retrySleeper_;
};

// The output schema sent with every analysis request.
[[nodiscard]] std::string openAIMeetingAnalysisOutputSchemaJson();

}  // namespace zentavo::meeting::openai
