#pragma once

#include "Foundation/Time/RationalTime.h"
#include "ZentavoCore/Recording/MediaTrack.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace zentavo::core {

// Places host-clock sample times on the session timeline: zero at the origin (the first
// accepted picture), paused time left out, and, through normalizedTime(), strictly
// increasing per track. A sample keeps the time it was captured at, whenever it arrives: a
// source that hands over long blocks delivers the moments before a pause after the pause began
// (or ended), and they belong to the timeline before the pause. Samples captured during a pause
// or before the origin are rejected rather than clamped. A plain value; its owner serializes
// access.
struct TimelineNormalizer {
    // A completed pause after the origin: [start, end) on the host clock.
    struct Pause {
        RationalTime start;
        RationalTime end;

        bool operator==(const Pause&) const = default;
    };

    std::optional<RationalTime> origin;
    std::optional<RationalTime> pauseStartedAt;
    RationalTime accumulatedPauseDuration = RationalTime::zero();
    // In time order; their durations add up to accumulatedPauseDuration.
    std::vector<Pause> completedPauses;
    std::map<MediaTrack, RationalTime> lastAcceptedTimes;
    // When above zero, every pause leaves out a whole number of frames at this rate. The file's
    // pictures lie on a fixed grid of frame slots, and the capture stamps them on a grid of the
    // same interval: a pause that left out part of a frame would put every later picture on its
    // slot by a different rounding than before it, up to a frame apart from its sound. The pause's
    // end moves later to the next whole frame, so that nothing captured while paused comes in.
    // It stays in the timescale of the host clock's times, rounded up to it: a whole number of
    // frames and a host time have no common timescale that fits in 32 bits, and their sum would
    // be rounded to a timescale that holds neither, to either side of the boundary.
    std::int32_t pauseFramesPerSecond = 0;

    // A second pause keeps the first start; a time that is not numeric changes nothing.
    void pause(RationalTime time);
    // Ignored without a pause, and for a time that is not numeric or earlier than the pause
    // start (the normalizer then stays paused). A pause that began before the origin existed
    // adds nothing; of one that began before the origin was set, only the part after it counts.
    // Returns where the pause ends, when this call ended one: `time`, or later for whole frames.
    std::optional<RationalTime> resume(RationalTime time);
    // True when this call set the origin; a set origin, a time that is not numeric or a
    // negative time give false.
    bool establishOrigin(RationalTime time);
    // Whether the moment was captured while the session was paused (the pause under way
    // included). Times before the origin are not paused: they are simply not recorded.
    [[nodiscard]] bool isPaused(RationalTime sourceTime) const;
    // Whether every moment of [start, end) was captured while paused.
    [[nodiscard]] bool isPausedThroughout(RationalTime start, RationalTime end) const;
    // The timeline time without the per-track order check; nothing is recorded.
    [[nodiscard]] std::optional<RationalTime> adjustedTime(RationalTime sourceTime) const;
    // The file's frame slot at `rate` that a timeline time falls in: rounded toward zero, never
    // below 0 (1.999 s at 30 fps is slot 59). Absent for a time that has no slot.
    [[nodiscard]] static std::optional<std::int64_t> frameSlot(RationalTime timelineTime, std::int32_t rate);
    // The frame slot at `rate` of the moment captured at `sourceTime`; absent where adjustedTime()
    // is. At the pauses' own rate it is counted in whole frames: those from the origin to the
    // moment, less those the pauses before it left out. A pause's end lies on the host clock,
    // its whole-frame boundary rounded up to it, so the adjusted time of a picture on a slot
    // boundary can fall that hair short of the boundary, and the picture a slot short.
    [[nodiscard]] std::optional<std::int64_t> frameSlotOfCapture(RationalTime sourceTime, std::int32_t rate) const;
    // Maps and records the time for the track; absent when it is not later than the track's
    // last one. With establishesOrigin, the first usable sample outside a pause sets the origin
    // and maps to 0.
    std::optional<RationalTime> normalizedTime(MediaTrack track, RationalTime sourceTime, bool establishesOrigin);
};

}  // namespace zentavo::core
