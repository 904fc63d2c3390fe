/*
 * Merges per-part progress and completions into reports for the whole transcription. Each update
 * changes the part's state and builds its report under lock_, then calls the handler with only
 * deliveryLock_ held. Both updating methods take deliveryLock_ first and lock_ second, and that
 * order must be kept to avoid deadlock.
 */
#include "ZentavoMeeting/Workspace/MeetingTranscriptionProgressRelay.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>

namespace zentavo::meeting {

// A negative count becomes 0, which leaves both vectors empty, so every index is ignored. The
// vectors are sized from partCount_, which must stay declared before them.
MeetingTranscriptionProgressRelay::MeetingTranscriptionProgressRelay(std::int64_t partCount, ProcessingJobID orchestrationJobID,
                                                                     ProgressHandler progressHandler)
    : partCount_(std::max<std::int64_t>(partCount, 0)),
      orchestrationJobID_(std::move(orchestrationJobID)),
      progressHandler_(std::move(progressHandler)),
      partFractions_(static_cast<std::size_t>(partCount_), 0.0),
      completionSources_(static_cast<std::size_t>(partCount_)) {}

std::optional<MeetingProcessingProgress> MeetingTranscriptionProgressRelay::progressIfAdvanced(bool completion) {
    if (partCount_ == 0) return std::nullopt;
    const double sum = std::accumulate(partFractions_.begin(), partFractions_.end(), 0.0);
    const double overall = std::clamp(sum / static_cast<double>(partCount_), 0.0, 1.0);
    // With four parts at 0.5, 0, 0 and 0 the overall is 0.125, and repeating 0.5 reports nothing.
    // A completion passes even without growth, since its part may already have reported 1.0.
    if (!completion && overall <= lastOverallFraction_) return std::nullopt;
    lastOverallFraction_ = std::max(lastOverallFraction_, overall);
    MeetingProcessingProgress progress{orchestrationJobID_,
                                       MeetingProcessingStage::transcribing,
                                       UnitConfidence(lastOverallFraction_),
                                       nextCompletionIndex_,
                                       partCount_,
                                       std::nullopt,
                                       MeetingProcessingProgressActivity::stageUpdate};
    if (completion) {
        progress.message = "Transcribed " + std::to_string(nextCompletionIndex_) + " of " + std::to_string(partCount_) + " parts.";
    }
    return progress;
}

void MeetingTranscriptionProgressRelay::deliver(const std::optional<MeetingProcessingProgress>& progress) {
    if (progress && progressHandler_) progressHandler_(*progress);
}

void MeetingTranscriptionProgressRelay::partProgressed(std::size_t index, double fraction) {
    // Infinities are dropped here too, rather than clamped to 0 or 1.
    if (!std::isfinite(fraction)) return;
    const std::lock_guard delivery(deliveryLock_);
    std::optional<MeetingProcessingProgress> progress;
    {
        const std::lock_guard guard(lock_);
        // Progress that arrives after the part has completed is dropped.
        if (index >= partFractions_.size() || completionSources_[index]) return;
        partFractions_[index] = std::max(partFractions_[index], std::clamp(fraction, 0.0, 1.0));
        progress = progressIfAdvanced(false);
    }
    deliver(progress);
}

void MeetingTranscriptionProgressRelay::partCompleted(std::size_t index, MeetingTranscriptionPartCompletionSource source) {
    const std::lock_guard delivery(deliveryLock_);
    std::optional<MeetingProcessingProgress> progress;
    {
        const std::lock_guard guard(lock_);
        if (index >= partFractions_.size() || completionSources_[index]) return;
        // A part may complete without having reported any progress: the first of two then lifts
        // the overall from 0 to 0.5.
        partFractions_[index] = 1.0;
        completionSources_[index] = source;
        // Counts completions in order of arrival, not by part index, so if the last of four parts
        // finishes first the message says 1 of 4.
        nextCompletionIndex_ += 1;
        progress = progressIfAdvanced(true);
    }
    deliver(progress);
}

std::vector<std::optional<MeetingTranscriptionPartCompletionSource>> MeetingTranscriptionProgressRelay::completionSources() const {
    // Takes only lock_, so another thread can read the sources while a handler is running.
    const std::lock_guard guard(lock_);
    return completionSources_;
}

}  // namespace zentavo::meeting
