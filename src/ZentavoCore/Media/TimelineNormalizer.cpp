/*
 * Turns host-clock times into session times by subtracting the origin and the pauses that ended
 * before the moment. pause() and resume() build the list of completed pauses, which adjustedTime()
 * and frameSlotOfCapture() walk from the front and leave at the first pause that ends after the
 * moment, so the list has to stay in time order. normalizedTime() adds the origin choice and the
 * per-track order check on top of adjustedTime().
 */
#include "ZentavoCore/Media/TimelineNormalizer.h"

#include <algorithm>
#include <numeric>

namespace zentavo::core {

namespace {

// `start` + `frames`, exactly where their common timescale fits, else in `start`'s timescale
// (the host clock's) rounded up, so that the end is never before the whole-frame boundary.
RationalTime wholeFramesAfter(RationalTime start, RationalTime frames) {
    // Timescales 600 and 30 share 600, so that sum is exact; 1,000,000,000 and 30 would need
    // 3,000,000,000.
    if (std::lcm(static_cast<std::int64_t>(start.timescale), static_cast<std::int64_t>(frames.timescale)) <=
        RationalTime::maxTimescale) {
        return start + frames;
    }
    // One frame at 30 fps becomes 33,333,334 units of a nanosecond timescale, not 33,333,333, so
    // the end cannot fall before the frame boundary.
    const auto span = frames.convertScale(start.timescale, RationalTime::Rounding::towardPositiveInfinity);
    return span.isNumeric() ? start + span : start + frames;
}

}  // namespace

void TimelineNormalizer::pause(RationalTime time) {
    if (pauseStartedAt || !time.isNumeric()) {
        return;
    }
    pauseStartedAt = time;
}

std::optional<RationalTime> TimelineNormalizer::resume(RationalTime time) {
    // A time equal to the pause start is accepted: it ends the pause and records nothing.
    if (!pauseStartedAt || !time.isNumeric() || time < *pauseStartedAt) {
        return std::nullopt;
    }
    // Without an origin no pause is recorded, and the end is simply `time`.
    RationalTime end = time;
    if (origin) {
        const RationalTime start = std::max(*pauseStartedAt, *origin);
        // At 30 fps a pause of 1.01 s spans 30.3 frames, so it is extended to 31 frames and ends
        // about 1.033 s after its start. If the conversion is not numeric, the end stays at
        // `time`.
        if (start < end && pauseFramesPerSecond > 0) {
            const auto frames = (end - start).convertScale(pauseFramesPerSecond, RationalTime::Rounding::towardPositiveInfinity);
            if (frames.isNumeric()) end = wholeFramesAfter(start, frames);
        }
        if (start < end) {
            completedPauses.push_back({start, end});
            accumulatedPauseDuration = accumulatedPauseDuration + (end - start);
        }
    }
    pauseStartedAt.reset();
    return end;
}

// Unlike normalizedTime(), this sets the origin even while a pause is open; resume() then counts
// that pause from the origin on.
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
    // An open pause has no end yet, so each moment from its start on counts as paused.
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
    // One completed pause has to hold the whole span; both ends may coincide with the pause's own.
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
    // Moments inside a pause were turned away above, so comparing with the end is enough. With the
    // origin at 10 s and a pause from 12 s to 15 s, a sample at 11 s maps to 1 s and one at 16 s
    // to 3 s.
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

std::optional<std::int64_t> TimelineNormalizer::frameSlot(RationalTime timelineTime, std::int32_t rate) {
    const auto slot = timelineTime.convertScale(rate, RationalTime::Rounding::towardZero);
    if (!slot.isNumeric()) {
        return std::nullopt;
    }
    return std::max<std::int64_t>(slot.value, 0);
}

std::optional<std::int64_t> TimelineNormalizer::frameSlotOfCapture(RationalTime sourceTime, std::int32_t rate) const {
    const auto timelineTime = adjustedTime(sourceTime);
    if (!timelineTime) {
        return std::nullopt;
    }
    // Pauses are whole frames only at pauseFramesPerSecond; at another rate the slot comes from
    // the adjusted time.
    if (rate != pauseFramesPerSecond) {
        return frameSlot(*timelineTime, rate);
    }
    // A moment 100 frames after the origin, behind one pause of 31 frames, gets slot 69.
    const auto sinceOrigin = frameSlot(sourceTime - *origin, rate);
    if (!sinceOrigin) {
        return std::nullopt;
    }
    std::int64_t leftOut = 0;
    for (const auto& pause : completedPauses) {
        if (sourceTime < pause.end) {
            break;
        }
        // Whole frames, up to the host clock's rounding of the end.
        const auto frames = (pause.end - pause.start).convertScale(rate);
        if (!frames.isNumeric()) {
            return frameSlot(*timelineTime, rate);
        }
        leftOut += frames.value;
    }
    return std::max<std::int64_t>(*sinceOrigin - leftOut, 0);
}

std::optional<RationalTime> TimelineNormalizer::normalizedTime(MediaTrack track, RationalTime sourceTime,
                                                               bool establishesOrigin) {
    if (!sourceTime.isNumeric()) {
        return std::nullopt;
    }
    // The origin is not taken from a sample while a pause is open. Since resume() records pauses
    // only once an origin exists, the sample that sets it maps to exactly 0.
    if (establishesOrigin && !origin && !pauseStartedAt && !(sourceTime < RationalTime::zero())) {
        origin = sourceTime;
    }
    const auto result = adjustedTime(sourceTime);
    if (!result) {
        return std::nullopt;
    }
    // An equal time is turned away as well, and a rejected sample leaves the track's last accepted
    // time as it was.
    const auto last = lastAcceptedTimes.find(track);
    if (last != lastAcceptedTimes.end() && !(*result > last->second)) {
        return std::nullopt;
    }
    lastAcceptedTimes.insert_or_assign(track, *result);
    return result;
}

}  // namespace zentavo::core
