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

    // A filter of a display less some applications names only what it leaves out, so an
    // application launched after the filter was made would be drawn the moment it maps a
    // window. While this holds, the stream's delegate is asked about every application such a
    // filter would draw, on the capture thread, before the first frame that would show it; its
    // windows stay out of every frame (as excluded ones do) until it answers yes. Asked again
    // after each filter update. Answers quickly: a frame waits for it.
    [[nodiscard]] virtual bool screensApplications() const { return false; }
    [[nodiscard]] virtual bool admitsApplication(const CaptureShownApplication& /*application*/) { return true; }

protected:
    CaptureStreamOutput() = default;
    CaptureStreamOutput(const CaptureStreamOutput&) = default;
    CaptureStreamOutput& operator=(const CaptureStreamOutput&) = default;
};

}  // namespace zentavo::platform
