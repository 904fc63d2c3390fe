#pragma once

#include "ZentavoApp/Relay/DiscordAudioRingBuffer.h"

#include <functional>
#include <memory>

namespace zentavo::app {

// Plays the relay's ring for one relay session. start() throws DiscordAudioRelayError and
// leaves nothing running when it does; stop() is safe to call twice or without a start.
class DiscordAudioTransport {
public:
    virtual ~DiscordAudioTransport() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

using DiscordAudioTransportFactory =
    std::function<std::unique_ptr<DiscordAudioTransport>(std::shared_ptr<DiscordAudioRingBuffer> ring)>;

}  // namespace zentavo::app
