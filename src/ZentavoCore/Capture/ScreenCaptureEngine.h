#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Uuid/Uuid.h"
#include "Platform/Capture/CaptureStream.h"
#include "ZentavoCore/Capture/CaptureContentProviding.h"
#include "ZentavoCore/Capture/ScreenCaptureControlling.h"
#include "ZentavoCore/Capture/ScreenCaptureFilterWorker.h"
#include "ZentavoCore/Capture/StreamOutputBridge.h"
#include "ZentavoCore/Capture/WorkspaceApplicationLifecycle.h"
#include "ZentavoCore/Discovery/ApplicationProcessIdentity.h"

#include <asio/awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zentavo::core {

// What the engine reaches the platform through.
struct ScreenCaptureEnvironment {
    std::shared_ptr<CaptureContentProviding> content;
    std::shared_ptr<platform::CaptureStreamFactory> streams;
    std::shared_ptr<WorkspaceApplicationLifecycle> workspace;
    HostTimeSource hostTime;  // the host clock when empty
    // The recorder's own identity for filter resolution; this process and its bundle when absent.
    std::optional<ApplicationProcessIdentity> currentProcess;
};

// A finished-once signal through which a stop waits for a start in progress, and a second
// stop for the first.
using CaptureOperationCompletion = OneShotEvent;

// The one implementation of ScreenCaptureControlling. For each session it owns up to three
// streams (visual, stable audio, live-audio relay) and the objects that carry their samples.
// A start and a stop share one session token: every wait lets other calls in, so each
// operation re-reads the lifecycle after a wait and acts only while it still owns it. A start
// rolls back only what it still owns; a stop that overtakes a start does the take-down; streams
// always stop in the order relay, stable audio, visual.
// The engine must outlive its operations (the application keeps one for its whole life).
class ScreenCaptureEngine final : public ScreenCaptureControlling, public Actor {
public:
    explicit ScreenCaptureEngine(ScreenCaptureEnvironment environment);

    // Throws RecordingStateError when a session exists, CaptureEngineError or the platform's error
    // when a step fails (everything is rolled back first), CancellationError when a stop took over.
    asio::awaitable<void> start(DisplayIdentity displayIdentity, Size canvasSize, RecordingSettings settings,
                                CapturedSampleHandler sampleHandler, CaptureSignalHandler droppedVideoHandler,
                                CaptureMessageHandler liveAudioFailureHandler,
                                CaptureMessageHandler failureHandler) override;
    asio::awaitable<void> switchDisplay(DisplayIdentity identity, bool includeRecorderWindows) override;
    asio::awaitable<CaptureFilterTransitionResult> updateCaptureFilter(CaptureFilterRecipe recipe) override;
    asio::awaitable<std::optional<CaptureTransitionSnapshot>> captureTransitionSnapshot() override;
    asio::awaitable<std::optional<ProcessIdentifierSet>> currentProtectedProcessIdentifiers() override;
    asio::awaitable<std::shared_ptr<const void>> retainSampleGuards() override;
    // Throws the first stream-stop error (relay before stable audio before visual); even then
    // every stream has been asked to stop, every bridge closed and drained, and the engine is idle.
    asio::awaitable<void> stop() override;

    // The relay's message when a meeting-application process it excluded is replaced.
    static constexpr std::string_view relayProcessChangedMessage =
        "Discord restarted or changed its audio process. Restart Live Share to safely re-arm audio.";

    enum class Phase { starting, running, stopping, idle };
    // Where the engine stands and which session objects it holds, for diagnostics and tests.
    struct Summary {
        Phase phase = Phase::idle;
        bool holdsVisualStream = false;
        bool holdsAudioStream = false;
        bool holdsLiveAudioStream = false;
        bool holdsTransitionMachinery = false;
        bool holdsSettings = false;
        bool holdsStartupCompletion = false;
        bool holdsShutdownCompletion = false;
    };
    asio::awaitable<Summary> summary();

private:
    struct Starting { Uuid token; friend bool operator==(const Starting&, const Starting&) = default; };
    struct Running { Uuid token; friend bool operator==(const Running&, const Running&) = default; };
    struct Stopping { Uuid token; friend bool operator==(const Stopping&, const Stopping&) = default; };
    struct Idle { friend bool operator==(const Idle&, const Idle&) = default; };
    using Lifecycle = std::variant<Starting, Running, Stopping, Idle>;

    struct StartArguments;
    struct Streams {
        std::shared_ptr<platform::CaptureStream> visual;
        std::shared_ptr<StreamOutputBridge> visualBridge;
        std::shared_ptr<platform::CaptureStream> audio;
        std::shared_ptr<StreamOutputBridge> audioBridge;
        std::shared_ptr<platform::CaptureStream> liveAudio;
        std::shared_ptr<StreamOutputBridge> liveAudioBridge;
    };

    struct Session {
        Streams streams;
        std::shared_ptr<ScreenCaptureFilterWorker> worker;
        std::shared_ptr<CaptureFilterTransitionController> controller;
    };

    asio::awaitable<void> startOnActor(std::shared_ptr<StartArguments> arguments);
    // Resolves the first filter and builds every stream with its bridge, and the transition
    // machinery; nothing is stored in the engine yet.
    [[nodiscard]] Session buildSession(const StartArguments& arguments,
                                       const std::shared_ptr<ProtectedApplicationSampleGuard>& visualGuard,
                                       const ShareableContent& content) const;
    asio::awaitable<void> startSteps(Uuid token, std::shared_ptr<StartArguments> arguments);
    void checkToken(const Uuid& token) const;
    asio::awaitable<void> stopOnActor();
    asio::awaitable<void> rollBack(Uuid token);

    // The shared teardown, in its steps.
    std::shared_ptr<CaptureOperationCompletion> beginTeardown(const Uuid& token);
    void closeBridges();
    asio::awaitable<void> closeTransitionController();
    // Stops relay, stable audio, visual, one after another; the first error, if any.
    static asio::awaitable<std::exception_ptr> stopStreams(Streams streams);
    static asio::awaitable<void> drainBridges(Streams streams);
    void releaseSession();
    void endTeardown(const std::shared_ptr<CaptureOperationCompletion>& completion);
    [[nodiscard]] Streams currentStreams() const;

    const ScreenCaptureEnvironment environment_;
    Streams streams_;
    std::shared_ptr<CaptureFilterTransitionController> transitionController_;
    std::shared_ptr<ScreenCaptureFilterWorker> transitionWorker_;
    std::optional<RecordingSettings> settings_;
    Lifecycle lifecycle_ = Idle{};
    std::shared_ptr<CaptureOperationCompletion> startupCompletion_;
    std::shared_ptr<CaptureOperationCompletion> shutdownCompletion_;
};

}  // namespace zentavo::core
