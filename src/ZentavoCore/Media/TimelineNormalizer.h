#pragma once

#include "Foundation/Time/RationalTime.h"
#include "ZentavoCore/Recording/MediaTrack.h"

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

    // A second pause keeps the first start; a time that is not numeric changes nothing.
    void pause(RationalTime time);
    // Ignored without a pause, and for a time that is not numeric or earlier than the pause
    // start (the normalizer then stays paused). A pause that began before the origin existed
    // adds nothing; of one that began before the origin was set, only the part after it counts.
    void resume(RationalTime time);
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
    // Maps and records the time for the track; absent when it is not later than the track's
    // last one. With establishesOrigin, the first usable sample outside a pause sets the origin
    // and maps to 0.
    std::optional<RationalTime> normalizedTime(MediaTrack track, RationalTime sourceTime, bool establishesOrigin);
};

}  // namespace zentavo::core
