#pragma once

#include "Foundation/Concurrency/Task.h"
#include "ZentavoCore/Capture/CaptureHandlers.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace zentavo::core {

// Hands a stream's admitted samples to the consumer one at a time, in acceptance order, without
// ever making the platform's callback queue wait: each accepted sample gets a task chained to
// the previous one. The back-pressure is the in-flight limit, not blocking. A slow consumer
// makes video frames drop (each reported); audio that backs up past its limit stops the whole
// intake with one report, because silently losing audio would corrupt the recording.
// Always owned by a shared_ptr; its tasks refer to it weakly.
class BoundedSampleDispatcher : public std::enable_shared_from_this<BoundedSampleDispatcher> {
public:
    // In flight: from acceptance until the consumer has finished with the sample.
    static constexpr std::int64_t videoLimit = 3;
    static constexpr std::int64_t audioLimit = 128;
    static constexpr std::string_view overflowMessage =
        "Capture audio dispatcher overflowed; recording stopped to prevent silent audio loss.";

    [[nodiscard]] static std::shared_ptr<BoundedSampleDispatcher> make(CapturedSampleHandler handler,
                                                                      CaptureSignalHandler droppedVideoHandler,
                                                                      CaptureMessageHandler fatalErrorHandler);

    // Never waits; accepts the sample for in-order handling or drops it.
    void submit(CapturedSample sample);
    // Stops accepting; samples accepted before are still handled.
    void close();
    // Waits until every accepted sample has been handled.
    asio::awaitable<void> drain();

    struct Counts {
        std::int64_t videoInFlight = 0;
        std::int64_t audioInFlight = 0;
        bool acceptsSamples = true;
    };
    [[nodiscard]] Counts counts() const;
    // The task handling the most recently accepted sample, if any.
    [[nodiscard]] std::optional<Task<void>> processingTail() const;

private:
    struct Handlers {
        CapturedSampleHandler sample;
        CaptureSignalHandler droppedVideo;
        CaptureMessageHandler fatalError;
    };
    struct Passkey {};

public:
    BoundedSampleDispatcher(Passkey, Handlers handlers);

private:
    void complete(CapturedMediaType type);
    static asio::awaitable<void> handle(std::optional<Task<void>> previous, std::shared_ptr<const Handlers> handlers,
                                        CapturedSample sample, std::weak_ptr<BoundedSampleDispatcher> dispatcher);

    mutable std::mutex lock_;
    std::int64_t videoInFlight_ = 0;
    std::int64_t audioInFlight_ = 0;
    std::optional<Task<void>> processingTail_;
    bool acceptsSamples_ = true;
    bool reportedAudioOverflow_ = false;
    const std::shared_ptr<const Handlers> handlers_;
};

}  // namespace zentavo::core
