/*
 * Carries plain values only, so a copy stays as it was taken and two moments can be compared field
 * by field with ==.
 */
#pragma once

#include "ZentavoCore/Capture/CaptureTransitionResult.h"

#include <cstdint>
#include <optional>

namespace zentavo::core {

// A transition controller's generations and counters at one moment, for the diagnostics.
struct CaptureTransitionSnapshot {
    std::optional<std::uint64_t> latestSubmittedGeneration;
    std::optional<std::uint64_t> lastAppliedGeneration;
    std::optional<std::uint64_t> lastCompletedGeneration;
    // Kept apart from the waiting one because both can exist at once: if 4 is being applied while
    // 5 and then 6 arrive, this is 4, the pending generation is 6 and 5 was superseded.
    std::optional<std::uint64_t> inFlightGeneration;
    std::optional<std::uint64_t> pendingGeneration;
    std::int64_t appliedCount = 0;
    std::int64_t failedCount = 0;
    // supersededBeforeApplyCount + discardedBeforeApplyCount + staleCompletionCount
    std::int64_t staleRequestCount = 0;
    std::int64_t staleCompletionCount = 0;
    std::int64_t supersededBeforeApplyCount = 0;
    std::int64_t discardedBeforeApplyCount = 0;
    std::int64_t rejectedSubmissionCount = 0;
    std::optional<CaptureTransitionDuration> lastApplyDuration;
    CaptureTransitionDuration totalApplyDuration{};
    bool isClosed = false;

    friend bool operator==(const CaptureTransitionSnapshot&, const CaptureTransitionSnapshot&) = default;
};

}  // namespace zentavo::core
