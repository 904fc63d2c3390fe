#pragma once

#include <mutex>
#include <stop_token>

namespace zentavo::meeting {

// A one-way cancellation flag shared by a job's owner and every provider call made for the
// job; held through std::shared_ptr so all holders see one flag. Each operation holds the lock
// for a single read or write and never calls out while holding it.
class MeetingProcessingCancellationToken {
public:
    MeetingProcessingCancellationToken() = default;
    MeetingProcessingCancellationToken(const MeetingProcessingCancellationToken&) = delete;
    MeetingProcessingCancellationToken& operator=(const MeetingProcessingCancellationToken&) = delete;

    void cancel();
    [[nodiscard]] bool isCancelled() const;
    // Throws MeetingProcessingFailure::cancelled() once cancelled. Looks at the token only.
    void throwIfCancelled() const;
    // Triggered by cancel(), so a blocking wait can end at once instead of polling the flag.
    [[nodiscard]] std::stop_token stopToken() const { return stopSource_.get_token(); }

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
    std::stop_source stopSource_;
};

}  // namespace zentavo::meeting
