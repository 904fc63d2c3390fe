/*
 * Keeps the time of the next frame in next_: take hands it out and advances it by the frame count,
 * while arrive corrects it against the clock. For the same frames arrive comes before take, or the
 * correction reaches only later ones.
 */
#include "Platform/Audio/Capture/AudioBlockStamper.h"

#include <algorithm>

namespace zentavo::platform {

namespace {
constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
}  // namespace

std::int64_t AudioBlockStamper::duration(std::int64_t frames) const { return frames * nanosecondsPerSecond / sampleRate_; }

std::int64_t AudioBlockStamper::estimate(std::int64_t arrival, std::int64_t queuedFrames,
                                         std::optional<std::int64_t> oldestFrameAge) const {
    return arrival - std::max(duration(queuedFrames), oldestFrameAge.value_or(0));
}

void AudioBlockStamper::arrive(std::int64_t arrival, std::int64_t queuedFrames, std::optional<std::int64_t> oldestFrameAge) {
    const std::int64_t began = estimate(arrival, queuedFrames, oldestFrameAge);
    if (!next_ || began - *next_ > lostFramesThresholdNanoseconds) {
        next_ = began;
    } else if (*next_ - began > timingJitterNanoseconds) {
        *next_ -= std::min(*next_ - began, std::max<std::int64_t>(1, duration(queuedFrames) / 100));
    }
}

std::int64_t AudioBlockStamper::take(std::int64_t frames, std::int64_t fallback) {
    const std::int64_t at = next_.value_or(fallback);
    next_ = at + duration(frames);
    return at;
}

void AudioBlockStamper::startAt(std::int64_t time) {
    if (!next_) next_ = time;
}

}  // namespace zentavo::platform
