#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "ZentavoMeeting/Processing/MeetingProcessingJob.h"
#include "ZentavoMeeting/Workspace/MeetingTranscriptionPartCompletionSource.h"

namespace zentavo::meeting {

// Folds the progress of audio parts transcribed side by side into one progress of the whole
// transcription, reported under one job identifier. The overall fraction is the mean of the
// parts' fractions and never goes back; a report is made when it grows and at every part's
// completion, which also counts the parts done. Safe to call from any thread; reports reach
// the handler one at a time, in the order they were made, and the handler must not call back
// into the relay.
class MeetingTranscriptionProgressRelay {
public:
    using ProgressHandler = std::function<void(const MeetingProcessingProgress&)>;

    MeetingTranscriptionProgressRelay(std::int64_t partCount, ProcessingJobID orchestrationJobID, ProgressHandler progressHandler);

    // A part's own fraction, 0 to 1 (clamped; a part never goes back; not a number is ignored).
    // An index outside the parts is ignored.
    void partProgressed(std::size_t index, double fraction);
    // A part is done; a second completion of the same part is ignored.
    void partCompleted(std::size_t index, MeetingTranscriptionPartCompletionSource source);

    // For each part, where its transcription came from, or nothing while it runs.
    [[nodiscard]] std::vector<std::optional<MeetingTranscriptionPartCompletionSource>> completionSources() const;

private:
    // Called with lock_ held; returns the report to deliver, if any.
    std::optional<MeetingProcessingProgress> progressIfAdvanced(bool completion);
    void deliver(const std::optional<MeetingProcessingProgress>& progress);

    mutable std::mutex lock_;
    const std::int64_t partCount_;
    const ProcessingJobID orchestrationJobID_;
    const ProgressHandler progressHandler_;
    std::vector<double> partFractions_;
    std::vector<std::optional<MeetingTranscriptionPartCompletionSource>> completionSources_;
    std::int64_t nextCompletionIndex_ = 0;
    double lastOverallFraction_ = 0;
    // Keeps reports in order without holding lock_ while the handler runs.
    std::mutex deliveryLock_;
};

}  // namespace zentavo::meeting
