/*
 * Forwards each operation to the one TimelineNormalizer by awaiting a small lambda through the
 * actor's call(). The lambdas hold their arguments by value and are named locals, so they live in
 * the coroutine frame until the awaited call has finished.
 */
#include "ZentavoCore/Media/TimelineController.h"

namespace zentavo::core {

// Replaces the whole value, so pauseFramesPerSecond returns to its default along with the origin,
// the pauses and the last time of each track.
asio::awaitable<void> TimelineController::reset() {
    auto operation = [this] { normalizer_ = TimelineNormalizer{}; };
    co_await call(operation);
}

asio::awaitable<void> TimelineController::pause(RationalTime time) {
    auto operation = [this, time] { normalizer_.pause(time); };
    co_await call(operation);
}

// The pause end that the normalizer returns, possibly later than `time`, is not passed on.
asio::awaitable<void> TimelineController::resume(RationalTime time) {
    auto operation = [this, time] { normalizer_.resume(time); };
    co_await call(operation);
}

asio::awaitable<std::optional<RationalTime>> TimelineController::origin() {
    auto operation = [this] { return normalizer_.origin; };
    co_return co_await call(operation);
}

asio::awaitable<TimelineNormalizer> TimelineController::snapshot() {
    auto operation = [this] { return normalizer_; };
    co_return co_await call(operation);
}

asio::awaitable<std::optional<RationalTime>> TimelineController::normalize(MediaTrack track, RationalTime sourceTime,
                                                                           bool establishesOrigin) {
    auto operation = [this, track, sourceTime, establishesOrigin] {
        return normalizer_.normalizedTime(track, sourceTime, establishesOrigin);
    };
    co_return co_await call(operation);
}

}  // namespace zentavo::core
