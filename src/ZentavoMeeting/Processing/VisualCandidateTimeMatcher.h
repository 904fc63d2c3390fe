#pragma once

#include <cstdint>
#include <vector>

#include "ZentavoMeeting/Contracts/MediaTimeRange.h"
#include "ZentavoMeeting/Contracts/VisualCandidate.h"

namespace zentavo::meeting {

// Picks the candidates of a time range widened by a padding on both sides, in time order (ties
// by identifier text). The window [start - p, end + p] is clamped to 0 below and saturates at
// the largest 64-bit value above; a negative padding counts as none. A screenshot matches on
// either bound; a clip must overlap the window's interior or lie inside the closed window, so a
// clip that only touches the window from outside does not match.
namespace VisualCandidateTimeMatcher {

[[nodiscard]] std::vector<VisualCandidate> candidates(const std::vector<VisualCandidate>& candidates, const MediaTimeRange& range,
                                                      std::int64_t paddingMilliseconds);

}  // namespace VisualCandidateTimeMatcher

}  // namespace zentavo::meeting
