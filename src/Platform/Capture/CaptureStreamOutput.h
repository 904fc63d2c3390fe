#pragma once

#include "Platform/Capture/CaptureSampleBuffer.h"

#include <string>

namespace zentavo::platform {

enum class CaptureOutputType { screen, audio, microphone };

// The receiver of a stream's samples and its delegate. Samples arrive on the serial queue that
// was given for their output type, one at a time; the stop notice may arrive on any thread.
// Implementations return quickly and never wait for the consumer.
class CaptureStreamOutput {
public:
    virtual ~CaptureStreamOutput() = default;

    virtual void receiveSample(const CaptureSampleBufferRef& sampleBuffer, CaptureOutputType type) = 0;
    // The stream stopped on its own; `message` describes why.
    virtual void didStopWithError(const std::string& message) = 0;

protected:
    CaptureStreamOutput() = default;
    CaptureStreamOutput(const CaptureStreamOutput&) = default;
    CaptureStreamOutput& operator=(const CaptureStreamOutput&) = default;
};

}  // namespace zentavo::platform
