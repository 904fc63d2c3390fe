#include "ZentavoApp/Shell/DefaultCoordinator.h"

#include "Foundation/Concurrency/AsyncStream.h"

namespace zentavo::app {

namespace {

// Stands in until the recorder's coordinator is linked: every start fails with a clear text.
class UnavailableRecordingCoordinator final : public core::RecordingCoordinating {
public:
    UnavailableRecordingCoordinator() {
        auto [stream, continuation] = AsyncStream<core::RecordingCoordinatorEvent>::make(BufferingPolicy::bufferingNewest(64));
        stream_.emplace(std::move(stream));
        continuation_.emplace(std::move(continuation));
    }
    AsyncStream<core::RecordingCoordinatorEvent> events() override {
        if (stream_) {
            auto stream = std::move(*stream_);
            stream_.reset();
            return stream;
        }
        auto [ended, continuation] = AsyncStream<core::RecordingCoordinatorEvent>::make();
        continuation.finish();
        return std::move(ended);
    }
    asio::awaitable<void> start(core::RecordingSettings, core::RecordingSessionMode,
                                std::optional<core::LiveOutputDestination> liveOutput,
                                std::optional<core::LiveAudioOutputDestination> liveAudioOutput) override {
        const std::string message = "The recorder is not available in this build.";
        if (liveOutput && liveOutput->terminalBarrier) co_await liveOutput->terminalBarrier(message);
        if (liveAudioOutput && liveAudioOutput->terminalBarrier) co_await liveAudioOutput->terminalBarrier(message);
        continuation_->yield({core::RecordingCoordinatorEvent::StateChanged{
            core::RecordingState(core::RecordingPhase::failed, message)}});
    }
    asio::awaitable<void> pause() override { co_return; }
    asio::awaitable<void> resume() override { co_return; }
    asio::awaitable<void> stop() override { co_return; }
    asio::awaitable<core::CaptureLockState> toggleCaptureLock() override { co_return core::CaptureLockState::unsupported(); }
    asio::awaitable<bool> recoverFixedDisplay(std::uint32_t) override { co_return false; }
    asio::awaitable<void> updateAudioSettings(float, float, bool) override { co_return; }
    asio::awaitable<core::RecordingState> currentState() override { co_return core::RecordingState::idle(); }
    asio::awaitable<core::DiagnosticsSnapshot> diagnosticsSnapshot() override { co_return core::DiagnosticsSnapshot(); }
    asio::awaitable<std::string> diagnosticsReport() override { co_return std::string(); }
    asio::awaitable<std::vector<std::filesystem::path>> abandonedRecordings() override { co_return std::vector<std::filesystem::path>{}; }
    asio::awaitable<void> refreshTopDonorWatermark() override { co_return; }

private:
    std::optional<AsyncStream<core::RecordingCoordinatorEvent>> stream_;
    std::optional<AsyncStream<core::RecordingCoordinatorEvent>::Continuation> continuation_;
};

}  // namespace

std::shared_ptr<core::RecordingCoordinating> makeDefaultCoordinator() {
    return std::make_shared<UnavailableRecordingCoordinator>();
}

}  // namespace zentavo::app
