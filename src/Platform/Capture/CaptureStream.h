#pragma once

#include "Foundation/Concurrency/SerialQueue.h"
#include "Platform/Capture/CaptureContentFilter.h"
#include "Platform/Capture/CaptureStreamConfiguration.h"
#include "Platform/Capture/CaptureStreamOutput.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace zentavo::platform {

// One capture stream: screen frames of a content filter and, as configured, system audio and
// microphone audio. Operations may be called from any executor; their completions may come
// from any thread. Failures throw the platform's error (typically CaptureStreamError).
class CaptureStream {
public:
    virtual ~CaptureStream() = default;

    // Delivers `type` samples to `output` on `queue`. Called before start; throws when the
    // output cannot be added.
    virtual void addStreamOutput(std::shared_ptr<CaptureStreamOutput> output, CaptureOutputType type,
                                 std::shared_ptr<const SerialQueue> queue) = 0;
    virtual asio::awaitable<void> startCapture() = 0;
    // Swaps the filter between two frames: no frame is composed half under the old filter.
    virtual asio::awaitable<void> updateContentFilter(CaptureContentFilter filter) = 0;
    // After it returns no further sample is delivered. Stopping a stream that never started
    // may fail; the engine passes that on like any other error.
    virtual asio::awaitable<void> stopCapture() = 0;

protected:
    CaptureStream() = default;
    CaptureStream(const CaptureStream&) = default;
    CaptureStream& operator=(const CaptureStream&) = default;
};

// Builds streams; the delegate is told when the stream stops on its own.
class CaptureStreamFactory {
public:
    virtual ~CaptureStreamFactory() = default;

    [[nodiscard]] virtual std::shared_ptr<CaptureStream> makeStream(CaptureContentFilter filter,
                                                                   CaptureStreamConfiguration configuration,
                                                                   std::shared_ptr<CaptureStreamOutput> delegate) = 0;

protected:
    CaptureStreamFactory() = default;
    CaptureStreamFactory(const CaptureStreamFactory&) = default;
    CaptureStreamFactory& operator=(const CaptureStreamFactory&) = default;
};

}  // namespace zentavo::platform
