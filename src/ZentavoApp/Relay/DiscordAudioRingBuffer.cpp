/*
 * Keeps stereo frames in a circular store, with positions counted in frames and two floats per
 * frame. offer() writes at the write position and render() consumes from the read position, both
 * under one lock along with the epoch and the open flag. The control methods empty the ring
 * whenever they open or close it, so audio from before a pause or an earlier session is not played
 * afterwards.
 */
#include "ZentavoApp/Relay/DiscordAudioRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace zentavo::app {

// At least one frame, so the modulo steps never divide by zero.
DiscordAudioRingBuffer::DiscordAudioRingBuffer(std::int64_t capacityFrames)
    : storage_(static_cast<std::size_t>(std::max<std::int64_t>(capacityFrames, 1) * 2), 0.0F),
      capacityFrames_(std::max<std::int64_t>(capacityFrames, 1)) {}

bool DiscordAudioRingBuffer::offer(const core::LiveAudioFrame& frame) {
    std::lock_guard guard(lock_);
    if (!acceptsSamples_ || frame.epoch != epoch_) return false;
    const std::int64_t frames = frame.frameCount();
    // An odd sample count would leave a frame without its right channel.
    if (frames < 1 || frame.interleavedStereo.size() % 2 != 0) return false;
    if (notBeforeSourceTime_ && frame.sourcePresentationTime < *notBeforeSourceTime_) return false;
    const std::int64_t n = std::min(frames, capacityFrames_);
    // Makes room by skipping the oldest frames: with capacity 10, 8 stored and 5 arriving, the
    // read position moves on by 3 and 5 remain, so the ring ends full.
    if (availableFrames_ + n > capacityFrames_) {
        const std::int64_t excess = availableFrames_ + n - capacityFrames_;
        readFrame_ = (readFrame_ + excess) % capacityFrames_;
        availableFrames_ = capacityFrames_ - n;
    }
    // A frame longer than the ring keeps its end: 12 frames into a capacity of 10 skip the first
    // 2, or 4 floats.
    const float* source = frame.interleavedStereo.data() + (frames - n) * 2;
    for (std::int64_t i = 0; i < n; ++i) {
        storage_[static_cast<std::size_t>(writeFrame_ * 2)] = source[i * 2];
        storage_[static_cast<std::size_t>(writeFrame_ * 2 + 1)] = source[i * 2 + 1];
        writeFrame_ = (writeFrame_ + 1) % capacityFrames_;
    }
    availableFrames_ += n;
    return true;
}

void DiscordAudioRingBuffer::render(std::int64_t frameCount, std::span<const OutputPlane> planes) {
    // Silence is written first and outside the lock; whatever the copy does not reach stays
    // silent.
    for (const OutputPlane& plane : planes) {
        if (plane.samples != nullptr && plane.sampleCapacity > 0) {
            std::memset(plane.samples, 0, static_cast<std::size_t>(plane.sampleCapacity) * sizeof(float));
        }
    }
    const std::int64_t requested = std::max<std::int64_t>(frameCount, 0);
    const bool planar = planes.size() >= 2 && planes[0].samples != nullptr && planes[1].samples != nullptr;
    const bool interleaved = !planar && planes.size() == 1 && planes[0].samples != nullptr && planes[0].channels >= 2;
    std::lock_guard guard(lock_);
    const std::int64_t n = std::min(availableFrames_, requested);
    for (std::int64_t i = 0; i < n; ++i) {
        const float left = storage_[static_cast<std::size_t>(readFrame_ * 2)];
        const float right = storage_[static_cast<std::size_t>(readFrame_ * 2 + 1)];
        if (planar) {
            if (i < planes[0].sampleCapacity) planes[0].samples[i] = left;
            if (i < planes[1].sampleCapacity) planes[1].samples[i] = right;
        } else if (interleaved) {
            const std::int64_t at = i * planes[0].channels;
            // Both samples must fit: with 2 channels and a capacity of 5, frame 2 would need
            // indexes 4 and 5 and is left out.
            if (at + 1 < planes[0].sampleCapacity) {
                planes[0].samples[at] = left;
                planes[0].samples[at + 1] = right;
            }
        }
        // Frames are consumed even when no plane can take them, so the ring keeps pace with
        // playback.
        readFrame_ = (readFrame_ + 1) % capacityFrames_;
    }
    availableFrames_ -= n;
}

void DiscordAudioRingBuffer::renderInterleaved(std::int64_t frameCount, float* interleavedStereo) {
    // Capacity counts floats, not frames: 480 frames give 960.
    const OutputPlane plane{interleavedStereo, std::max<std::int64_t>(frameCount, 0) * 2, 2};
    render(frameCount, std::span(&plane, 1));
}

void DiscordAudioRingBuffer::emptyLocked() {
    readFrame_ = 0;
    writeFrame_ = 0;
    availableFrames_ = 0;
}

void DiscordAudioRingBuffer::empty() {
    std::lock_guard guard(lock_);
    emptyLocked();
}

// Keeps epoch_, so reopenIfEpoch() can still match after a pause.
void DiscordAudioRingBuffer::close() {
    std::lock_guard guard(lock_);
    emptyLocked();
    acceptsSamples_ = false;
}

void DiscordAudioRingBuffer::openForEpoch(std::uint64_t epoch) {
    std::lock_guard guard(lock_);
    emptyLocked();
    epoch_ = epoch;
    acceptsSamples_ = true;
    notBeforeSourceTime_.reset();
}

void DiscordAudioRingBuffer::closeIfEpoch(std::uint64_t epoch) {
    std::lock_guard guard(lock_);
    // A late call from an earlier session must not close the ring of the current one.
    if (epoch_ != epoch) return;
    emptyLocked();
    acceptsSamples_ = false;
}

void DiscordAudioRingBuffer::reopenIfEpoch(std::uint64_t epoch, RationalTime notBefore) {
    std::lock_guard guard(lock_);
    if (epoch_ != epoch) return;
    emptyLocked();
    notBeforeSourceTime_ = notBefore;
    acceptsSamples_ = true;
}

DiscordAudioRingBuffer::Figures DiscordAudioRingBuffer::figures() const {
    std::lock_guard guard(lock_);
    return {capacityFrames_, readFrame_, writeFrame_, availableFrames_, epoch_, acceptsSamples_, notBeforeSourceTime_};
}

}  // namespace zentavo::app
