#pragma once

#include "ZentavoCore/Media/LiveOutput.h"

#include <functional>
#include <memory>
#include <mutex>

namespace zentavo::core {

// The epoch after `current`: epoch 0 means "no session" to every sink, so after wrapping the
// numbering restarts at 1.
[[nodiscard]] std::uint64_t nextLiveEpoch(std::uint64_t current);

// A live video sink that keeps only the newest frame of the current epoch and tells an
// observer that something changed. Callable from any thread; the observer is never called
// while the lock is held, so it may read snapshot() at once.
class LatestLiveOutputRelay final : public LiveOutputSink, public std::enable_shared_from_this<LatestLiveOutputRelay> {
public:
    using UpdateHandler = std::function<void()>;

    // Shared ownership, because destinations hold the relay as their sink.
    static std::shared_ptr<LatestLiveOutputRelay> make();

    // Starts a fresh epoch (never 0) and returns a destination without barriers.
    LiveOutputDestination beginSession();
    // Ends whatever epoch is active; the relay goes idle.
    void invalidateSession();
    // Installs or removes the observer; a new observer is called once at once.
    void setUpdateHandler(UpdateHandler handler);
    [[nodiscard]] LiveOutputSnapshot snapshot() const;

    void receive(const LiveOutputEvent& event) override;

private:
    LatestLiveOutputRelay() = default;
    // Under the lock: the next epoch and revision for a new phase.
    void advanceEpoch(LiveOutputPhase newPhase);

    mutable std::mutex lock_;
    std::uint64_t activeEpoch_ = 0;
    std::uint64_t revision_ = 0;
    LiveOutputPhase phase_ = LiveOutputPhase::idle;
    std::optional<LiveCompositedFrame> latestFrame_;
    UpdateHandler updateHandler_;
};

}  // namespace zentavo::core
