/*
 * Plays the relay's ring by handing PulseSinkPlayback a callback that pulls frames from it.
 * start() builds the playback and turns its error into a DiscordAudioRelayError; stop() destroys
 * it.
 */
#include "ZentavoApp/Relay/PulseRelayAudioTransport.h"

#include "Platform/Audio/PulseSinkPlayback.h"
#include "ZentavoApp/Relay/DiscordAudioRelayError.h"

namespace zentavo::app {

namespace {

DiscordAudioRelayError::Case relayCase(platform::PulseSinkPlaybackError::Step step) {
    using Step = platform::PulseSinkPlaybackError::Step;
    using Case = DiscordAudioRelayError::Case;
    switch (step) {
        case Step::loadSink: return Case::cannotCreateSink;
        case Step::createStream: return Case::cannotCreateFormat;
        case Step::connect:
        case Step::startStream: return Case::cannotStartPlayback;
    }
    // Reached only by a step value that no case names; without it the function would end without a
    // return value.
    return Case::cannotStartPlayback;
}

}  // namespace

PulseRelayAudioTransport::PulseRelayAudioTransport(std::shared_ptr<DiscordAudioRingBuffer> ring)
    : ring_(std::move(ring)) {}

PulseRelayAudioTransport::~PulseRelayAudioTransport() { stop(); }

DiscordAudioTransportFactory PulseRelayAudioTransport::factory() {
    return [](std::shared_ptr<DiscordAudioRingBuffer> ring) -> std::unique_ptr<DiscordAudioTransport> {
        return std::make_unique<PulseRelayAudioTransport>(std::move(ring));
    };
}

void PulseRelayAudioTransport::start() {
    // An earlier playback goes first, so two never hold the same sink name, and playback_ stays
    // empty if the constructor below throws.
    stop();
    platform::PulseSinkPlayback::Options options;
    options.sinkName = sinkName;
    options.sinkDescription = sinkDescription;
    options.streamName = streamName;
    options.threadName = "zentavo-relay";
    try {
        // The callback holds its own reference to the ring, so the ring lives at least as long as
        // the callback.
        playback_ = std::make_unique<platform::PulseSinkPlayback>(
            options, [ring = ring_](float* interleaved, std::int64_t frames) { ring->renderInterleaved(frames, interleaved); });
    } catch (const platform::PulseSinkPlaybackError& error) {
        throw DiscordAudioRelayError(relayCase(error.step()), error.detail());
    }
}

void PulseRelayAudioTransport::stop() { playback_.reset(); }

}  // namespace zentavo::app
