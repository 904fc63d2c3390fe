#include "ZentavoCore/Media/TimelineNormalizer.h"

#include <algorithm>

namespace zentavo::core {

void TimelineNormalizer::pause(RationalTime time) {
    if (pauseStartedAt || !time.isNumeric()) {
        return;
    }
    pauseStartedAt = time;
}

std::optional<RationalTime> TimelineNormalizer::resume(RationalTime time) {
    if (!pauseStartedAt || !time.isNumeric() || time < *pauseStartedAt) {
        return std::nullopt;
    }
    RationalTime end = time;
    if (origin) {
        const RationalTime start = std::max(*pauseStartedAt, *origin);
        if (start < end && pauseFramesPerSecond > 0) {
            const auto frames = (end - start).convertScale(pauseFramesPerSecond, RationalTime::Rounding::towardPositiveInfinity);
            if (frames.isNumeric()) end = start + frames;
        }
        if (start < end) {
            completedPauses.push_back({start, end});
            accumulatedPauseDuration = accumulatedPauseDuration + (end - start);
        }
    }
    pauseStartedAt.reset();
    return end;
}

bool TimelineNormalizer::establishOrigin(RationalTime time) {
    if (origin || !time.isNumeric() || time < RationalTime::zero()) {
        return false;
    }
    origin = time;
    return true;
}

bool TimelineNormalizer::isPaused(RationalTime sourceTime) const {
    if (!sourceTime.isNumeric()) {
        return false;
    }
    if (pauseStartedAt && !(sourceTime < *pauseStartedAt)) {
        return true;
    }
    return std::any_of(completedPauses.begin(), completedPauses.end(), [&](const Pause& pause) {
        return !(sourceTime < pause.start) && sourceTime < pause.end;
    });
}

bool TimelineNormalizer::isPausedThroughout(RationalTime start, RationalTime end) const {
    if (!start.isNumeric() || !end.isNumeric()) {
        return false;
    }
    if (pauseStartedAt && !(start < *pauseStartedAt)) {
        return true;
    }
    return std::any_of(completedPauses.begin(), completedPauses.end(), [&](const Pause& pause) {
        return !(start < pause.start) && !(pause.end < end);
    });
}

std::optional<RationalTime> TimelineNormalizer::adjustedTime(RationalTime sourceTime) const {
    if (!sourceTime.isNumeric() || !origin || sourceTime < *origin || isPaused(sourceTime)) {
        return std::nullopt;
    }
    // Only the pauses that ended before the moment was captured move it.
    RationalTime pausedBefore = RationalTime::zero();
    for (const auto& pause : completedPauses) {
        if (sourceTime < pause.end) {
            break;
        }
        pausedBefore = pausedBefore + (pause.end - pause.start);
    }
    const RationalTime result = (sourceTime - *origin) - pausedBefore;
    if (!result.isNumeric() || result < RationalTime::zero()) {
        return std::nullopt;
    }
    return result;
}

std::optional<RationalTime> TimelineNormalizer::normalizedTime(MediaTrack track, RationalTime sourceTime,
                                                               bool establishesOrigin) {
    if (!sourceTime.isNumeric()) {
        return std::nullopt;
    }
    if (establishesOrigin && !origin && !pauseStartedAt && !(sourceTime < RationalTime::zero())) {
        origin = sourceTime;
    }
    const auto result = adjustedTime(sourceTime);
    if (!result) {
        return std::nullopt;
    }
    const auto last = lastAcceptedTimes.find(track);
    if (last != lastAcceptedTimes.end() && !(*result > last->second)) {
        return std::nullopt;
    }
    lastAcceptedTimes.insert_or_assign(track, *result);
    return result;
}

}  // namespace zentavo::core
