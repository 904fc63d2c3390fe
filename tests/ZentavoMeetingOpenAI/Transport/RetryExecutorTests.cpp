/*
 * Checks the retry loop that sends OpenAI requests, along with its policy arithmetic and its
 * sleeper. An Exchange bundles a scripted transport, a recording sleeper and a recording context.
 * Each scenario queues replies or errors, calls send, then reads back the requests, waits and
 * progress events that piled up. Backoff waits are therefore compared as numbers instead of being
 * sat through. Only the last test uses the real sleeper, with delays short enough to run or a stop
 * already requested.
 */
#include <gtest/gtest.h>

#include "Foundation/Concurrency/Cancellation.h"
#include "ZentavoMeeting/Contracts/MeetingContractError.h"
#include "ZentavoMeetingOpenAI/OpenAITestSupport.h"

using namespace zentavo;
using namespace zentavo::testing;
using Activity = MeetingProcessingProgressActivity;

namespace {

const OpenAIMeetingRetryRequest transcription{"Transcription", MeetingProcessingStage::transcribing, 0.4};

// State accumulates across sends, so each scenario builds a fresh Exchange and its counts start
// from nothing. The records stay readable after send throws, which the error tests rely on.
struct Exchange {
    RecordingContext recording{makeJob(MeetingProcessingKind::transcription)};
    ScriptedTransport transport;
    RecordingSleeper sleeper;

    OpenAIHTTPResponse send(const OpenAIMeetingRetryPolicy& policy = OpenAIMeetingRetryPolicy::standard(),
                            const OpenAIMeetingRetryRequest& request = transcription) {
        return OpenAIMeetingRetryExecutor::data(OpenAIHTTPRequest{}, transport, policy, sleeper, recording.context, request);
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& event : *recording.events) result.push_back(*event.message);
        return result;
    }
};

// Keeps the static type E, so the throw produces the concrete class instead of a sliced base. The
// error is captured by value, so the step can run again on a later attempt.
template <class E>
std::function<OpenAIHTTPResponse()> thrower(E error) {
    return [error]() -> OpenAIHTTPResponse { throw error; };
}

// An error that carries another as its cause, `levels` deep.
std::function<OpenAIHTTPResponse()> wrappedTimeout(int levels) {
    return [levels]() -> OpenAIHTTPResponse {
        // A std::function captured by reference lets the lambda call itself. With levels = 2 the
        // timeout is thrown at the bottom and wrapped twice on the way out.
        const std::function<void(int)> wrap = [&](int remaining) {
            if (remaining == 0) throw OpenAIHTTPTransportError(OpenAIHTTPTransportError::Code::timedOut);
            try {
                wrap(remaining - 1);
            } catch (...) {
                // This must run inside the handler: it takes the exception being handled as the
                // cause of the new one.
                std::throw_with_nested(std::runtime_error("wrapper"));
            }
        };
        wrap(levels);
        // Not reached, since wrap throws at every depth; it only satisfies the declared return
        // type.
        return {};
    };
}

}  // namespace

TEST(RetryPolicy, ClampsAndBacksOff) {
    // Out-of-range arguments are clamped, not rejected: zero attempts becomes 1 and negative
    // values become 0.
    const OpenAIMeetingRetryPolicy low(0, -5, -1, -9);
    EXPECT_EQ(low, OpenAIMeetingRetryPolicy(1, 0, 0, 0));
    EXPECT_EQ(OpenAIMeetingRetryPolicy(50, 1, 1, 1).maxAttempts(), 10);
    // A maximum delay below the initial delay is raised to it, here from 2000 to 5000.
    EXPECT_EQ(OpenAIMeetingRetryPolicy(3, 5000, 2000, 0).maximumDelayMilliseconds(), 5000);

    const OpenAIMeetingRetryPolicy ten(10, 1000, 8000, 60000);
    std::vector<std::int64_t> waits;
    // Ten attempts leave nine waits. The delay doubles from 1000, reaches 8000 at n = 4, and the
    // 16000 due at n = 5 is held to the cap.
    for (int n = 1; n <= 9; ++n) waits.push_back(ten.backoffDelayMilliseconds(n));
    EXPECT_EQ(waits, (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 8000, 8000, 8000, 8000, 8000}));
    // Repeated doubling from INT64_MAX / 2 would overflow by the third wait, so the result has to
    // saturate at the maximum. The argument 40 also lies beyond the policy's ten attempts.
    const OpenAIMeetingRetryPolicy huge(10, INT64_MAX / 2, INT64_MAX, 0);
    EXPECT_EQ(huge.backoffDelayMilliseconds(40), INT64_MAX);

    // The singular is used for exactly one second. Trailing zeros are dropped but inner ones stay:
    // 250 gives 0.25, while 1005 gives 1.005.
    const std::vector<std::pair<std::int64_t, std::string>> texts = {
        {0, "0 seconds"}, {1000, "1 second"}, {2000, "2 seconds"}, {8000, "8 seconds"},
        {1500, "1.5 seconds"}, {250, "0.25 seconds"}, {1005, "1.005 seconds"},
    };
    for (const auto& [ms, text] : texts) EXPECT_EQ(retryDelayText(ms), text);
}

TEST(RetryExecutor, RetriesTemporaryStatusesWithBackoffAndReports) {
    Exchange run;
    run.transport.addStatus(503);
    run.transport.addStatus(503);
    run.transport.addStatus(200);
    EXPECT_EQ(run.send().statusCode, 200);
    EXPECT_EQ(run.sleeper.waits, (std::vector<std::int64_t>{1000, 2000}));
    // A retry notice names the attempt about to come, so "attempt 2 of 3" appears once before the
    // wait and once when that attempt starts. The request's name is lower-cased inside the
    // sentence.
    EXPECT_EQ(run.messages(), (std::vector<std::string>{
                                  "Transcription request attempt 1 of 3.",
                                  "Temporary provider interruption. Retrying transcription in 1 second (attempt 2 of 3).",
                                  "Transcription request attempt 2 of 3.",
                                  "Temporary provider interruption. Retrying transcription in 2 seconds (attempt 3 of 3).",
                                  "Transcription request attempt 3 of 3.",
                              }));
    const auto& first = run.recording.events->front();
    EXPECT_EQ(first.activity, Activity::attemptStarted);
    EXPECT_EQ(first.stage, MeetingProcessingStage::transcribing);
    // The fraction comes straight from the request and does not move with the attempts; the unit
    // counts carry the attempt number and the limit.
    EXPECT_EQ(first.fractionCompleted.value(), 0.4);
    EXPECT_EQ(first.completedUnitCount, 1);
    EXPECT_EQ(first.totalUnitCount, 3);
    EXPECT_EQ(run.recording.events->at(1).activity, Activity::retryScheduled);
}

TEST(RetryExecutor, ServerHintsLengthenButNeverShortenTheWait) {
    // Each wait is the larger of the 1000 ms backoff and the hint, with the hint capped at 60000.
    // So "0" still waits 1000 and "120" waits 60000. Of the statuses tried here, 429 and 503
    // honour the hint, while 500 and 408 keep to the backoff.
    const std::vector<std::tuple<int, std::string, std::int64_t>> cases = {
        {429, "5", 5000}, {429, "120", 60000}, {429, "0", 1000}, {503, "2.5", 2500}, {500, "5", 1000}, {408, "5", 1000},
    };
    for (const auto& [status, hint, wait] : cases) {
        Exchange run;
        run.transport.addStatus(status, {{"Retry-After", hint}});
        run.transport.addStatus(200);
        EXPECT_EQ(run.send().statusCode, 200);
        EXPECT_EQ(run.sleeper.waits, std::vector<std::int64_t>{wait}) << status << " " << hint;
    }
}

TEST(RetryExecutor, ReturnsFinalAnswersWithoutRetrying) {
    // A temporary status on the last permitted attempt is returned as a response, not turned into
    // an exception.
    Exchange disabled;
    disabled.transport.addStatus(503);
    EXPECT_EQ(disabled.send(OpenAIMeetingRetryPolicy::disabled()).statusCode, 503);
    EXPECT_EQ(disabled.recording.events->size(), 1u);

    Exchange notFound;
    notFound.transport.addStatus(404);
    EXPECT_EQ(notFound.send().statusCode, 404);
    EXPECT_EQ(notFound.transport.requests.size(), 1u);

    // One scripted status answers all three requests, because the transport repeats its last step
    // when the script runs out.
    Exchange exhausted;
    exhausted.transport.addStatus(500);
    EXPECT_EQ(exhausted.send().statusCode, 500);
    EXPECT_EQ(exhausted.transport.requests.size(), 3u);
    // No retry is announced after the final attempt, so the last event is that attempt's start.
    EXPECT_EQ(exhausted.recording.events->back().activity, Activity::attemptStarted);
}

TEST(RetryExecutor, TransportErrors) {
    using C = OpenAIHTTPTransportError::Code;
    // The search for a transport error goes through nested causes to a limited depth: a timeout
    // under three wrappers is retried, one under four is not.
    Exchange transient;
    transient.transport.add(wrappedTimeout(3));
    transient.transport.addStatus(200);
    EXPECT_EQ(transient.send().statusCode, 200);
    EXPECT_EQ(transient.messages().at(1), "Temporary network interruption. Retrying transcription in 1 second (attempt 2 of 3).");

    for (auto step : {wrappedTimeout(4), thrower(OpenAIHTTPTransportError(C::badServerResponse)),
                      thrower(OpenAIHTTPTransportError(C::cancelled)), thrower(std::runtime_error("other"))}) {
        Exchange permanent;
        permanent.transport.add(step);
        EXPECT_ANY_THROW(static_cast<void>(permanent.send()));
        EXPECT_EQ(permanent.transport.requests.size(), 1u);
    }

    // The same error meets both attempts, so there is one 10 ms wait and then the second error
    // leaves with its own type.
    Exchange lastAttempt;
    lastAttempt.transport.add(thrower(OpenAIHTTPTransportError(C::cannotConnectToHost)));
    EXPECT_THROW(static_cast<void>(lastAttempt.send(OpenAIMeetingRetryPolicy(2, 10, 10, 0))), OpenAIHTTPTransportError);
    EXPECT_EQ(lastAttempt.transport.requests.size(), 2u);
    EXPECT_EQ(lastAttempt.sleeper.waits, std::vector<std::int64_t>{10});
}

TEST(RetryExecutor, CancellationAndBadFractions) {
    Exchange duringWait;
    duringWait.transport.addStatus(503);
    // Cancels from inside the backoff wait, after the first reply. The executor must notice before
    // sending again, hence the single request checked below.
    duringWait.sleeper.onSleep = [&] { duringWait.recording.token->cancel(); };
    try {
        static_cast<void>(duringWait.send());
        FAIL();
    } catch (const MeetingProcessingFailure& failure) {
        EXPECT_EQ(failure, MeetingProcessingFailure::cancelled());
    }
    EXPECT_EQ(duringWait.transport.requests.size(), 1u);

    // Cancellation thrown by the transport passes through with its own type, unlike the token's
    // cancellation above, which becomes a MeetingProcessingFailure.
    Exchange taskCancelled;
    taskCancelled.transport.add(thrower(CancellationError()));
    EXPECT_THROW(static_cast<void>(taskCancelled.send()), CancellationError);

    // A fraction above 1 breaks the progress contract, and the error comes before the transport is
    // touched.
    Exchange badFraction;
    EXPECT_THROW(static_cast<void>(badFraction.send(OpenAIMeetingRetryPolicy::standard(), {"X", MeetingProcessingStage::uploading, 1.5})),
                 MeetingContractError);
    EXPECT_TRUE(badFraction.transport.requests.empty());
}

TEST(RetrySleeper, WaitsAndStops) {
    TaskOpenAIMeetingRetrySleeper sleeper;
    std::stop_source stopped;
    stopped.request_stop();
    // A stop that was already requested wins even when there is nothing to wait for. In the next
    // line it must also cut short a full minute.
    EXPECT_THROW(sleeper.sleep(0, stopped.get_token()), CancellationError);
    EXPECT_THROW(sleeper.sleep(60'000, stopped.get_token()), CancellationError);
    // A negative delay counts as no wait, and a default stop token can never be stopped.
    EXPECT_NO_THROW(sleeper.sleep(-5, {}));
    EXPECT_NO_THROW(sleeper.sleep(2, {}));
}
