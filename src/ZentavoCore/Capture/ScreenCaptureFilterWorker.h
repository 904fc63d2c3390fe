#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Time/RationalTime.h"
#include "Platform/Capture/CaptureStream.h"
#include "ZentavoCore/Capture/AppliedCaptureFilter.h"
#include "ZentavoCore/Capture/CaptureContentProviding.h"
#include "ZentavoCore/Capture/CaptureFilterRecipe.h"
#include "ZentavoCore/Capture/CaptureTransitionResult.h"
#include "ZentavoCore/Capture/StreamOutputBridge.h"
#include "ZentavoCore/Discovery/ApplicationProcessIdentity.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>

namespace zentavo::core {

// The clock of the streams' presentation times.
using HostTimeSource = std::function<RationalTime()>;

// Carries out one filter transition of a running session's visual stream: holds video back at
// the gate, resolves the recipe against fresh content, hands the new filter to the stream,
// rebinds the guard and reopens the gate under the new generation. A failure reopens video
// under the old generation only while the protected binding is intact; after a protected
// launch the gate stays shut (or admission is left to the invalidated guard) until a later
// transition excludes the new process.
class ScreenCaptureFilterWorker final : public Actor {
public:
    ScreenCaptureFilterWorker(std::shared_ptr<platform::CaptureStream> stream, std::shared_ptr<StreamOutputBridge> bridge,
                              ApplicationProcessIdentity currentProcess,
                              std::shared_ptr<CaptureContentProviding> contentProvider, HostTimeSource hostTime);

    // Fails with CaptureEngineError or the platform's error unchanged.
    asio::awaitable<AppliedCaptureFilter> apply(CaptureTransitionRequest<CaptureFilterRecipe> request);

private:
    asio::awaitable<AppliedCaptureFilter> applyOnActor(CaptureTransitionRequest<CaptureFilterRecipe> request);
    // The transition's steps up to the reopened gate; throws at the first failure.
    asio::awaitable<AppliedCaptureFilter> transition(CaptureTransitionRequest<CaptureFilterRecipe> request);

    const std::shared_ptr<platform::CaptureStream> stream_;
    const std::shared_ptr<StreamOutputBridge> bridge_;
    const ApplicationProcessIdentity currentProcess_;
    const std::shared_ptr<CaptureContentProviding> contentProvider_;
    const HostTimeSource hostTime_;
};

}  // namespace zentavo::core
