#pragma once

#include "ZentavoApp/Relay/DiscordAudioTransport.h"

#include <memory>
#include <string>

namespace zentavo::platform {
class PulseSinkPlayback;
}

namespace zentavo::app {

// Plays the relay's ring into a null sink of its own, "Zentavo Live Audio", which Zentavo
// loads for the relay session and unloads at its end (platform::PulseSinkPlayback). A meeting
// application records the sink's monitor as its microphone; nothing of it is heard on the
// speakers, which is what the local mute achieves elsewhere. The ring is read on the sound
// server connection's thread, which only copies from it.
class PulseRelayAudioTransport final : public DiscordAudioTransport {
public:
    static constexpr const char* sinkName = "zentavo_live_audio";
    static constexpr const char* sinkDescription = "Zentavo Live Audio";
    static constexpr const char* streamName = "Zentavo Live Audio";

    explicit PulseRelayAudioTransport(std::shared_ptr<DiscordAudioRingBuffer> ring);
    ~PulseRelayAudioTransport() override;
    PulseRelayAudioTransport(const PulseRelayAudioTransport&) = delete;
    PulseRelayAudioTransport& operator=(const PulseRelayAudioTransport&) = delete;

    void start() override;
    void stop() override;

    [[nodiscard]] static DiscordAudioTransportFactory factory();

private:
    std::shared_ptr<DiscordAudioRingBuffer> ring_;
    std::unique_ptr<platform::PulseSinkPlayback> playback_;
};

}  // namespace zentavo::app
