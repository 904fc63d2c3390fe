#pragma once

#include "Foundation/Concurrency/SerialQueue.h"
#include "Foundation/Time/RationalTime.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace zentavo::core {

// Decides whether a stream's video frames pass at all and under which filter generation.
// During a filter transition it holds video back; afterwards it lets frames through from the
// transition's minimum time on, stamped with the new generation. Reopening runs on the video
// callback queue, so it always falls between two frames and the next frame sees the new state.
class VideoSampleIngressGate {
public:
    struct State {
        bool acceptsVideo = true;
        std::uint64_t generation = 0;
        std::optional<RationalTime> minimumPresentationTime;
        bool permanentlyClosed = false;

        friend bool operator==(const State&, const State&) = default;
    };

    explicit VideoSampleIngressGate(std::shared_ptr<const SerialQueue> callbackQueue);

    // On the callback queue, for each frame: the generation to stamp it with, or nothing when
    // the frame is dropped (gate shut, or presented before the minimum time or without a time
    // while there is one).
    [[nodiscard]] std::optional<std::uint64_t> admit(const RationalTime& presentationTime) const;

    // Shuts the gate for a transition; frames reaching admit() from now on are dropped.
    void holdForTransition();
    // Reopen for a new generation from `minimumPresentationTime` on; nothing reopens a closed gate.
    asio::awaitable<void> completeTransition(std::uint64_t generation, std::optional<RationalTime> minimumPresentationTime);
    // Reopen under the old generation and minimum time.
    asio::awaitable<void> cancelTransition();
    // Shuts the gate for good.
    void close();

    // Resumes once every callback queued before it has run.
    asio::awaitable<void> callbackQueueFence();

    [[nodiscard]] State state() const;
    [[nodiscard]] const std::shared_ptr<const SerialQueue>& callbackQueue() const { return callbackQueue_; }

private:
    asio::awaitable<void> performOnCallbackQueue(std::function<void()> operation);

    const std::shared_ptr<const SerialQueue> callbackQueue_;
    mutable std::mutex stateLock_;
    State state_;
};

}  // namespace zentavo::core
