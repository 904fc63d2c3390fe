/*
 * Repeats an HTTP exchange while its outcome looks temporary, reporting progress and waiting
 * between attempts. An outcome takes one of two paths: an answer is judged by its status, an
 * exception by the transport code found in it. On the first path a server hint may lengthen the
 * backoff; on the second the policy's delay stands alone. Both paths wait through the sleeper and
 * check for cancellation before the next attempt.
 */
#include "ZentavoMeetingOpenAI/OpenAIMeetingRetryExecutor.h"

#include <algorithm>
#include <chrono>

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Text/TextOperations.h"
#include "Foundation/Time/ContinuousClock.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeetingOpenAI/HTTPFailureTranslator.h"

namespace zentavo::meeting::openai {

void TaskOpenAIMeetingRetrySleeper::sleep(std::int64_t milliseconds, std::stop_token stop) {
    // The policy can produce a delay of zero, and even then a stop must be noticed, so that every
    // wait is a point where the job can be cancelled.
    if (milliseconds < 1) {
        throwIfCancelled(stop);
        return;
    }
    // Waited in short steps against a boot-time deadline, so a suspended machine does not make
    // the wait longer than asked.
    const auto deadline = ContinuousClock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto remaining = deadline - ContinuousClock::now();
        if (remaining <= std::chrono::nanoseconds::zero()) {
            throwIfCancelled(stop);
            return;
        }
        // The remaining time is read afresh on each pass, so late wake-ups do not add up: 2500 ms
        // is waited in steps of about 1 s, 1 s and 0.5 s.
        sleepFor(std::min<std::chrono::nanoseconds>(remaining, std::chrono::seconds(1)), stop);
    }
}

namespace {

std::optional<OpenAIHTTPTransportError::Code> codeAtDepth(const std::exception_ptr& error, int depth) {
    // Depth 0 is the error itself, so it and three levels below it are searched, and a long chain
    // cannot recurse further. The pointer is null when a nested_exception was created while no
    // exception was being handled.
    if (depth > 3 || !error) return std::nullopt;
    try {
        // An exception_ptr does not reveal its type, so the error is thrown again and sorted by
        // the handlers.
        std::rethrow_exception(error);
    } catch (const OpenAIHTTPTransportError& transportError) {
        return transportError.code();
    } catch (const std::nested_exception& wrapper) {
        return codeAtDepth(wrapper.nested_ptr(), depth + 1);
    } catch (...) {
        return std::nullopt;
    }
}

bool isTransient(OpenAIHTTPTransportError::Code code) {
    using TransportCode = OpenAIHTTPTransportError::Code;
    switch (code) {
        case TransportCode::timedOut:
        case TransportCode::cannotFindHost:
        case TransportCode::cannotConnectToHost:
        case TransportCode::networkConnectionLost:
        case TransportCode::dnsLookupFailed:
        case TransportCode::notConnectedToInternet:
        case TransportCode::internationalRoamingOff:
        case TransportCode::callIsActive:
        case TransportCode::dataNotAllowed:
        case TransportCode::resourceUnavailable:
        case TransportCode::backgroundSessionWasDisconnected: return true;
        // The remaining codes, such as a cancelled request, an unsupported address or an untrusted
        // certificate, are treated as permanent.
        default: return false;
    }
}

MeetingProcessingProgress event(const MeetingProcessingExecutionContext& context, const OpenAIMeetingRetryRequest& progress,
                                UnitConfidence fraction, std::int64_t attempt, std::int64_t total, std::string message,
                                MeetingProcessingProgressActivity activity) {
    return MeetingProcessingProgress{context.job().id, progress.stage, fraction, attempt, total, std::move(message), activity};
}

std::string retryMessage(std::string_view kind, const OpenAIMeetingRetryRequest& progress, std::int64_t delay, std::int64_t attempt,
                         std::int64_t total) {
    // The message names the coming attempt, hence the plus one: after attempt 1 of 3 with a delay
    // of 1000, "Transcription" gives "Retrying transcription in 1 second (attempt 2 of 3)."
    return "Temporary " + std::string(kind) + " interruption. Retrying " + lowercased(progress.operationName) + " in " +
           retryDelayText(delay) + " (attempt " + std::to_string(attempt + 1) + " of " + std::to_string(total) + ").";
}

}  // namespace

std::optional<OpenAIHTTPTransportError::Code> transportErrorCode(const std::exception_ptr& error) { return codeAtDepth(error, 0); }

bool isTransientTransportFailure(const std::exception_ptr& error) {
    const auto code = transportErrorCode(error);
    return code && isTransient(*code);
}

bool isRetriableStatus(int statusCode) {
    // Request timeout, conflict, too many requests and the whole server error range may clear up
    // by themselves; other client errors such as 400 or 401 would meet the same answer again.
    return statusCode == 408 || statusCode == 409 || statusCode == 429 || (statusCode >= 500 && statusCode <= 599);
}

OpenAIHTTPResponse OpenAIMeetingRetryExecutor::data(const OpenAIHTTPRequest& request, OpenAIMeetingHTTPTransport& transport,
                                                    const OpenAIMeetingRetryPolicy& policy, OpenAIMeetingRetrySleeping& sleeper,
                                                    const MeetingProcessingExecutionContext& context,
                                                    const OpenAIMeetingRetryRequest& progress) {
    using Activity = MeetingProcessingProgressActivity;
    const std::int64_t total = policy.maxAttempts();
    // The loop needs no end condition: the policy allows at least one attempt, and the last one
    // leaves by returning its answer or rethrowing its error.
    for (std::int64_t attempt = 1;; ++attempt) {
        context.checkCancellation();
        const UnitConfidence fraction(progress.fractionCompleted);
        context.report(event(context, progress, fraction, attempt, total,
                             progress.operationName + " request attempt " + std::to_string(attempt) + " of " + std::to_string(total) + ".",
                             Activity::attemptStarted));
        std::exception_ptr failure;
        try {
            OpenAIHTTPResponse response = transport.data(request, context.stopToken());
            // On the last attempt even a retriable status such as 503 is returned, so the caller
            // must still check the status.
            if (!isRetriableStatus(response.statusCode) || attempt == total) return response;
            std::int64_t delay = policy.backoffDelayMilliseconds(attempt);
            if (response.statusCode == 429 || response.statusCode == 503) {
                if (const auto hint = OpenAIHTTPRetryAfter::milliseconds(response)) {
                    // The hint is capped first and can only lengthen the wait. With a backoff of
                    // 1000 and a cap of 60000, a hint of 5000 gives 5000, 200 leaves 1000, and
                    // 120000 gives 60000.
                    delay = std::max(delay, std::min(policy.maximumServerDelayMilliseconds(), *hint));
                }
            }
            // This report and the wait after it run inside the try block, so what they throw is
            // sorted by the same handlers as a transport error.
            context.report(event(context, progress, fraction, attempt, total, retryMessage("provider", progress, delay, attempt, total),
                                 Activity::retryScheduled));
            sleeper.sleep(delay, context.stopToken());
            context.checkCancellation();
            continue;
        } catch (const CancellationError&) {
            throw CancellationError();
        } catch (const MeetingProcessingFailure&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        // A stop can surface as an ordinary transport error. Checking before the error is judged
        // makes the job end as cancelled instead of failing or scheduling a retry.
        context.checkCancellation();
        if (!isTransientTransportFailure(failure) || attempt >= total) std::rethrow_exception(failure);
        const std::int64_t delay = policy.backoffDelayMilliseconds(attempt);
        context.report(event(context, progress, fraction, attempt, total, retryMessage("network", progress, delay, attempt, total),
                             Activity::retryScheduled));
        sleeper.sleep(delay, context.stopToken());
        context.checkCancellation();
    }
}

}  // namespace zentavo::meeting::openai
