#include "ZentavoCore/Media/TimelineNormalizer.h"

namespace zentavo::core {

void TimelineNormalizer::pause(RationalTime time) {
    if (pauseStartedAt || !time.isNumeric()) {
        return;
    }
    pauseStartedAt = time;
}

void TimelineNormalizer::resume(RationalTime time) {
    if (!pauseStartedAt || !time.isNumeric() || time < *pauseStartedAt) {
        return;
    }
    if (origin) {
        accumulatedPauseDuration = accumulatedPauseDuration + (time - *pauseStartedAt);
    }
    pauseStartedAt.reset();
}

bool TimelineNormalizer::establishOrigin(RationalTime time) {
    if (origin || !time.isNumeric() || time < RationalTime::zero()) {
        return false;
    }
    origin = time;
    return true;
}

std::optional<RationalTime> TimelineNormalizer::adjustedTime(RationalTime sourceTime) const {
    if (pauseStartedAt || !sourceTime.isNumeric() || !origin || sourceTime < *origin) {
        return std::nullopt;
    }
    const RationalTime result = (sourceTime - *origin) - accumulatedPauseDuration;
    if (!result.isNumeric() || result < RationalTime::zero()) {
        return std::nullopt;
    }
    return result;
}

std::optional<RationalTime> TimelineNormalizer::normalizedTime(MediaTrack track, RationalTime sourceTime,
                                                               bool establishesOrigin) {
    if (pauseStartedAt || !sourceTime.isNumeric()) {
        return std::nullopt;
    }
    if (establishesOrigin && !origin && !(sourceTime < RationalTime::zero())) {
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
