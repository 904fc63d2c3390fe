#pragma once

#include "ZentavoApp/Relay/DiscordAudioTransport.h"

#include <memory>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace zentavo::app {

// Plays the relay's ring into a null sink of its own, "Zentavo Live Audio", which Zentavo
// loads for the relay session and unloads at its end. A meeting application records the
// sink's monitor as its microphone; nothing of it is heard on the speakers, which is what the
// local mute achieves elsewhere. The stream's write callback runs on PulseAudio's thread and
// only copies from the ring.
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
    static void write(pa_stream* stream, std::size_t bytes, void* self);

    std::shared_ptr<DiscordAudioRingBuffer> ring_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::uint32_t moduleIndex_ = 0xFFFFFFFFU;
};

}  // namespace zentavo::app
