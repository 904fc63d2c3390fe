#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "ZentavoCore/Media/TimelineNormalizer.h"

#include <asio/awaitable.hpp>

namespace zentavo::core {

// The normalizer behind a serialized service: each operation runs alone on the actor, and
// snapshot() hands out a copy.
class TimelineController : public Actor {
public:
    using Actor::Actor;

    asio::awaitable<void> reset();
    asio::awaitable<void> pause(RationalTime time);
    asio::awaitable<void> resume(RationalTime time);
    asio::awaitable<std::optional<RationalTime>> origin();
    asio::awaitable<TimelineNormalizer> snapshot();
    asio::awaitable<std::optional<RationalTime>> normalize(MediaTrack track, RationalTime sourceTime,
                                                           bool establishesOrigin);

private:
    TimelineNormalizer normalizer_;
};

}  // namespace zentavo::core
