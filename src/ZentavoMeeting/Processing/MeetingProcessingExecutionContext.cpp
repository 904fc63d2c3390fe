/*
 * Merges cancellation of the calling task and of the job's token into one stop token, and lets
 * progress through only while neither is cancelled. Both constructors store their arguments and
 * then register callbacks that request a stop on a source shared by all copies of the context.
 * Blocking waits watch that merged token, while checkCancellation() reads the original sources and
 * turns cancellation into an exception.
 */
#include "ZentavoMeeting/Processing/MeetingProcessingExecutionContext.h"

#include <optional>

#include "Foundation/Concurrency/TaskContext.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"

namespace zentavo::meeting {

namespace {

// Must not throw: an exception leaving a std::stop_callback ends the program. Repeated calls are
// harmless, since only the first request on a stop state has an effect.
struct RequestStop {
    std::stop_source source;  // copies share one stop state
    void operator()() noexcept { source.request_stop(); }
};

// A context built without a token still needs one to read: a fresh token is never cancelled.
std::shared_ptr<MeetingProcessingCancellationToken> orFreshToken(std::shared_ptr<MeetingProcessingCancellationToken> token) {
    return token ? std::move(token) : std::make_shared<MeetingProcessingCancellationToken>();
}

}  // namespace

// Forwards the task's and the token's cancellation into one stop source; the callbacks are
// removed when the last copy of the context goes.
struct MeetingProcessingExecutionContext::StopLink {
    std::stop_source source;
    // Optional because a std::stop_callback can be neither moved nor assigned and needs its token
    // when constructed; emplace() builds it in place later.
    std::optional<std::stop_callback<RequestStop>> fromTaskToken;
    std::optional<std::stop_callback<RequestStop>> fromCancellationToken;
    TaskContext::Registration fromTask;
};

MeetingProcessingExecutionContext::MeetingProcessingExecutionContext(
    MeetingProcessingJob job, std::shared_ptr<MeetingProcessingCancellationToken> cancellationToken,
    MeetingProgressHandler progressHandler, std::stop_token taskStopToken)
    : job_(std::move(job)),
      token_(orFreshToken(std::move(cancellationToken))),
      progressHandler_(std::move(progressHandler)),
      taskStopToken_(std::move(taskStopToken)) {
    linkStopSources();
}

// Leaves taskStopToken_ without a stop state, so it never reports a stop and task cancellation
// comes from task_ alone. A null task is accepted and leaves only the cancellation token.
MeetingProcessingExecutionContext::MeetingProcessingExecutionContext(
    MeetingProcessingJob job, std::shared_ptr<MeetingProcessingCancellationToken> cancellationToken,
    MeetingProgressHandler progressHandler, std::shared_ptr<TaskContext> task)
    : job_(std::move(job)),
      token_(orFreshToken(std::move(cancellationToken))),
      progressHandler_(std::move(progressHandler)),
      task_(std::move(task)) {
    linkStopSources();
}

// Needs token_, taskStopToken_ and task_ already set, so it runs in the constructor bodies.
void MeetingProcessingExecutionContext::linkStopSources() {
    stopLink_ = std::make_shared<StopLink>();
    const RequestStop requestStop{stopLink_->source};
    // If a stop was already requested, the callback runs right here during construction, so a
    // context built after cancellation starts out stopped.
    stopLink_->fromTaskToken.emplace(taskStopToken_, requestStop);
    stopLink_->fromCancellationToken.emplace(token_->stopToken(), requestStop);
    if (task_) stopLink_->fromTask = task_->onCancel(requestStop);
}

std::stop_token MeetingProcessingExecutionContext::stopToken() const { return stopLink_->source.get_token(); }

bool MeetingProcessingExecutionContext::taskIsCancelled() const {
    return taskStopToken_.stop_requested() || (task_ && task_->isCancelled());
}

// MeetingProcessingCancellationToken::cancel() sets its flag before requesting the stop, so a wait
// woken by that token finds the cancellation here.
void MeetingProcessingExecutionContext::checkCancellation() const {
    if (taskIsCancelled()) throw MeetingProcessingFailure::cancelled();
    token_->throwIfCancelled();
}

void MeetingProcessingExecutionContext::report(const MeetingProcessingProgress& progress) const {
    // Comes first, so an event for the wrong job reported after cancellation yields the cancelled
    // failure, not invalidInput.
    checkCancellation();
    if (!(progress.jobID == job_.id)) {
        throw MeetingProcessingFailure(MeetingProcessingFailureCode::invalidInput, "Progress belongs to a different processing job.",
                                       RetryDisposition::never(), std::nullopt, std::nullopt);
    }
    // Calling an empty std::function would throw, so without a handler a checked event is dropped.
    // An exception from the handler reaches the provider.
    if (progressHandler_) progressHandler_(progress);
}

}  // namespace zentavo::meeting
