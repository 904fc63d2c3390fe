#pragma once

#include "Foundation/Time/RationalTime.h"
#include "ZentavoCore/Recording/MediaTrack.h"

#include <map>
#include <optional>

namespace zentavo::core {

// Places host-clock sample times on the session timeline: zero at the origin (the first
// accepted picture), paused time left out, and, through normalizedTime(), strictly
// increasing per track. Samples during a pause, before the origin, or earlier than the origin
// plus the completed pauses are rejected rather than clamped. A plain value; its owner
// serializes access.
struct TimelineNormalizer {
    std::optional<RationalTime> origin;
    std::optional<RationalTime> pauseStartedAt;
    RationalTime accumulatedPauseDuration = RationalTime::zero();
    std::map<MediaTrack, RationalTime> lastAcceptedTimes;

    // A second pause keeps the first start; a time that is not numeric changes nothing.
    void pause(RationalTime time);
    // Ignored without a pause, and for a time that is not numeric or earlier than the pause
    // start (the normalizer then stays paused). A pause that began before the origin existed
    // adds nothing.
    void resume(RationalTime time);
    // True when this call set the origin; a set origin, a time that is not numeric or a
    // negative time give false.
    bool establishOrigin(RationalTime time);
    // The timeline time without the per-track order check; nothing is recorded.
    [[nodiscard]] std::optional<RationalTime> adjustedTime(RationalTime sourceTime) const;
    // Maps and records the time for the track; absent when it is not later than the track's
    // last one. With establishesOrigin, the first usable sample sets the origin and maps to 0.
    std::optional<RationalTime> normalizedTime(MediaTrack track, RationalTime sourceTime, bool establishesOrigin);
};

}  // namespace zentavo::core
