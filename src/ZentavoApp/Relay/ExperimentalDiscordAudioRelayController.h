#pragma once

#include "Foundation/Concurrency/SerialQueue.h"
#include "ZentavoApp/Relay/DiscordAudioRelayState.h"
#include "ZentavoApp/Relay/DiscordAudioRingBuffer.h"
#include "ZentavoApp/Relay/DiscordAudioTransport.h"
#include "ZentavoCore/Media/LiveAudioOutput.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::app {

// Plays the live session's system audio for a meeting application. On Linux the playback goes
// into a null sink of its own ("Zentavo Live Audio") whose monitor the meeting application
// picks as its microphone; nothing of it reaches the speakers, so no local mute is needed.
//
// Everything but receive() runs on the main actor. receive() is called by the media pipeline
// on its own actor: it only offers audio to the ring and posts state changes to the main actor.
class ExperimentalDiscordAudioRelayController final
    : public core::LiveAudioOutputSink,
      public std::enable_shared_from_this<ExperimentalDiscordAudioRelayController> {
public:
    explicit ExperimentalDiscordAudioRelayController(DiscordAudioTransportFactory transportFactory);
    ~ExperimentalDiscordAudioRelayController() override;

    // Starts a fresh transport for a new relay epoch and returns the session's destination.
    // Throws the transport's DiscordAudioRelayError after moving to `failed`. The transport
    // starts in the relay's own lane (a sound server that does not answer takes its time-out
    // per step), so the main actor goes on meanwhile.
    asio::awaitable<core::LiveAudioOutputDestination> prepareSession();

    void receive(const core::LiveAudioOutputEvent& event) override;

    [[nodiscard]] const DiscordAudioRelayState& state() const { return state_; }
    [[nodiscard]] std::uint64_t activeEpoch() const { return activeEpoch_; }
    [[nodiscard]] bool hasTransport() const { return transport_ != nullptr; }
    [[nodiscard]] const std::shared_ptr<DiscordAudioRingBuffer>& ring() const { return ring_; }

    // Called after every change of the state, on the main actor.
    std::function<void(const DiscordAudioRelayState&)> stateHandler;

    // Reached through the destination's barriers.
    void pause(std::uint64_t epoch);
    void resume(std::uint64_t epoch, RationalTime notBefore);
    void endSession(std::uint64_t epoch, std::optional<std::string> failureMessage);

private:
    void endTransport(DiscordAudioRelayState nextState);
    // Stops a transport off the main actor: stopping waits for the sound server too.
    void retire(std::shared_ptr<DiscordAudioTransport> transport);
    void setState(DiscordAudioRelayState state);
    void handleEnded(std::uint64_t epoch);

    DiscordAudioTransportFactory transportFactory_;
    std::shared_ptr<DiscordAudioRingBuffer> ring_;
    // Shared with the blocking work that starts or stops it.
    std::shared_ptr<DiscordAudioTransport> transport_;
    // Every start and stop of a transport runs here, in the order asked for, so they reach the
    // sound server one at a time (the relay's sink has one name). A lane of its own over the
    // blocking-work threads: a stop queued behind a slow start waits in the lane, not on a
    // blocking-work thread that other work needs.
    SerialQueue transportLane_;
    std::uint64_t activeEpoch_ = 0;
    DiscordAudioRelayState state_;
};

}  // namespace zentavo::app
