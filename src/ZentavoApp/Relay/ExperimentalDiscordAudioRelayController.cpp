#include "ZentavoApp/Relay/ExperimentalDiscordAudioRelayController.h"

#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/MainActor.h"
#include "ZentavoApp/Relay/DiscordAudioRelayError.h"

#include <asio/post.hpp>

#include <future>
#include <limits>

namespace zentavo::app {

namespace {

std::uint64_t nextEpoch(std::uint64_t epoch) {
    return epoch == std::numeric_limits<std::uint64_t>::max() ? 1 : epoch + 1;
}

// Runs `work` on the main actor while the controller exists.
void onMainActor(std::weak_ptr<ExperimentalDiscordAudioRelayController> weak,
                 std::function<void(ExperimentalDiscordAudioRelayController&)> work) {
    asio::post(MainActor::shared().executor(), [weak = std::move(weak), work = std::move(work)] {
        if (auto controller = weak.lock()) work(*controller);
    });
}

}  // namespace

ExperimentalDiscordAudioRelayController::ExperimentalDiscordAudioRelayController(
    DiscordAudioTransportFactory transportFactory)
    : transportFactory_(std::move(transportFactory)),
      ring_(std::make_shared<DiscordAudioRingBuffer>(DiscordAudioRingBuffer::defaultCapacityFrames)),
      transportLane_("relay transport", blockingExecutor()) {}

ExperimentalDiscordAudioRelayController::~ExperimentalDiscordAudioRelayController() {
    ring_->close();
    // The relay goes with the model, at the process's end: no sink of its may outlive it in the
    // sound server. A transport retired earlier (a session that ended) may still wait in the lane
    // for its stop, so the lane is waited for even when no transport is current; the current one
    // is stopped after whatever the lane still holds.
    const ScopedAllowBlocking ending("the relay's sink is unloaded before the process ends");
    std::promise<void> stopped;
    transportLane_.post([transport = std::move(transport_), &stopped] {
        // The wait below ends whatever the stop does; a stop that throws has nothing to unload.
        try {
            if (transport) transport->stop();
        } catch (...) {
        }
        stopped.set_value();
    });
    const ScopedBlockingCall waiting("wait for the relay's transports to stop");
    stopped.get_future().wait();
}

asio::awaitable<core::LiveAudioOutputDestination> ExperimentalDiscordAudioRelayController::prepareSession() {
    ring_->close();
    std::shared_ptr<DiscordAudioTransport> previous = std::move(transport_);
    setState(DiscordAudioRelayState::off());
    setState(DiscordAudioRelayState::arming());
    activeEpoch_ = nextEpoch(activeEpoch_);
    const std::uint64_t epoch = activeEpoch_;
    std::shared_ptr<DiscordAudioTransport> transport = transportFactory_ ? transportFactory_(ring_) : nullptr;
    const auto self = shared_from_this();
    try {
        if (!transport) throw DiscordAudioRelayError(DiscordAudioRelayError::Case::cannotStartPlayback, "no audio output");
        // The previous transport gives its sink up before the next one creates its own.
        auto start = [previous, transport] {
            if (previous) previous->stop();
            transport->start();
        };
        co_await transportLane_.run(std::move(start));
    } catch (const Error& error) {
        if (epoch == activeEpoch_) setState(DiscordAudioRelayState::failed(error.message()));
        throw;
    }
    if (epoch != activeEpoch_) {
        // The relay moved on while this transport started (a later preparation): it is not the
        // relay's any more.
        retire(std::move(transport));
        throw CancellationError();
    }
    transport_ = std::move(transport);
    ring_->openForEpoch(epoch);

    const std::weak_ptr<ExperimentalDiscordAudioRelayController> weak = weak_from_this();
    core::LiveAudioOutputDestination destination;
    destination.sink = shared_from_this();
    destination.epoch = epoch;
    // The coordinator may call the barriers from its own actor; each one hops to the main actor.
    destination.pauseBarrier = [weak, epoch]() -> asio::awaitable<void> {
        auto op = [weak, epoch] {
            if (auto controller = weak.lock()) controller->pause(epoch);
        };
        co_await MainActor::shared().call(std::move(op));
    };
    destination.resumeBarrier = [weak, epoch](RationalTime notBefore) -> asio::awaitable<void> {
        auto op = [weak, epoch, notBefore] {
            if (auto controller = weak.lock()) controller->resume(epoch, notBefore);
        };
        co_await MainActor::shared().call(std::move(op));
    };
    destination.terminalBarrier = [weak, epoch](std::optional<std::string> message) -> asio::awaitable<void> {
        auto op = [weak, epoch, message] {
            if (auto controller = weak.lock()) controller->endSession(epoch, message);
        };
        co_await MainActor::shared().call(std::move(op));
    };
    co_return destination;
}

void ExperimentalDiscordAudioRelayController::pause(std::uint64_t epoch) {
    if (epoch != activeEpoch_) return;
    ring_->closeIfEpoch(epoch);
    setState(DiscordAudioRelayState::paused());
}

void ExperimentalDiscordAudioRelayController::resume(std::uint64_t epoch, RationalTime notBefore) {
    if (epoch != activeEpoch_ || !transport_) return;
    ring_->reopenIfEpoch(epoch, notBefore);
    setState(DiscordAudioRelayState::ready());
}

void ExperimentalDiscordAudioRelayController::endSession(std::uint64_t epoch, std::optional<std::string> failureMessage) {
    if (epoch != activeEpoch_) return;
    ring_->closeIfEpoch(epoch);
    endTransport(failureMessage ? DiscordAudioRelayState::failed(*failureMessage) : DiscordAudioRelayState::off());
}

void ExperimentalDiscordAudioRelayController::handleEnded(std::uint64_t epoch) {
    if (epoch != activeEpoch_) return;
    // The pipeline's end of the audio often arrives after a terminal barrier that reported a
    // failure; the user must still see why the relay failed, so a failure is kept.
    endTransport(state_.isFailed() ? state_ : DiscordAudioRelayState::off());
}

void ExperimentalDiscordAudioRelayController::receive(const core::LiveAudioOutputEvent& event) {
    if (const auto* ended = std::get_if<core::LiveAudioOutputEvent::Ended>(&event.value)) {
        const std::uint64_t epoch = ended->epoch;
        ring_->closeIfEpoch(epoch);
        onMainActor(weak_from_this(), [epoch](ExperimentalDiscordAudioRelayController& c) { c.handleEnded(epoch); });
        return;
    }
    const auto& frame = std::get<core::LiveAudioOutputEvent::Samples>(event.value).frame;
    if (!ring_->offer(frame)) return;
    const std::uint64_t epoch = frame.epoch;
    onMainActor(weak_from_this(), [epoch](ExperimentalDiscordAudioRelayController& c) {
        if (epoch == c.activeEpoch_ && c.state_ == DiscordAudioRelayState::ready()) {
            c.setState(DiscordAudioRelayState::live());
        }
    });
}

void ExperimentalDiscordAudioRelayController::endTransport(DiscordAudioRelayState nextState) {
    ring_->close();
    if (transport_) retire(std::move(transport_));
    setState(std::move(nextState));
}

void ExperimentalDiscordAudioRelayController::retire(std::shared_ptr<DiscordAudioTransport> transport) {
    transportLane_.post([transport = std::move(transport)] { transport->stop(); });
}

void ExperimentalDiscordAudioRelayController::setState(DiscordAudioRelayState state) {
    if (state == state_) return;
    state_ = std::move(state);
    if (stateHandler) stateHandler(state_);
}

}  // namespace zentavo::app
