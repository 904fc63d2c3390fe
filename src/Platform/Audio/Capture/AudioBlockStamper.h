#pragma once

#include <cstdint>
#include <optional>

namespace zentavo::platform {

// Places the frames a sound source hands over on the host clock (CLOCK_MONOTONIC nanoseconds)
// as one run: consecutive frames butt together, so every frame is placed exactly once and no
// two blocks claim the same time.
//
// Where the frames queued at one reading began is estimated from their age: at least the
// queue's own duration (all of it was captured before it arrived, back to back), or more when
// the stream's timing says the oldest frame is older (a source that generates or forwards long
// blocks hands them over in pieces, each of which arrives long after its first frame). The run
// follows the frame count while it agrees with that estimate:
// - it restarts at the estimate, leaving a gap, only when it has fallen behind by more than
//   lostFramesThreshold (frames were lost: an overrun, a suspended source);
// - it is never moved back over the frames it placed: a run ahead of the estimate by no more
//   than the timing's jitter stays as it is; one further ahead (a device clock running fast, a
//   block handed over faster than its timing explains) is steered back by at most a hundredth
//   of the queue's duration per reading, a trim too small to hear, where a restart would cut
//   whole blocks.
class AudioBlockStamper {
public:
    static constexpr std::int64_t lostFramesThresholdNanoseconds = 250'000'000;
    // How far the stream's timing and the thread's wake-ups wander from reading to reading.
    static constexpr std::int64_t timingJitterNanoseconds = 5'000'000;

    explicit AudioBlockStamper(int sampleRate) : sampleRate_(sampleRate) {}

    // Called when `queuedFrames` frames are ready at `arrival`; `oldestFrameAge`, when known, is
    // the stream's own figure for how long ago the first of them was captured.
    void arrive(std::int64_t arrival, std::int64_t queuedFrames, std::optional<std::int64_t> oldestFrameAge);

    // Where the frames queued at `arrival` began, by the rule above, without moving the run.
    [[nodiscard]] std::int64_t estimate(std::int64_t arrival, std::int64_t queuedFrames,
                                        std::optional<std::int64_t> oldestFrameAge) const;

    // Restarts the run at `time`: only for frames that replace the recorder's own filler (the
    // silence recorded before a source first delivered), never over frames of the source.
    void restartAt(std::int64_t time) { next_ = time; }

    // The host time of the next `frames` frames, which the run then moves past. Before any
    // arrival (or start) the run begins at `fallback`.
    std::int64_t take(std::int64_t frames, std::int64_t fallback);

    // Starts the run at `time` unless it already runs.
    void startAt(std::int64_t time);

    [[nodiscard]] std::optional<std::int64_t> next() const { return next_; }
    [[nodiscard]] std::int64_t duration(std::int64_t frames) const;

private:
    int sampleRate_;
    std::optional<std::int64_t> next_;
};

}  // namespace zentavo::platform
