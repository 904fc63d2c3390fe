/*
 * Pins down the JSON forms and run-time behaviour of the records that describe a processing job:
 * its failures, progress, state, cancellation and provider requests. Exact JSON strings fix the
 * stored format, and round trips check that decoding restores an equal value. The execution
 * context tests follow a progress event through its checks, first cancellation, then the job ID,
 * and last the handler. Cancellation can come from the shared token, a stop token or a task
 * context, and each of these ends in the same cancelled failure.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <stop_token>

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/TaskContext.h"
#include "ZentavoMeeting/Contracts/MeetingContractError.h"
#include "ZentavoMeeting/Contracts/MeetingJson.h"
#include "ZentavoMeeting/MeetingFixtures.h"
#include "ZentavoMeeting/Processing/MeetingAnalysisProvider.h"
#include "ZentavoMeeting/Processing/MeetingProcessingExecutionContext.h"
#include "ZentavoMeeting/Processing/MeetingProcessingJobState.h"
#include "ZentavoMeeting/Processing/TranscriptionProvider.h"

namespace zentavo::meeting {
namespace {

namespace fx = fixtures;
using Kind = json::DecodingError::Kind;

// Apart from the ID the fields are fixed, so two calls with the same ID compare equal; the
// round-trip test relies on that.
MeetingProcessingJob job(const std::string& id = "job-1") {
    return {MeetingSchemaVersion::current(), ProcessingJobID(id), ProcessingOperationID("op-1"), MeetingProcessingKind::transcription, 1,
            Date{100.0}};
}

// The default ID matches job(), so a context built for that job accepts this event; passing
// "job-2" makes it foreign. The numbers agree with each other: 1 of 4 units is the fraction 0.25.
MeetingProcessingProgress progress(const std::string& jobID = "job-1") {
    return {ProcessingJobID(jobID), MeetingProcessingStage::uploading, UnitConfidence(0.25), 1, 4, std::string("Uploading"),
            MeetingProcessingProgressActivity::attemptStarted};
}

// Runs the callable and hands back the failure it throws, so that a test can compare the whole
// value. Exceptions of another type pass through and fail the test. If nothing is thrown, the test
// is marked as failed but goes on, and the returned "none" failure will not match an expected one
// either.
template <class F>
MeetingProcessingFailure failureOf(F&& f) {
    try {
        f();
    } catch (const MeetingProcessingFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "expected a MeetingProcessingFailure";
    return MeetingProcessingFailure(MeetingProcessingFailureCode::unknown, "none", RetryDisposition::never(), std::nullopt, std::nullopt);
}

// Built delays are floored at zero, while decoded ones are kept as stored.
TEST(RetryDisposition, NamedValuesAndJson) {
    // Pairs of the delay passed in and the delay expected back: -250 becomes 0, while 0 and 750
    // are unchanged.
    const std::pair<std::int64_t, std::int64_t> delays[] = {{-250, 0}, {0, 0}, {750, 750}};
    for (const auto& [given, stored] : delays) EXPECT_EQ(RetryDisposition::after(given).delayMilliseconds, stored);
    EXPECT_EQ(RetryDisposition::after(1).kind, RetryDispositionKind::afterDelay);

    EXPECT_EQ(encodeMeetingJson(RetryDisposition::never()), R"({"kind":"never"})");
    EXPECT_EQ(encodeMeetingJson(RetryDisposition::immediate()), R"({"kind":"immediate"})");
    EXPECT_EQ(encodeMeetingJson(RetryDisposition::after(750)), R"({"kind":"afterDelay","delayMilliseconds":750})");
    // Decoding neither clamps the -5 nor objects to a delay on a kind that does not use one. The
    // expected value is brace-initialised because after() would turn the delay into 0.
    const auto odd = decodeMeetingJson<RetryDisposition>(R"({"kind":"immediate","delayMilliseconds":-5})");
    EXPECT_EQ(odd, (RetryDisposition{RetryDispositionKind::immediate, -5}));
}

// Failures compare by value, so any code path that cancels can be checked against cancelled()
// without sharing an object.
TEST(MeetingProcessingFailure, CancelledValueJsonAndEquality) {
    const auto cancelled = MeetingProcessingFailure::cancelled();
    EXPECT_EQ(encodeMeetingJson(cancelled),
              R"({"code":"cancelled","message":"Meeting processing was cancelled.","retryDisposition":{"kind":"never"}})");
    EXPECT_EQ(cancelled, MeetingProcessingFailure(MeetingProcessingFailureCode::cancelled, "Meeting processing was cancelled.",
                                                  RetryDisposition::never(), std::nullopt, std::nullopt));
    // Differs from the cancelled value in the last argument alone, which shows that this string
    // takes part in equality.
    EXPECT_NE(cancelled, MeetingProcessingFailure(MeetingProcessingFailureCode::cancelled, "Meeting processing was cancelled.",
                                                  RetryDisposition::never(), std::nullopt, std::string("x.y")));
    // what() returns the message as it is; an empty message gets no default text.
    EXPECT_EQ(std::string(MeetingProcessingFailure(MeetingProcessingFailureCode::network, "", RetryDisposition::immediate(),
                                                   std::nullopt, std::nullopt).what()), "");

    // Sets both optional fields, so the round trip covers what the cancelled value leaves out. The
    // enumerator ends in an underscore because export is a C++ keyword; the stored name is plain
    // "export".
    const MeetingProcessingFailure full(MeetingProcessingFailureCode::export_, "Export failed.", RetryDisposition::after(5),
                                        ProviderDescriptor{"p", "m", std::nullopt}, std::string("openai.http.500"));
    const std::string text = encodeMeetingJson(full);
    EXPECT_NE(text.find(R"("code":"export")"), std::string::npos);
    EXPECT_EQ(decodeMeetingJson<MeetingProcessingFailure>(text), full);
    // An unrecognised code is a decoding error. It does not fall back to the unknown code.
    EXPECT_THROW((void)decodeMeetingJson<MeetingProcessingFailure>(R"({"code":"timeout","message":"","retryDisposition":{"kind":"never"}})"),
                 json::DecodingError);
}

TEST(MeetingProcessingRecords, JobAndProgressJson) {
    EXPECT_EQ(decodeMeetingJson<MeetingProcessingJob>(encodeMeetingJson(job())), job());
    // Editing one field of a valid document means that the error can come from the kind alone.
    json::Value badKind = json::parse(encodeMeetingJson(job()));
    badKind["kind"] = "rendering";
    EXPECT_THROW((void)decodeMeetingJson<MeetingProcessingJob>(json::serialize(badKind)), json::DecodingError);

    EXPECT_EQ(encodeMeetingJson(MeetingProcessingProgress{ProcessingJobID("j"), MeetingProcessingStage::queued, UnitConfidence(0),
                                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
              R"({"jobID":"j","stage":"queued","fractionCompleted":0})");
    EXPECT_EQ(decodeMeetingJson<MeetingProcessingProgress>(encodeMeetingJson(progress())), progress());
    // The counts are not checked against each other or against the fraction: 10 completed units
    // out of 3 decode as they stand. Code that divides or draws a bar from these counts has to
    // allow for that.
    const auto inconsistent =
        decodeMeetingJson<MeetingProcessingProgress>(R"({"jobID":"j","stage":"queued","fractionCompleted":0.5,"completedUnitCount":10,"totalUnitCount":3})");
    EXPECT_EQ(inconsistent.completedUnitCount, 10);
    // Two error types separate the cases: a fraction outside the allowed range, such as 1.5,
    // breaks the contract, while a missing fraction is a decoding error.
    EXPECT_THROW((void)decodeMeetingJson<MeetingProcessingProgress>(R"({"jobID":"j","stage":"queued","fractionCompleted":1.5})"),
                 MeetingContractError);
    EXPECT_THROW((void)decodeMeetingJson<MeetingProcessingProgress>(R"({"jobID":"j","stage":"queued"})"), json::DecodingError);
}

// A state is stored as an object whose single state key names the case and whose value holds the
// payload. Queued has no payload and still writes an empty object.
TEST(MeetingProcessingJobState, JsonForms) {
    const MeetingProcessingJobState states[] = {
        JobQueued{}, JobRunning{progress()}, JobSucceeded{Date{5.5}}, JobFailed{MeetingProcessingFailure::cancelled()},
        JobCancelled{Date{7.0}}};
    for (const auto& state : states) EXPECT_EQ(decodeMeetingJson<MeetingProcessingJobState>(encodeMeetingJson(state)), state);
    EXPECT_EQ(encodeMeetingJson(MeetingProcessingJobState{JobQueued{}}), R"({"queued":{}})");
    EXPECT_EQ(encodeMeetingJson(MeetingProcessingJobState{JobSucceeded{Date{5.5}}}), R"({"succeeded":{"completedAt":5.5}})");
    // The extra "note" key is ignored, so the rule of exactly one key counts state names and not
    // all the keys in the object.
    EXPECT_EQ(decodeMeetingJson<MeetingProcessingJobState>(R"({"queued":{},"note":1})"), MeetingProcessingJobState{JobQueued{}});

    // No state key and two state keys break the same rule, and both must give the same error kind
    // and text.
    for (const char* text : {"{}", R"({"queued":{},"cancelled":{"cancelledAt":0}})"}) {
        try {
            (void)decodeMeetingJson<MeetingProcessingJobState>(text);
            ADD_FAILURE() << text;
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::typeMismatch);
            EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
        }
    }
    // Running needs its progress payload, so an empty object is not enough. Null does not count as
    // the empty object that queued expects.
    EXPECT_THROW((void)decodeMeetingJson<MeetingProcessingJobState>(R"({"running":{}})"), json::DecodingError);
    EXPECT_THROW((void)decodeMeetingJson<MeetingProcessingJobState>(R"({"queued":null})"), json::DecodingError);
}

// Cancelling twice has the same effect as cancelling once, so several owners may call cancel()
// without coordinating.
TEST(MeetingProcessingCancellationToken, OneWayFlag) {
    MeetingProcessingCancellationToken token;
    EXPECT_FALSE(token.isCancelled());
    EXPECT_NO_THROW(token.throwIfCancelled());
    token.cancel();
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(failureOf([&] { token.throwIfCancelled(); }), MeetingProcessingFailure::cancelled());
}

// An accepted event reaches the handler exactly once and unchanged. A refused one throws before
// the handler runs, so the list must stay at one entry to the end of the test.
TEST(MeetingProcessingExecutionContext, ReportPassesOwnEventsOnce) {
    std::vector<MeetingProcessingProgress> received;
    // The handler keeps a reference to the list, so the list has to be declared first and outlive
    // the context.
    const MeetingProcessingExecutionContext context(job(), std::make_shared<MeetingProcessingCancellationToken>(),
                                                    [&](const MeetingProcessingProgress& p) { received.push_back(p); });
    context.report(progress());
    EXPECT_EQ(received, std::vector<MeetingProcessingProgress>{progress()});

    const auto foreign = failureOf([&] { context.report(progress("job-2")); });
    EXPECT_EQ(foreign, MeetingProcessingFailure(MeetingProcessingFailureCode::invalidInput, "Progress belongs to a different processing job.",
                                                RetryDisposition::never(), std::nullopt, std::nullopt));
    EXPECT_EQ(received.size(), 1u);

    context.cancellationToken()->cancel();  // cancellation takes precedence over the job check
    EXPECT_EQ(failureOf([&] { context.report(progress("job-2")); }), MeetingProcessingFailure::cancelled());
    EXPECT_EQ(failureOf([&] { context.checkCancellation(); }), MeetingProcessingFailure::cancelled());
    EXPECT_EQ(received.size(), 1u);
}

// Cancellation flows one way: stopping the task stops the context, but leaves the shared token
// untouched for others that hold it.
TEST(MeetingProcessingExecutionContext, TaskCancellationReachesTheContextNotTheToken) {
    std::stop_source task;
    auto token = std::make_shared<MeetingProcessingCancellationToken>();
    int calls = 0;
    const MeetingProcessingExecutionContext context(job(), token, [&](const MeetingProcessingProgress&) { ++calls; }, task.get_token());
    EXPECT_NO_THROW(context.checkCancellation());
    task.request_stop();
    // The token is checked after the stop request and before the context is asked, so the failures
    // that follow must come from the task.
    EXPECT_NO_THROW(token->throwIfCancelled());
    EXPECT_EQ(failureOf([&] { context.checkCancellation(); }), MeetingProcessingFailure::cancelled());
    EXPECT_EQ(failureOf([&] { context.report(progress()); }), MeetingProcessingFailure::cancelled());
    EXPECT_EQ(calls, 0);

    // The token is reused here and is still not cancelled, so the later failure can come from the
    // task context alone.
    auto coroutineTask = std::make_shared<TaskContext>();
    const MeetingProcessingExecutionContext fromTask(job(), token, nullptr, coroutineTask);
    EXPECT_NO_THROW(fromTask.report(progress()));  // no handler is no failure
    coroutineTask->cancel();
    EXPECT_EQ(failureOf([&] { fromTask.checkCancellation(); }), MeetingProcessingFailure::cancelled());
}

// The stop token lets blocking code notice the same cancellation sources that checkCancellation()
// sees, without polling the context.
TEST(MeetingProcessingExecutionContext, StopTokenFollowsTaskAndToken) {
    // Gives each later context its own token. Cancelling cannot be undone, so reusing the
    // cancelled one would make the task checks pass for the wrong reason.
    const auto fresh = [] { return std::make_shared<MeetingProcessingCancellationToken>(); };

    auto token = fresh();
    const MeetingProcessingExecutionContext byToken(job(), token, nullptr);
    // Copied before the cancellation, so the check below shows that a copy follows the same token
    // as the context it came from.
    const MeetingProcessingExecutionContext copy = byToken;
    EXPECT_FALSE(copy.stopToken().stop_requested());
    token->cancel();
    EXPECT_TRUE(copy.stopToken().stop_requested());
    // A blocking wait on the context's stop token ends at once.
    EXPECT_THROW(sleepFor(std::chrono::hours(1), copy.stopToken()), CancellationError);

    std::stop_source task;
    const MeetingProcessingExecutionContext byStopToken(job(), fresh(), nullptr, task.get_token());
    task.request_stop();
    EXPECT_TRUE(byStopToken.stopToken().stop_requested());

    auto coroutineTask = std::make_shared<TaskContext>();
    const MeetingProcessingExecutionContext byTask(job(), fresh(), nullptr, coroutineTask);
    // Checked before cancelling as well, so the later true result is known to come from
    // coroutineTask.
    EXPECT_FALSE(byTask.stopToken().stop_requested());
    coroutineTask->cancel();
    EXPECT_TRUE(byTask.stopToken().stop_requested());
}

// Covers which fields may be absent, which must be present even when empty, and which count in
// equality.
TEST(ProviderRecords, JsonForms) {
    // The two empty optionals disappear from the JSON, but the booleans are written even when
    // false.
    const MeetingAnalysisConfiguration bare{std::nullopt, std::nullopt, true, false};
    EXPECT_EQ(encodeMeetingJson(bare), R"({"includeActionItems":true,"includeOpenQuestions":false})");
    EXPECT_EQ(decodeMeetingJson<MeetingAnalysisConfiguration>(encodeMeetingJson(bare)), bare);
    // The -1 must survive the round trip, so decoding puts no lower limit on this number.
    const MeetingAnalysisConfiguration odd{std::string("de"), -1, false, true};
    EXPECT_EQ(decodeMeetingJson<MeetingAnalysisConfiguration>(encodeMeetingJson(odd)), odd);

    // vocabularyHints is missing here, and that is an error. The next document has it as an empty
    // array and decodes, so these lists are required but may be empty.
    EXPECT_THROW((void)decodeMeetingJson<TranscriptionConfiguration>(
                     R"({"languageHints":[],"requestSpeakerDiarization":true,"knownSpeakerNames":[]})"),
                 json::DecodingError);
    const auto empty = decodeMeetingJson<TranscriptionConfiguration>(
        R"({"languageHints":[],"requestSpeakerDiarization":true,"knownSpeakerNames":[],"vocabularyHints":[]})");
    EXPECT_TRUE(empty.requestSpeakerDiarization);
    // The same two languages in another order make a different configuration, so the hints act as
    // a ranked list, not a set.
    const TranscriptionConfiguration enDe{{"en", "de"}, true, {}, {}};
    const TranscriptionConfiguration deEn{{"de", "en"}, true, {}, {}};
    EXPECT_NE(enDe, deEn);
    // Equal values must hash equally. Nothing is asserted about the hashes of enDe and deEn,
    // because unequal values are allowed to collide.
    EXPECT_EQ(std::hash<TranscriptionConfiguration>{}(enDe), std::hash<TranscriptionConfiguration>{}(TranscriptionConfiguration(enDe)));

    // The topic and confidence are read through the nested proposal. The exact key list below
    // shows that they are not written a second time at the top level, where the copies could
    // disagree.
    const CandidateVisualRelevanceProposal link{VisualCandidateID("c"),
                                                VisualRelevanceProposal{TopicID("t"), UnitConfidence(0.5), "why", fx::provenance()}};
    EXPECT_EQ(link.topicID(), link.proposal.topicID);
    EXPECT_EQ(link.confidence(), link.proposal.confidence);
    std::vector<std::string> keys;
    const json::Value document = json::parse(encodeMeetingJson(link));
    for (auto it = document.begin(); it != document.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"candidateID", "proposal"}));

    const TranscriptionResponse response{MeetingSchemaVersion::current(), fx::transcript(), ProviderDescriptor{"p", "m", std::nullopt}};
    EXPECT_EQ(decodeMeetingJson<TranscriptionResponse>(encodeMeetingJson(response)), response);
    // The list of visuals has one entry and the one after it is empty, so the round trip covers
    // both a filled and an empty list.
    const MeetingAnalysisRequest request{MeetingSchemaVersion::current(), fx::recording(), fx::transcript(),
                                         {fx::screenshot("c1", 10)}, {}, bare};
    EXPECT_EQ(decodeMeetingJson<MeetingAnalysisRequest>(encodeMeetingJson(request)), request);
}

}  // namespace
}  // namespace zentavo::meeting
