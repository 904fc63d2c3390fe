#include "ZentavoMeeting/Processing/MeetingProcessingCancellationToken.h"

#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"

namespace zentavo::meeting {

void MeetingProcessingCancellationToken::cancel() {
    {
        const std::lock_guard guard(lock_);
        cancelled_ = true;
    }
    // Outside the lock: stop callbacks run on this thread and must not meet it held.
    stopSource_.request_stop();
}

bool MeetingProcessingCancellationToken::isCancelled() const {
    const std::lock_guard guard(lock_);
    return cancelled_;
}

void MeetingProcessingCancellationToken::throwIfCancelled() const {
    if (isCancelled()) throw MeetingProcessingFailure::cancelled();
}

}  // namespace zentavo::meeting
