#pragma once

#include "ZentavoCore/Capture/CaptureFilterRecipe.h"
#include "ZentavoCore/Capture/CaptureHandlers.h"
#include "ZentavoCore/Capture/CaptureTransitionController.h"
#include "ZentavoCore/Capture/CaptureTransitionSnapshot.h"
#include "ZentavoCore/Capture/ProtectedApplicationSampleGuard.h"
#include "ZentavoCore/Selection/DisplayIdentity.h"
#include "ZentavoCore/Selection/Geometry.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

#include <asio/awaitable.hpp>

#include <optional>

namespace zentavo::core {

// How the recording coordinator drives screen capture, so it can run against a substitute.
class ScreenCaptureControlling {
public:
    virtual ~ScreenCaptureControlling() = default;

    // Opens the session's streams; on failure nothing stays open. `sampleHandler` receives every
    // admitted sample; `droppedVideoHandler` each video frame dropped because too many are still
    // being handled; the two failure handlers the live relay's and the capture's failures.
    virtual asio::awaitable<void> start(DisplayIdentity displayIdentity, Size canvasSize, RecordingSettings settings,
                                        CapturedSampleHandler sampleHandler, CaptureSignalHandler droppedVideoHandler,
                                        CaptureMessageHandler liveAudioFailureHandler,
                                        CaptureMessageHandler failureHandler) = 0;
    // Moves the running capture to a whole display.
    virtual asio::awaitable<void> switchDisplay(DisplayIdentity identity, bool includeRecorderWindows) = 0;
    // Never throws: every problem is a failed result. By default only a whole-display recipe
    // whose expected identity names the target display is honoured, through switchDisplay, and
    // answered with generation 0 (a generation no transition controller hands out).
    virtual asio::awaitable<CaptureFilterTransitionResult> updateCaptureFilter(CaptureFilterRecipe recipe);
    // No snapshot by default.
    virtual asio::awaitable<std::optional<CaptureTransitionSnapshot>> captureTransitionSnapshot();
    // No set by default.
    virtual asio::awaitable<std::optional<ProcessIdentifierSet>> currentProtectedProcessIdentifiers();
    // Keeps the session's protected-sample guards alive for as long as the caller holds the
    // answer, beyond stop(). Samples they admitted may still wait in the media pipeline (the sound
    // a mixer holds for a source that delivers long blocks); a guard that is gone refuses them all,
    // so a stop alone would lose them. Nothing by default.
    virtual asio::awaitable<std::shared_ptr<const void>> retainSampleGuards();
    // Ends the session's streams.
    virtual asio::awaitable<void> stop() = 0;

protected:
    ScreenCaptureControlling() = default;
    ScreenCaptureControlling(const ScreenCaptureControlling&) = default;
    ScreenCaptureControlling& operator=(const ScreenCaptureControlling&) = default;
};

}  // namespace zentavo::core
