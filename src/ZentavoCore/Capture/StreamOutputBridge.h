#pragma once

#include "Platform/Capture/CaptureStreamOutput.h"
#include "ZentavoCore/Capture/BoundedSampleDispatcher.h"
#include "ZentavoCore/Capture/CaptureHandlers.h"
#include "ZentavoCore/Capture/ProtectedApplicationSampleGuard.h"
#include "ZentavoCore/Capture/VideoSampleIngressGate.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace zentavo::core {

// Where a capture stream's samples enter the recorder. On the calling callback queue and
// without waiting: microphone audio goes straight to the dispatcher; system audio passes the
// protected-sample guard; video passes the ingress gate, then the guard. Every drop here is
// silent. The stream's stop notice goes to the failure handler from a new task.
class StreamOutputBridge final : public platform::CaptureStreamOutput {
public:
    StreamOutputBridge(std::shared_ptr<BoundedSampleDispatcher> dispatcher, CaptureMessageHandler failureHandler,
                       std::shared_ptr<VideoSampleIngressGate> videoIngressGate,
                       std::shared_ptr<ProtectedApplicationSampleGuard> protectedSampleGuard,
                       CapturedMediaType audioMediaType);

    void receiveSample(const platform::CaptureSampleBufferRef& sampleBuffer,
                               platform::CaptureOutputType type) override;
    void didStopWithError(const std::string& message) override;
    // Frames show an application the filter does not name only once the guard has looked at it:
    // a protected one stays out of the picture, and its launch is reported to the guard at once.
    [[nodiscard]] bool screensApplications() const override;
    [[nodiscard]] bool admitsApplication(const platform::CaptureShownApplication& application) override;

    // Before a filter change: shuts the gate, lets every video callback already queued finish,
    // then waits until the consumer has handled every sample accepted so far.
    asio::awaitable<void> beginVideoTransition();
    // Closes the gate for good, then the dispatcher; accepted samples are still delivered.
    void close();
    // Waits until every accepted sample has been handled.
    asio::awaitable<void> drain();

    [[nodiscard]] const std::shared_ptr<BoundedSampleDispatcher>& dispatcher() const { return dispatcher_; }
    [[nodiscard]] const std::shared_ptr<VideoSampleIngressGate>& videoIngressGate() const { return videoIngressGate_; }
    [[nodiscard]] const std::shared_ptr<ProtectedApplicationSampleGuard>& protectedSampleGuard() const {
        return protectedSampleGuard_;
    }
    [[nodiscard]] CapturedMediaType audioMediaType() const { return audioMediaType_; }

private:
    const std::shared_ptr<BoundedSampleDispatcher> dispatcher_;
    const CaptureMessageHandler failureHandler_;
    const std::shared_ptr<VideoSampleIngressGate> videoIngressGate_;
    const std::shared_ptr<ProtectedApplicationSampleGuard> protectedSampleGuard_;
    const CapturedMediaType audioMediaType_;
};

}  // namespace zentavo::core
