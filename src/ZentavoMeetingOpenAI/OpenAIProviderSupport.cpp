/*
 * Carries out the steps around a provider's HTTP call, from checking the address and naming the
 * request to obtaining the credential and sending. The last two steps turn errors into the job's
 * failure type: a cancellation becomes the cancelled failure, an existing failure passes
 * unchanged, and other errors go through the provider's own builder with its texts and code
 * prefix.
 */
#include "ZentavoMeetingOpenAI/OpenAIProviderSupport.h"

#include "Foundation/Error.h"
#include "Foundation/Text/TextOperations.h"
#include "Platform/Net/UrlComponents.h"
#include "ZentavoMeetingOpenAI/HTTPFailureTranslator.h"

namespace zentavo::meeting::openai::detail {

bool isAcceptableEndpoint(std::string_view url) {
    const auto components = platform::UrlComponents::parse(url);
    // An address that does not parse or has no scheme is refused here, before the optional scheme
    // is read.
    if (!components || !components->scheme || lowercased(*components->scheme) != "https") return false;
    if (!components->host || components->host->empty()) return false;
    return !components->user && !components->password;
}

std::string clientRequestID(const MeetingProcessingJob& job) {
    // The number at the end is the job's own attempt, not the retry executor's count: operation
    // "op", job "j1" and attempt 2 give "zentavo-op-j1-2".
    return safeIdentifierReplacing(
        "zentavo-" + job.operationID.rawValue() + "-" + job.id.rawValue() + "-" + std::to_string(job.attempt), 512);
}

void reportStage(const MeetingProcessingExecutionContext& context, MeetingProcessingStage stage, double fraction, std::string message) {
    context.report(MeetingProcessingProgress{context.job().id, stage, UnitConfidence(fraction), std::nullopt, std::nullopt,
                                             std::move(message), std::nullopt});
}

OpenAIMeetingBearerCredential resolveCredential(OpenAIMeetingCredentialProviding& credentials,
                                                const MeetingProcessingExecutionContext& context, const ProviderFailureTexts& texts,
                                                const ProviderFailure& failure) {
    using C = MeetingProcessingFailureCode;
    try {
        return credentials.credential(context.stopToken());
    } catch (const CancellationError&) {
        throw MeetingProcessingFailure::cancelled();
    } catch (const MeetingProcessingFailure&) {
        throw;
    } catch (const OpenAIMeetingCredentialError& error) {
        using K = OpenAIMeetingCredentialError::Kind;
        // "keychain" is a diagnostic code readers of earlier reports already know; it stays.
        const std::string which = error.kind() == K::emptyCredential ? "empty" : error.kind() == K::credentialUnavailable ? "missing" : "keychain";
        // The prefix is joined without a separator, so it must bring its own: "x." with an empty
        // credential gives "x.credential.empty".
        throw failure(C::authentication, texts.notConfigured, RetryDisposition::never(), texts.codePrefix + "credential." + which);
    } catch (...) {
        // Errors of other types arrive here, including those of a token broker, which the
        // server-issued provider lets through. They count as an outage and not as a missing setup,
        // so another try is allowed.
        throw failure(C::providerUnavailable, texts.credentialsUnavailable, RetryDisposition::immediate(),
                      texts.codePrefix + "credential.unavailable");
    }
}

OpenAIHTTPResponse sendWithRetries(const OpenAIHTTPRequest& request, OpenAIMeetingHTTPTransport& transport,
                                   const OpenAIMeetingRetryPolicy& policy, OpenAIMeetingRetrySleeping& sleeper,
                                   const MeetingProcessingExecutionContext& context, const OpenAIMeetingRetryRequest& progress,
                                   const ProviderFailureTexts& texts, const ProviderFailure& failure) {
    // Without the first two handlers, the last one would turn a cancellation, or a failure already
    // raised by a report, into a network failure that invites a retry.
    try {
        return OpenAIMeetingRetryExecutor::data(request, transport, policy, sleeper, context, progress);
    } catch (const CancellationError&) {
        throw MeetingProcessingFailure::cancelled();
    } catch (const MeetingProcessingFailure&) {
        throw;
    } catch (...) {
        context.checkCancellation();
        throw failure(MeetingProcessingFailureCode::network, texts.unreachable, RetryDisposition::immediate(),
                      texts.codePrefix + "network");
    }
}

}  // namespace zentavo::meeting::openai::detail
