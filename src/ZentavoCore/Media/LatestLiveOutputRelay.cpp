/*
 * Holds the state of one live session at a time and filters incoming events by epoch, so an event
 * from an earlier session changes nothing. Each change is made under lock_, which is also where
 * the handler is copied; the copy is called after the lock is released. The handler receives no
 * data: the observer pulls the state through snapshot().
 */
#include "ZentavoCore/Media/LatestLiveOutputRelay.h"

#include <limits>

namespace zentavo::core {

std::uint64_t nextLiveEpoch(std::uint64_t current) {
    // 0 gives 1, 7 gives 8, and the largest value gives 1 again.
    return (current == 0 || current == std::numeric_limits<std::uint64_t>::max()) ? 1 : current + 1;
}

std::shared_ptr<LatestLiveOutputRelay> LatestLiveOutputRelay::make() {
    // The private constructor is out of reach of std::make_shared, hence the plain new.
    // beginSession calls shared_from_this(), which needs the relay to be owned by a shared_ptr.
    return std::shared_ptr<LatestLiveOutputRelay>(new LatestLiveOutputRelay());
}

void LatestLiveOutputRelay::advanceEpoch(LiveOutputPhase newPhase) {
    activeEpoch_ = nextLiveEpoch(activeEpoch_);
    // The revision is not reset with the epoch, so it keeps counting across sessions.
    ++revision_;
    phase_ = newPhase;
    latestFrame_.reset();
}

LiveOutputDestination LatestLiveOutputRelay::beginSession() {
    UpdateHandler handler;
    LiveOutputDestination destination;
    {
        const std::lock_guard guard(lock_);
        advanceEpoch(LiveOutputPhase::awaitingFirstFrame);
        destination.sink = shared_from_this();
        destination.epoch = activeEpoch_;
        handler = updateHandler_;
    }
    if (handler) {
        handler();
    }
    return destination;
}

void LatestLiveOutputRelay::invalidateSession() {
    UpdateHandler handler;
    {
        const std::lock_guard guard(lock_);
        advanceEpoch(LiveOutputPhase::idle);
        handler = updateHandler_;
    }
    if (handler) {
        handler();
    }
}

void LatestLiveOutputRelay::setUpdateHandler(UpdateHandler handler) {
    {
        const std::lock_guard guard(lock_);
        updateHandler_ = handler;
    }
    if (handler) {
        // Called even though nothing changed, so a new observer picks up the current state without
        // waiting for the next event.
        handler();
    }
}

LiveOutputSnapshot LatestLiveOutputRelay::snapshot() const {
    const std::lock_guard guard(lock_);
    return {activeEpoch_, revision_, phase_, latestFrame_};
}

void LatestLiveOutputRelay::receive(const LiveOutputEvent& event) {
    UpdateHandler handler;
    {
        const std::lock_guard guard(lock_);
        // Idle and ended refuse everything, so a frame arriving after its own epoch's end cannot
        // bring the picture back.
        const bool accepting = phase_ == LiveOutputPhase::awaitingFirstFrame || phase_ == LiveOutputPhase::live;
        bool changed = false;
        if (const auto* ended = std::get_if<LiveOutputEvent::Ended>(&event.value)) {
            if (accepting && ended->epoch == activeEpoch_) {
                latestFrame_.reset();
                phase_ = LiveOutputPhase::ended;
                changed = true;
            }
        } else if (const auto* frame = std::get_if<LiveOutputEvent::Frame>(&event.value)) {
            if (accepting && frame->frame.epoch == activeEpoch_) {
                latestFrame_ = frame->frame;
                phase_ = LiveOutputPhase::live;
                changed = true;
            }
        }
        if (!changed) {
            // Ignored events leave without a new revision and without waking the observer.
            return;
        }
        ++revision_;
        handler = updateHandler_;
    }
    if (handler) {
        handler();
    }
}

}  // namespace zentavo::core
