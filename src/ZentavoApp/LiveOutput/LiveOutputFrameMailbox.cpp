/*
 * Holds at most one frame and one end signal between the side that offers events and the side that
 * drains them, all under one mutex. A session starts with beginSession and takes frames only after
 * acceptFrames. When offer or rendererBecameReady returns true, the caller has to schedule a
 * drain, which calls takeNext until it comes back empty or hands its frame to
 * deferUntilRendererReady. Epochs keep late calls and frames of an earlier session from touching
 * the current one.
 */
#include "ZentavoApp/LiveOutput/LiveOutputFrameMailbox.h"

#include <utility>
#include <variant>

namespace zentavo::app {

// Frames taken out of a slot are released after the lock is dropped: the last reference to a
// picture may hand it back to its pool, which has a lock of its own.

void LiveOutputFrameMailbox::beginSession(std::uint64_t epoch) {
    // Declared before the lock so that it is destroyed after it; swapping the two lines would
    // release the picture with the mutex held. The other methods that empty the slot keep the same
    // order.
    std::optional<core::LiveCompositedFrame> released;
    std::lock_guard lock(mutex_);
    activeEpoch_ = epoch;
    acceptsFrames_ = false;
    minimumPresentationTime_.reset();
    released = std::exchange(pendingFrame_, std::nullopt);
    pendingEndEpoch_.reset();
    // Lets the first frame admitted in the new session ask for a drain of its own.
    drainScheduled_ = false;
    waitsForRenderer_ = false;
}

void LiveOutputFrameMailbox::endSession(std::uint64_t epoch) {
    std::optional<core::LiveCompositedFrame> released;
    std::lock_guard lock(mutex_);
    // A late end of an earlier session changes nothing. When it matches, the drain flag stays as
    // it is, and a drain already scheduled clears it on finding nothing.
    if (activeEpoch_ != epoch) return;
    activeEpoch_.reset();
    acceptsFrames_ = false;
    minimumPresentationTime_.reset();
    released = std::exchange(pendingFrame_, std::nullopt);
    pendingEndEpoch_.reset();
    waitsForRenderer_ = false;
}

void LiveOutputFrameMailbox::blockAllFrames() {
    std::optional<core::LiveCompositedFrame> released;
    std::lock_guard lock(mutex_);
    // Applies whatever the epoch. A pending end is kept and still reaches the drain.
    acceptsFrames_ = false;
    minimumPresentationTime_.reset();
    released = std::exchange(pendingFrame_, std::nullopt);
    waitsForRenderer_ = false;
}

void LiveOutputFrameMailbox::blockFrames(std::uint64_t epoch) {
    std::optional<core::LiveCompositedFrame> released;
    std::lock_guard lock(mutex_);
    if (activeEpoch_ != epoch) return;
    acceptsFrames_ = false;
    minimumPresentationTime_.reset();
    released = std::exchange(pendingFrame_, std::nullopt);
    waitsForRenderer_ = false;
}

void LiveOutputFrameMailbox::acceptFrames(std::uint64_t epoch, std::optional<RationalTime> notBefore) {
    std::lock_guard lock(mutex_);
    // Once the end is pending, the session cannot be opened again for frames.
    if (activeEpoch_ != epoch || pendingEndEpoch_) return;
    acceptsFrames_ = true;
    minimumPresentationTime_ = notBefore;
}

bool LiveOutputFrameMailbox::offer(const core::LiveOutputEvent& event) {
    std::optional<core::LiveCompositedFrame> released;
    std::lock_guard lock(mutex_);
    if (const auto* ended = std::get_if<core::LiveOutputEvent::Ended>(&event.value)) {
        // An end counts once: a repeat before it is taken, or one for another epoch, asks for no
        // drain.
        if (!activeEpoch_ || ended->epoch != *activeEpoch_ || pendingEndEpoch_) return false;
        acceptsFrames_ = false;
        minimumPresentationTime_.reset();
        released = std::exchange(pendingFrame_, std::nullopt);
        pendingEndEpoch_ = ended->epoch;
        // The end does not wait for the renderer, so it can get a drain scheduled at once.
        waitsForRenderer_ = false;
    } else {
        const auto& frame = std::get<core::LiveOutputEvent::Frame>(event.value).frame;
        if (!admitsLocked(frame)) return false;
        // The newest frame always wins; the one it replaces is released.
        released = std::exchange(pendingFrame_, frame);
    }
    // One drain serves all offers made before it runs: three admitted frames return true, false,
    // false, and the drain takes the third.
    if (drainScheduled_ || waitsForRenderer_) return false;
    drainScheduled_ = true;
    return true;
}

LiveOutputFrameMailbox::Taken LiveOutputFrameMailbox::takeNext() {
    std::lock_guard lock(mutex_);
    Taken taken;
    if (pendingEndEpoch_) {
        // The drain flag stays set here and when a frame is taken, so the caller must keep
        // calling; only the empty result clears it and lets offer schedule again.
        taken.endEpoch = std::exchange(pendingEndEpoch_, std::nullopt);
        return taken;
    }
    if (!pendingFrame_) {
        drainScheduled_ = false;
        return taken;
    }
    taken.frame = std::exchange(pendingFrame_, std::nullopt);
    return taken;
}

// Lets a frame already taken be checked again, as the session may have changed since.
bool LiveOutputFrameMailbox::admits(const core::LiveCompositedFrame& frame) const {
    std::lock_guard lock(mutex_);
    return admitsLocked(frame);
}

// The caller must hold mutex_, which is not recursive: calling admits from inside the lock would
// block forever.
bool LiveOutputFrameMailbox::admitsLocked(const core::LiveCompositedFrame& frame) const {
    if (!activeEpoch_ || frame.epoch != *activeEpoch_ || !acceptsFrames_ || pendingEndEpoch_) return false;
    // A frame at exactly the resume time is accepted.
    return !minimumPresentationTime_ || RationalTime::compare(frame.presentationTime, *minimumPresentationTime_) >= 0;
}

void LiveOutputFrameMailbox::deferUntilRendererReady(core::LiveCompositedFrame frame) {
    std::optional<core::LiveCompositedFrame> released;
    std::lock_guard lock(mutex_);
    // A frame that arrived meanwhile is newer and stays instead.
    if (!pendingFrame_ && admitsLocked(frame)) {
        pendingFrame_ = std::move(frame);
    } else {
        released = std::move(frame);
    }
    // The drain ends here without an empty takeNext. Until the renderer is ready, offers still
    // replace the waiting frame but return false.
    drainScheduled_ = false;
    waitsForRenderer_ = true;
}

bool LiveOutputFrameMailbox::rendererBecameReady() {
    std::lock_guard lock(mutex_);
    waitsForRenderer_ = false;
    // True only when something waits and no drain is scheduled, so an idle mailbox causes no empty
    // drain.
    if (drainScheduled_ || (!pendingFrame_ && !pendingEndEpoch_)) return false;
    drainScheduled_ = true;
    return true;
}

void LiveOutputFrameMailbox::stopWaitingForRenderer() {
    std::lock_guard lock(mutex_);
    // Starts no drain itself; a frame left in the slot waits for the next offer or readiness call.
    waitsForRenderer_ = false;
}

// This and the getters below give a snapshot that another thread may change as soon as the lock is
// released.
bool LiveOutputFrameMailbox::hasPendingFrame() const {
    std::lock_guard lock(mutex_);
    return pendingFrame_.has_value();
}

bool LiveOutputFrameMailbox::isDrainScheduled() const {
    std::lock_guard lock(mutex_);
    return drainScheduled_;
}

bool LiveOutputFrameMailbox::waitsForRenderer() const {
    std::lock_guard lock(mutex_);
    return waitsForRenderer_;
}

std::optional<std::uint64_t> LiveOutputFrameMailbox::activeEpoch() const {
    std::lock_guard lock(mutex_);
    return activeEpoch_;
}

bool LiveOutputFrameMailbox::acceptsFrames() const {
    std::lock_guard lock(mutex_);
    return acceptsFrames_;
}

}  // namespace zentavo::app
