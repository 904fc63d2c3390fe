#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "ZentavoMeeting/Processing/MeetingProcessingCancellationToken.h"
#include "ZentavoMeeting/Processing/MeetingProcessingJob.h"

namespace zentavo {
class TaskContext;
}

namespace zentavo::meeting {

// Receives one progress event; called synchronously on the reporting provider's thread, with no
// lock held, so it must accept calls from any thread.
using MeetingProgressHandler = std::function<void(const MeetingProcessingProgress&)>;

// What every provider call receives: its job, the owner's cancellation token, and the progress
// handler of whoever started the call. Providers are blocking engines; the cancellation of the
// calling task reaches them as a std::stop_token, or as the task's TaskContext when the call is
// made from a coroutine task. Copies share the token and the handler.
class MeetingProcessingExecutionContext {
public:
    MeetingProcessingExecutionContext(MeetingProcessingJob job, std::shared_ptr<MeetingProcessingCancellationToken> cancellationToken,
                                      MeetingProgressHandler progressHandler, std::stop_token taskStopToken = {});
    MeetingProcessingExecutionContext(MeetingProcessingJob job, std::shared_ptr<MeetingProcessingCancellationToken> cancellationToken,
                                      MeetingProgressHandler progressHandler, std::shared_ptr<TaskContext> task);

    [[nodiscard]] const MeetingProcessingJob& job() const { return job_; }
    [[nodiscard]] const std::shared_ptr<MeetingProcessingCancellationToken>& cancellationToken() const { return token_; }

    // Throws MeetingProcessingFailure::cancelled() when the calling task or the token is cancelled;
    // the task is asked first.
    void checkCancellation() const;

    // Checks cancellation, then that the event belongs to this context's job (else an
    // invalidInput failure), then hands the event unchanged to the handler and returns when it does.
    void report(const MeetingProcessingProgress& progress) const;

    // Triggered as soon as the calling task or the token is cancelled: for blocking waits inside
    // a provider (Foundation's sleepFor, a network transfer). Cancellation still surfaces as
    // MeetingProcessingFailure::cancelled() through checkCancellation().
    [[nodiscard]] std::stop_token stopToken() const;

private:
    struct StopLink;

    [[nodiscard]] bool taskIsCancelled() const;
    void linkStopSources();

    MeetingProcessingJob job_;
    std::shared_ptr<MeetingProcessingCancellationToken> token_;
    MeetingProgressHandler progressHandler_;
    std::stop_token taskStopToken_;
    std::shared_ptr<TaskContext> task_;
    std::shared_ptr<StopLink> stopLink_;  // shared by copies
};

}  // namespace zentavo::meeting
