/*
 * Sorts the samples of a capture stream by output type, asks the gate and the guard whether they
 * may enter, and submits the admitted ones to the dispatcher with the generation and authorization
 * they were admitted under. The same object prepares filter changes: beginVideoTransition()
 * empties the path from callback to consumer before the filter is replaced. Gate, guard and
 * dispatcher are shared with other holders through the accessors, so a change made there affects
 * the next sample here.
 */
#include "ZentavoCore/Capture/StreamOutputBridge.h"

namespace zentavo::core {

StreamOutputBridge::StreamOutputBridge(std::shared_ptr<BoundedSampleDispatcher> dispatcher,
                                       CaptureMessageHandler failureHandler,
                                       std::shared_ptr<VideoSampleIngressGate> videoIngressGate,
                                       std::shared_ptr<ProtectedApplicationSampleGuard> protectedSampleGuard,
                                       CapturedMediaType audioMediaType)
    : dispatcher_(std::move(dispatcher)),
      failureHandler_(std::move(failureHandler)),
      videoIngressGate_(std::move(videoIngressGate)),
      protectedSampleGuard_(std::move(protectedSampleGuard)),
      audioMediaType_(audioMediaType) {}

void StreamOutputBridge::receiveSample(const platform::CaptureSampleBufferRef& sampleBuffer,
                                               platform::CaptureOutputType type) {
    // A null buffer has no presentation time to judge, so it is dropped before anything
    // dereferences it.
    if (!sampleBuffer) {
        return;
    }
    CapturedSample sample;
    sample.sampleBuffer = sampleBuffer;
    switch (type) {
    case platform::CaptureOutputType::microphone:
        sample.type = CapturedMediaType::microphone;
        break;
    case platform::CaptureOutputType::audio: {
        auto admission = protectedSampleGuard_->admission(sampleBuffer->presentationTime);
        const auto* accepted = std::get_if<ProtectedSampleAccept>(&admission);
        if (accepted == nullptr) {
            return;
        }
        // System audio is labelled with the type chosen at construction, and carries no content
        // generation because it does not pass the video gate.
        sample.type = audioMediaType_;
        sample.protectedAuthorization = accepted->authorization;
        break;
    }
    case platform::CaptureOutputType::screen: {
        // The gate comes first, so a frame held back by a transition does not reach the guard at
        // all.
        const auto generation = videoIngressGate_->admit(sampleBuffer->presentationTime);
        if (!generation) {
            return;
        }
        auto admission = protectedSampleGuard_->admission(sampleBuffer->presentationTime);
        const auto* accepted = std::get_if<ProtectedSampleAccept>(&admission);
        if (accepted == nullptr) {
            return;
        }
        sample.type = CapturedMediaType::video;
        sample.contentGeneration = *generation;
        sample.protectedAuthorization = accepted->authorization;
        break;
    }
    default:
        return;
    }
    dispatcher_->submit(std::move(sample));
}

bool StreamOutputBridge::screensApplications() const { return protectedSampleGuard_->protectsAnyApplication(); }

bool StreamOutputBridge::admitsApplication(const platform::CaptureShownApplication& application) {
    return protectedSampleGuard_->admitsShownApplication(ApplicationIdentity::reported(application.bundleIdentifier, application.name));
}

void StreamOutputBridge::didStopWithError(const std::string& message) { notifyInNewTask(failureHandler_, message); }

// The order matters: a callback admitted just before the hold may not have submitted its frame
// yet. The fence waits for that callback, and only then does drain() cover its sample; draining
// first could miss it.
asio::awaitable<void> StreamOutputBridge::beginVideoTransition() {
    videoIngressGate_->holdForTransition();
    co_await videoIngressGate_->callbackQueueFence();
    co_await dispatcher_->drain();
}

// The gate closes first, so new frames are already refused when the dispatcher shuts.
void StreamOutputBridge::close() {
    videoIngressGate_->close();
    dispatcher_->close();
}

asio::awaitable<void> StreamOutputBridge::drain() { co_await dispatcher_->drain(); }

}  // namespace zentavo::core
