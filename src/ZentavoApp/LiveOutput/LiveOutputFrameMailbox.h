#pragma once

#include "Foundation/Time/RationalTime.h"
#include "ZentavoCore/Media/LiveOutput.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace zentavo::app {

// The hand-off between the media pipeline's thread and the GUI thread: one slot for the
// newest frame, one for a pending end marker, and two marks so that at most one drain is
// scheduled at a time and none while the renderer cannot take more. Every operation is one
// short critical section; nothing is called out while the lock is held, except that a
// replaced frame releases its pixels (a reference count drop).
class LiveOutputFrameMailbox {
public:
    // What a drain takes out: an end marker first, then the newest frame.
    struct Taken {
        std::optional<std::uint64_t> endEpoch;
        std::optional<core::LiveCompositedFrame> frame;
    };

    void beginSession(std::uint64_t epoch);
    void endSession(std::uint64_t epoch);
    void blockAllFrames();
    void blockFrames(std::uint64_t epoch);
    // Opens a blocked epoch again, from `notBefore` on when given; nothing when the epoch is no
    // longer the open one or it is ending.
    void acceptFrames(std::uint64_t epoch, std::optional<RationalTime> notBefore);

    // True when the caller must schedule a drain.
    [[nodiscard]] bool offer(const core::LiveOutputEvent& event);

    // The drain's step: an end marker, else the newest frame; with neither, the drain mark is
    // cleared and the result is empty.
    [[nodiscard]] Taken takeNext();
    // Whether a taken frame may still be shown now.
    [[nodiscard]] bool admits(const core::LiveCompositedFrame& frame) const;

    void deferUntilRendererReady(core::LiveCompositedFrame frame);
    // True when the caller must schedule a drain.
    [[nodiscard]] bool rendererBecameReady();
    void stopWaitingForRenderer();

    // Read-outs for tests and measurements.
    [[nodiscard]] bool hasPendingFrame() const;
    [[nodiscard]] bool isDrainScheduled() const;
    [[nodiscard]] bool waitsForRenderer() const;
    [[nodiscard]] std::optional<std::uint64_t> activeEpoch() const;
    [[nodiscard]] bool acceptsFrames() const;

private:
    [[nodiscard]] bool admitsLocked(const core::LiveCompositedFrame& frame) const;

    mutable std::mutex mutex_;
    std::optional<std::uint64_t> activeEpoch_;
    bool acceptsFrames_ = false;
    std::optional<RationalTime> minimumPresentationTime_;
    std::optional<core::LiveCompositedFrame> pendingFrame_;
    std::optional<std::uint64_t> pendingEndEpoch_;
    bool drainScheduled_ = false;
    bool waitsForRenderer_ = false;
};

}  // namespace zentavo::app
