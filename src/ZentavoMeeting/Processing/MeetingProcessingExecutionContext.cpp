#include "ZentavoMeeting/Processing/MeetingProcessingExecutionContext.h"

#include "Foundation/Concurrency/TaskContext.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"

namespace zentavo::meeting {

namespace {

// A context built without a token still needs one to read: a fresh token is never cancelled.
std::shared_ptr<MeetingProcessingCancellationToken> orFreshToken(std::shared_ptr<MeetingProcessingCancellationToken> token) {
    return token ? std::move(token) : std::make_shared<MeetingProcessingCancellationToken>();
}

}  // namespace

MeetingProcessingExecutionContext::MeetingProcessingExecutionContext(
    MeetingProcessingJob job, std::shared_ptr<MeetingProcessingCancellationToken> cancellationToken,
    MeetingProgressHandler progressHandler, std::stop_token taskStopToken)
    : job_(std::move(job)),
      token_(orFreshToken(std::move(cancellationToken))),
      progressHandler_(std::move(progressHandler)),
      taskStopToken_(std::move(taskStopToken)) {}

MeetingProcessingExecutionContext::MeetingProcessingExecutionContext(
    MeetingProcessingJob job, std::shared_ptr<MeetingProcessingCancellationToken> cancellationToken,
    MeetingProgressHandler progressHandler, std::shared_ptr<TaskContext> task)
    : job_(std::move(job)),
      token_(orFreshToken(std::move(cancellationToken))),
      progressHandler_(std::move(progressHandler)),
      task_(std::move(task)) {}

bool MeetingProcessingExecutionContext::taskIsCancelled() const {
    return taskStopToken_.stop_requested() || (task_ && task_->isCancelled());
}

void MeetingProcessingExecutionContext::checkCancellation() const {
    if (taskIsCancelled()) throw MeetingProcessingFailure::cancelled();
    token_->throwIfCancelled();
}

void MeetingProcessingExecutionContext::report(const MeetingProcessingProgress& progress) const {
    checkCancellation();
    if (!(progress.jobID == job_.id)) {
        throw MeetingProcessingFailure(MeetingProcessingFailureCode::invalidInput, "Progress belongs to a different processing job.",
                                       RetryDisposition::never(), std::nullopt, std::nullopt);
    }
    if (progressHandler_) progressHandler_(progress);
}

}  // namespace zentavo::meeting
