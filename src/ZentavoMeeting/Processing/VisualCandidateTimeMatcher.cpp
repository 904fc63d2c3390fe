/*
 * Filters candidates against a padded time window and returns copies of the matches, sorted after
 * filtering so the input list keeps its order.
 */
#include "ZentavoMeeting/Processing/VisualCandidateTimeMatcher.h"

#include <algorithm>
#include <limits>

namespace zentavo::meeting {

std::vector<VisualCandidate> VisualCandidateTimeMatcher::candidates(const std::vector<VisualCandidate>& candidates,
                                                                    const MediaTimeRange& range, std::int64_t paddingMilliseconds) {
    const std::int64_t padding = paddingMilliseconds > 0 ? paddingMilliseconds : 0;
    const std::int64_t lower = std::max<std::int64_t>(range.start().milliseconds() - padding, 0);
    std::int64_t upper = 0;
    // Signed overflow is undefined in C++, so the builtin detects it and the bound saturates
    // instead.
    if (__builtin_add_overflow(range.end().milliseconds(), padding, &upper)) upper = std::numeric_limits<std::int64_t>::max();

    std::vector<VisualCandidate> matched;
    if (upper < lower) return matched;
    for (const auto& candidate : candidates) {
        bool matches = false;
        if (candidate.kind() == VisualCandidateKind::clip) {
            if (const auto& clip = candidate.clipRange()) {
                const std::int64_t s = clip->start().milliseconds(), e = clip->end().milliseconds();
                // With a window of 1000 to 5000, a clip of 500 to 1000 fails both tests, while a
                // zero-length clip at 1000 fails the first and passes the second.
                matches = (e > lower && s < upper) || (s >= lower && e <= upper);
            }
        } else if (const auto& frame = candidate.frameTimestamp()) {
            matches = lower <= frame->milliseconds() && frame->milliseconds() <= upper;
        }
        if (matches) matched.push_back(candidate);
    }
    std::stable_sort(matched.begin(), matched.end(), [](const VisualCandidate& a, const VisualCandidate& b) {
        const MediaTimestamp ta = a.representativeTimestamp(), tb = b.representativeTimestamp();
        if (ta != tb) return ta < tb;
        // The identifier settles equal times, so the result does not depend on input order unless
        // both time and identifier are equal.
        return a.id().rawValue() < b.id().rawValue();
    });
    return matched;
}

}  // namespace zentavo::meeting
