/*
 * Keeps the admission state of a video stream behind one mutex and changes it around filter
 * transitions. Holding and closing take effect at once on the calling thread, while reopening is
 * sent through the callback queue. A permanent close outranks each reopening, whatever order they
 * arrive in.
 */
#include "ZentavoCore/Capture/VideoSampleIngressGate.h"

namespace zentavo::core {

VideoSampleIngressGate::VideoSampleIngressGate(std::shared_ptr<const SerialQueue> callbackQueue)
    : callbackQueue_(std::move(callbackQueue)) {}

std::optional<std::uint64_t> VideoSampleIngressGate::admit(const RationalTime& presentationTime) const {
    std::lock_guard lock(stateLock_);
    if (!state_.acceptsVideo || state_.permanentlyClosed) {
        return std::nullopt;
    }
    // With a minimum of 10 s, a frame at 9.98 s is dropped and one at exactly 10 s passes. A
    // non-numeric time cannot be placed on either side, so it is dropped too.
    if (state_.minimumPresentationTime &&
        (!presentationTime.isNumeric() || presentationTime < *state_.minimumPresentationTime)) {
        return std::nullopt;
    }
    return state_.generation;
}

void VideoSampleIngressGate::holdForTransition() {
    std::lock_guard lock(stateLock_);
    state_.acceptsVideo = false;
}

asio::awaitable<void> VideoSampleIngressGate::completeTransition(std::uint64_t generation,
                                                                 std::optional<RationalTime> minimumPresentationTime) {
    std::function<void()> reopen = [this, generation, minimumPresentationTime] {
        std::lock_guard lock(stateLock_);
        // Checked when the operation runs, not when it is queued, because close() may have come in
        // between.
        if (state_.permanentlyClosed) {
            return;
        }
        state_.generation = generation;
        state_.minimumPresentationTime = minimumPresentationTime;
        state_.acceptsVideo = true;
    };
    co_await performOnCallbackQueue(std::move(reopen));
}

asio::awaitable<void> VideoSampleIngressGate::cancelTransition() {
    std::function<void()> reopen = [this] {
        std::lock_guard lock(stateLock_);
        if (!state_.permanentlyClosed) {
            state_.acceptsVideo = true;
        }
    };
    co_await performOnCallbackQueue(std::move(reopen));
}

void VideoSampleIngressGate::close() {
    std::lock_guard lock(stateLock_);
    state_.acceptsVideo = false;
    state_.permanentlyClosed = true;
}

asio::awaitable<void> VideoSampleIngressGate::callbackQueueFence() {
    // The operation does nothing; its completion is the signal, since a serial queue reaches it
    // only after the work queued earlier.
    std::function<void()> nothing = [] {};
    co_await performOnCallbackQueue(std::move(nothing));
}

VideoSampleIngressGate::State VideoSampleIngressGate::state() const {
    std::lock_guard lock(stateLock_);
    return state_;
}

asio::awaitable<void> VideoSampleIngressGate::performOnCallbackQueue(std::function<void()> operation) {
    co_await callbackQueue_->run(std::move(operation));
}

}  // namespace zentavo::core
