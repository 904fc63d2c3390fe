#pragma once

#include "Foundation/Time/RationalTime.h"

#include <array>
#include <cstdint>

namespace zentavo::platform {

// When the capture thread reads its frames and what time each frame is given, on the host clock
// in nanoseconds. Time is cut into equal slots from the start, and each slot's frame is read at
// the same point of it, the read point.
//
// Where that point lies is what decides whether repaints are lost. A copy is not instant: a
// repaint that lands just after the read may still beat the copy, and then the repaint before
// it is never shown. An application that repaints at a steady rate lands at the same point of
// every slot, so a read point next to it races it frame after frame, for the whole session. So
// the cadence is told when the shown windows' changes arrive, keeps a fading picture of where
// in the slot they land, and moves the read point into the widest stretch they leave quiet.
// Waiting for the first change after the slot's start, as one could, does not do it: any other
// window's change that comes a little earlier ends the wait just before the repaint, which is
// then pending at the next slot's start and raced there.
class CaptureCadence {
public:
    // The slot length for a stream's minimum frame interval, in whole nanoseconds rounded up:
    // 1/30 s is 33'333'334 ns. The recorder fills the slots of its file by whole frames from one
    // frame's time, so slots a hair shorter than its frames would put a frame a slot early now
    // and then, and two frames into one slot; a hair longer keeps every frame in its own slot for
    // longer than a session lasts (the frames drift a frame's length from the file's slots only
    // after some nine days at 60 fps, nineteen at 30). An interval that is not a positive time
    // of at most an hour gives 1/60 s, the platform's default.
    [[nodiscard]] static std::int64_t intervalNanoseconds(RationalTime minimumFrameInterval);

    // `intervalNanoseconds` above zero.
    CaptureCadence(std::int64_t startNanoseconds, std::int64_t intervalNanoseconds);

    [[nodiscard]] std::int64_t interval() const { return interval_; }
    // Where the next frame's slot begins, and when the frame is read.
    [[nodiscard]] std::int64_t slotStart() const { return start_ + slot_ * interval_; }
    [[nodiscard]] std::int64_t readTime() const { return slotStart() + phase_; }
    // The presentation time of the next frame: its slot's start, the same point of every slot
    // wherever the read point lies. The recorder fills the slots of its file counting from one
    // frame's time; frames stamped when they happened to be read would sit on both sides of
    // those slot boundaries by chance, and a frame that falls back into its predecessor's slot
    // takes its place. The start, since it is the slot's time nearest to the middle of the
    // interval before the read, from which a frame shows what changed: so on average a change
    // enters the file level with when it happened, as sound stamped when it was heard does.
    // Never later than the frame is read, so a frame read under one filter is never passed off
    // as read after the change to the next.
    [[nodiscard]] std::int64_t stamp() const { return slotStart(); }

    // A shown window reported a change that arrived at `nanoseconds`.
    void noteChange(std::int64_t nanoseconds);

    // Until when the next frame's read may wait for a change that is due. Windows that change in
    // every slot (a video, an animation, a game at the capture's rate) land their changes at
    // about the same point of each slot, and the read point sits in the quiet stretch after
    // that. When a change comes late (its application or the X server was held up by other
    // work), it lands after the read point: a read there shows the picture before it again,
    // and the next slot's read shows the one after it, so one picture is repeated and one is
    // lost, and on a loaded machine that happens every few slots. So while the shown windows
    // have changed in nearly every recent frame and nothing new has arrived since the last read,
    // the read waits for the change until this time: at most half a slot past the read point,
    // and never into where the next slot's changes begin to land, so that it cannot take the
    // next slot's picture for this one. Otherwise the read point itself.
    [[nodiscard]] std::int64_t latestReadTime() const;

    // After a frame finished at `now`: moves on to the next slot (or to the slot whose read
    // point `now` has passed, when the frame took that long), first moving the read point when
    // the changes keep landing next to it. `showedChange`: the frame held new content of the
    // shown windows. Returns how many slots passed without a frame: a late frame costs the slots
    // it overran and no more, as the next frame is read at once and the one after it on time.
    std::int64_t advance(std::int64_t now, bool showedChange = true);

    // Where in its slot the read point lies, in nanoseconds after the slot's start.
    [[nodiscard]] std::int64_t readPhase() const { return phase_; }

private:
    static constexpr int bins = 32;
    // Each frame the picture of where changes land fades by this much: an application that starts
    // or stops repainting counts fully again after about a second at 30 frames a second.
    static constexpr double fading = 0.95;
    // A bin where changes keep landing: some two recent changes, and not a trickle beside a bin
    // a hundred times busier. Where the read point goes, a change seen once counts too.
    static constexpr double steady = 2.0;
    static constexpr double seen = 0.5;
    // Changes that keep landing this near the read point, in bins either side (an eighth of a
    // slot), race it; a place that far from them all is where it moves, when there is one.
    static constexpr int near = bins / 8;
    // Frames between two moves at least: a move may cost the repaint it passes over.
    static constexpr int settle = 8;

    // Shown windows count as changing in every slot while at least this share of the recent
    // frames showed a change, each frame's part fading by `changeFading`: a window changing at
    // half the capture's rate stays near one half and never counts, a steady one that lost a
    // frame or two still does.
    static constexpr double everySlot = 0.75;
    static constexpr double changeFading = 0.9;

    // How far `point` (a bin boundary) lies from the nearest bin holding at least `floor`, in
    // bins; half the slot when there is none.
    [[nodiscard]] double clearance(int point, double floor) const;
    // How many whole bins lie between `point` and the first bin after it holding at least
    // `floor`, going forward round the slot; all of them when there is none.
    [[nodiscard]] int quietAfter(int point, double floor) const;
    void reconsider();

    std::int64_t start_;
    std::int64_t interval_;
    int point_ = bins / 2;  // the read point, as a bin boundary
    std::int64_t phase_;    // the same in nanoseconds after each slot's start
    std::int64_t slot_ = 0;
    int sinceMove_ = settle;
    double changing_ = 0;  // fading share of recent frames that showed a change
    std::array<double, bins> landed_{};  // fading count of the changes landing in each bin
};

}  // namespace zentavo::platform
