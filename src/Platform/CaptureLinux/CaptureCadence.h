#pragma once

#include <cstdint>

namespace zentavo::platform {

// When the capture thread takes its frames and what time each frame is given, on the host clock
// in nanoseconds. Time is cut into equal slots from the start; each slot gets at most one frame.
// A frame is taken at its slot's start when something changed since the last one, otherwise at
// the first change within the slot's first half, otherwise at the half (a repeat). Waiting for
// a change keeps an application that repaints at the capture's own rate from being caught
// alternately just before and just after its repaints.
class CaptureCadence {
public:
    // `intervalNanoseconds` above zero.
    CaptureCadence(std::int64_t startNanoseconds, std::int64_t intervalNanoseconds);

    [[nodiscard]] std::int64_t interval() const { return interval_; }
    // Where the slot of the next frame begins.
    [[nodiscard]] std::int64_t slotStart() const { return start_ + slot_ * interval_; }
    // Until when the next frame waits for a change that did not come by the slot's start.
    [[nodiscard]] std::int64_t waitDeadline() const { return slotStart() + interval_ / 2; }
    // The presentation time of the slot's frame: the slot's start, the same point of every slot
    // however late in it the frame was taken. The recorder fills the slots of its file counting
    // from one frame's time; frames stamped when they happened to be taken would sit on both
    // sides of those slot boundaries by chance, and a frame that falls back into its
    // predecessor's slot is lost. The start, not a later point: a frame is taken at the start or
    // within the first half, so its picture is at most half an interval older than its time and
    // on average as old, and sound stamped when it was heard stays level with it. Never later
    // than the frame is taken, so a frame taken under one filter is never passed off as taken
    // after the change to the next.
    [[nodiscard]] std::int64_t stamp() const;
    // After a frame: moves on to the next slot, or to the slot `now` is in when the frame took
    // longer than that. Returns how many slots passed without a frame.
    std::int64_t advance(std::int64_t now);

private:
    std::int64_t start_;
    std::int64_t interval_;
    std::int64_t slot_ = 0;
};

}  // namespace zentavo::platform
