/*
 * Brings a capture session up: the content is read, each stream is built with its bridge, the
 * results are stored in the engine and the streams are started one after another. Building touches
 * no engine field, so a failure there leaves no stored stream to stop. Once stored, the streams
 * belong to whoever owns the lifecycle, either this start or a stop that overtook it. The token is
 * therefore checked after each wait in startSteps, and a failed start rolls back only while it is
 * still the owner.
 */
#include "ZentavoCore/Capture/ScreenCaptureEngine.h"

#include "Foundation/Text/TextOperations.h"
#include "Platform/System/BundleInfo.h"
#include "ZentavoCore/Capture/CaptureEngineError.h"
#include "ZentavoCore/Capture/CaptureStreamConfigurations.h"
#include "ZentavoCore/Capture/ScreenCaptureFilterFactory.h"
#include "ZentavoCore/Settings/RecordingStateError.h"

namespace zentavo::core {

// Held by shared pointer through the whole start, so the references that startSteps and
// buildSession take into it stay valid across the waits.
struct ScreenCaptureEngine::StartArguments {
    DisplayIdentity displayIdentity;
    Size canvasSize;
    RecordingSettings settings;
    CapturedSampleHandler sampleHandler;
    CaptureSignalHandler droppedVideoHandler;
    CaptureMessageHandler liveAudioFailureHandler;
    CaptureMessageHandler failureHandler;
};

namespace {

using Label = std::string_view;

std::shared_ptr<const SerialQueue> makeQueue(Label label) {
    return std::make_shared<const SerialQueue>(std::string(label), mediaExecutor());
}

// The audio-only streams have no video to report dropping.
CaptureSignalHandler ignoreDroppedVideo() {
    return []() -> asio::awaitable<void> { co_return; };
}

ApplicationIdentitySet identitySet(const std::vector<ApplicationIdentity>& identities) {
    return ApplicationIdentitySet(identities.begin(), identities.end());
}

// The meeting application's processes: its bundle identifier itself, or any identifier it
// prefixes with a dot (its helper processes).
bool matchesMeetingApplication(const ShareableApplication& application, const std::string& target) {
    // The caller passes target in lower case; only the bundle identifier is lowered here. With
    // com.example.chat as target, com.example.chat.helper matches and com.example.chatter does
    // not, because the dot is part of the prefix.
    const std::string bundle = lowercased(application.bundleIdentifier);
    return bundle == target || bundle.starts_with(target + ".");
}

}  // namespace

asio::awaitable<void> ScreenCaptureEngine::start(DisplayIdentity displayIdentity, Size canvasSize,
                                                 RecordingSettings settings, CapturedSampleHandler sampleHandler,
                                                 CaptureSignalHandler droppedVideoHandler,
                                                 CaptureMessageHandler liveAudioFailureHandler,
                                                 CaptureMessageHandler failureHandler) {
    auto arguments = std::make_shared<StartArguments>(StartArguments{
        std::move(displayIdentity), canvasSize, std::move(settings), std::move(sampleHandler),
        std::move(droppedVideoHandler), std::move(liveAudioFailureHandler), std::move(failureHandler)});
    auto operation = [this, arguments] { return startOnActor(arguments); };
    co_await call(std::move(operation));
}

void ScreenCaptureEngine::checkToken(const Uuid& token) const {
    // Compares the phase and the token together, so a stop in progress fails the check and so does
    // a start that belongs to another session.
    if (!(lifecycle_ == Lifecycle(Starting{token}))) {
        throw CancellationError();
    }
}

asio::awaitable<void> ScreenCaptureEngine::startOnActor(std::shared_ptr<StartArguments> arguments) {
    // From this test to the Starting assignment there is no wait, so two starts cannot both find
    // the engine idle.
    if (!std::holds_alternative<Idle>(lifecycle_)) {
        throw RecordingStateError::illegalTransition(RecordingPhase::recording, RecordingPhase::preparing);
    }
    const Uuid token = Uuid::random();
    const auto completion = std::make_shared<CaptureOperationCompletion>();
    lifecycle_ = Starting{token};
    startupCompletion_ = completion;

    // The error is carried out of the handler because C++ allows no co_await inside a catch block,
    // and the rollback has to wait.
    std::exception_ptr failure;
    try {
        co_await startSteps(token, std::move(arguments));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && lifecycle_ == Lifecycle(Starting{token})) {
        co_await rollBack(token);
    }
    // Otherwise a stop took over: what this start stored is the stop's to take down.
    if (startupCompletion_ == completion) {
        startupCompletion_.reset();
    }
    // Finished on success and failure alike, and before the rethrow, since an overtaking stop
    // waits for this signal before it stops the streams.
    completion->finish();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Runs without a wait, so no other call on the actor can change the lifecycle meanwhile. An
// exception leaves the engine's fields as they were, and the local objects are released by their
// destructors. The display ID must be present, because it is dereferenced here; startSteps has
// tested it by then.
ScreenCaptureEngine::Session ScreenCaptureEngine::buildSession(
    const StartArguments& arguments, const std::shared_ptr<ProtectedApplicationSampleGuard>& visualGuard,
    const ShareableContent& content) const {
    const auto& settings = arguments.settings;
    const auto& displayIdentity = arguments.displayIdentity;
    const std::uint32_t displayID = *displayIdentity.lastKnownDisplayID;
    const std::vector<ApplicationIdentity> protectedApplications = settings.protectedApplicationIdentities();
    const ApplicationProcessIdentity currentProcess =
        environment_.currentProcess
            ? *environment_.currentProcess
            : ApplicationProcessIdentity::currentProcess(platform::BundleInfo::main().bundleIdentifier());
    const std::shared_ptr<CaptureContentProviding> contentProvider = environment_.content;
    const DisplayIdentifierLookup lookup = [contentProvider](std::uint32_t id) {
        return contentProvider->systemPersistentIdentifier(id);
    };
    const ScreenCaptureFilterFactory::Context context{content, currentProcess, lookup};
    CaptureFilterRecipe displayRecipe;
    displayRecipe.target = capture_target::Display{displayID};
    displayRecipe.includeRecorderWindows = settings.includeRecorderWindows;
    displayRecipe.expectedDisplayIdentity = displayIdentity;
    displayRecipe.protectedApplications = protectedApplications;

    const bool dynamic = usesDynamicVisualSelection(settings.sourceMode);
    const ResolvedScreenCaptureFilter initial =
        dynamic ? ScreenCaptureFilterFactory::resolveInitialDynamicVisualFilter(displayIdentity, settings, context)
                : ScreenCaptureFilterFactory::resolve(displayRecipe, 0, context);
    // The guard was made without process IDs because the content had not been read yet; it gets
    // them here, from the filter the visual stream is about to use.
    visualGuard->updateBinding(initial.protectedApplicationIdentities, initial.protectedProcessIdentifiers, std::nullopt);

    // Audio gets its own stream only when the visual selection is dynamic and there is audio to
    // capture. Dynamic with the microphone alone gives true; dynamic without audio, or a mode that
    // is not dynamic with both kinds of audio, gives false.
    const bool separatesAudio = dynamic && (settings.capturesSystemAudio || settings.capturesMicrophone);
    auto& streamFactory = *environment_.streams;
    Streams built;

    // The visual stream.
    {
        const auto videoQueue = makeQueue(CaptureStreamConfigurations::videoQueueLabel);
        auto dispatcher = BoundedSampleDispatcher::make(arguments.sampleHandler, arguments.droppedVideoHandler,
                                                        arguments.failureHandler);
        auto gate = std::make_shared<VideoSampleIngressGate>(videoQueue);
        built.visualBridge = std::make_shared<StreamOutputBridge>(std::move(dispatcher), arguments.failureHandler,
                                                                  std::move(gate), visualGuard, CapturedMediaType::systemAudio);
        built.visual = streamFactory.makeStream(
            initial.filter,
            CaptureStreamConfigurations::makeVisualConfiguration(arguments.canvasSize, settings, separatesAudio),
            built.visualBridge);
        built.visual->addStreamOutput(built.visualBridge, platform::CaptureOutputType::screen, videoQueue);
        // Skipped when a separate audio stream exists, or the same sound would be captured by both
        // streams.
        if (!separatesAudio && settings.capturesSystemAudio) {
            built.visual->addStreamOutput(built.visualBridge, platform::CaptureOutputType::audio,
                                          makeQueue(CaptureStreamConfigurations::systemAudioQueueLabel));
        }
        if (!separatesAudio && settings.capturesMicrophone) {
            built.visual->addStreamOutput(built.visualBridge, platform::CaptureOutputType::microphone,
                                          makeQueue(CaptureStreamConfigurations::microphoneQueueLabel));
        }
    }

    // The stable-audio stream: the session's audio while the visual content follows the user.
    if (separatesAudio) {
        auto dispatcher =
            BoundedSampleDispatcher::make(arguments.sampleHandler, ignoreDroppedVideo(), arguments.failureHandler);
        // No protected identities: its display filter already leaves protected applications out.
        auto guard = ProtectedApplicationSampleGuard::make({}, {}, true, environment_.workspace);
        // The bridge is given a gate even here, though this stream has no screen output; the gate
        // gets a queue of its own.
        auto gate = std::make_shared<VideoSampleIngressGate>(
            makeQueue(CaptureStreamConfigurations::unusedVideoIngressQueueLabel));
        built.audioBridge = std::make_shared<StreamOutputBridge>(std::move(dispatcher), arguments.failureHandler,
                                                                 std::move(gate), std::move(guard),
                                                                 CapturedMediaType::systemAudio);
        auto configuration = CaptureStreamConfigurations::makeAudioConfiguration(settings);
        // Resolved from the whole-display recipe, not from the dynamic filter. Later filter
        // changes go through the worker, which is handed only the visual stream, so this filter
        // stays as it is when the picture moves.
        const auto audioFilter = ScreenCaptureFilterFactory::resolve(displayRecipe, 0, context);
        built.audio = streamFactory.makeStream(audioFilter.filter, std::move(configuration), built.audioBridge);
        if (settings.capturesSystemAudio) {
            built.audio->addStreamOutput(built.audioBridge, platform::CaptureOutputType::audio,
                                         makeQueue(CaptureStreamConfigurations::stableSystemAudioQueueLabel));
        }
        if (settings.capturesMicrophone) {
            built.audio->addStreamOutput(built.audioBridge, platform::CaptureOutputType::microphone,
                                         makeQueue(CaptureStreamConfigurations::stableMicrophoneQueueLabel));
        }
    }

    // The live-audio relay: every application's audio except the meeting application's.
    if (settings.liveAudioRelayEnabled) {
        // The relay's filter leaves out only the meeting application's processes, so a session
        // with protected applications is refused before a relay exists.
        if (!protectedApplications.empty()) {
            throw CaptureEngineError::invalidFilterRecipe();
        }
        const auto meeting = settings.liveAudioMeetingApplicationIdentity();
        if (!meeting || !meeting->bundleIdentifier) {
            throw CaptureEngineError::invalidFilterRecipe();
        }
        // The relay's filter is put together by hand instead of by the factory, so the display is
        // looked up here; one that is missing from the content fails the start.
        const auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                          [displayID](const ShareableDisplay& d) { return d.displayID == displayID; });
        if (display == content.displays.end()) {
            throw CaptureEngineError::invalidFilterRecipe();
        }
        const std::string target = lowercased(*meeting->bundleIdentifier);
        ApplicationIdentitySet relayIdentities;
        ProcessIdentifierSet relayProcesses;
        platform::DisplayExcludingApplications relayFilter{displayID, {}, {}};
        // If processes 410 and 415 match, both end up in the guard's set and in the filter's
        // exclusion list. An ID of zero or below does not enter the guard's set.
        for (const auto& application : content.applications) {
            if (!matchesMeetingApplication(application, target)) continue;
            relayIdentities.insert(application.identity());
            if (application.processID > 0) relayProcesses.insert(application.processID);
            relayFilter.excludedProcessIDs.push_back(application.processID);
        }
        // Without a match the relay would leave nobody out, so the start fails. The meeting
        // application has to be in the content before the session starts.
        if (relayIdentities.empty()) {
            throw CaptureEngineError::applicationUnavailable();
        }
        auto relayGuard = ProtectedApplicationSampleGuard::make(relayIdentities, relayProcesses, true, environment_.workspace);
        relayGuard->activateLifecycleObservers();
        relayGuard->updateBinding(relayIdentities, relayProcesses, std::nullopt);
        // Installed only now, so meeting processes already running raise no message.
        relayGuard->setInvalidationHandler([handler = arguments.liveAudioFailureHandler] {
            notifyInNewTask(handler, std::string(relayProcessChangedMessage));
        });
        // Relay trouble goes to the live-audio failure handler from the dispatcher, the bridge and
        // the guard alike, so it is reported apart from failures of the other streams.
        auto dispatcher = BoundedSampleDispatcher::make(arguments.sampleHandler, ignoreDroppedVideo(),
                                                        arguments.liveAudioFailureHandler);
        auto gate = std::make_shared<VideoSampleIngressGate>(
            makeQueue(CaptureStreamConfigurations::unusedVideoIngressQueueLabel));
        // Relay samples go to the same handler as the other streams' samples; the media type given
        // here differs from the systemAudio the other bridges get.
        built.liveAudioBridge = std::make_shared<StreamOutputBridge>(std::move(dispatcher),
                                                                     arguments.liveAudioFailureHandler, std::move(gate),
                                                                     std::move(relayGuard), CapturedMediaType::liveSystemAudio);
        built.liveAudio = streamFactory.makeStream(std::move(relayFilter),
                                                   CaptureStreamConfigurations::makeLiveAudioConfiguration(),
                                                   built.liveAudioBridge);
        built.liveAudio->addStreamOutput(built.liveAudioBridge, platform::CaptureOutputType::audio,
                                         makeQueue(CaptureStreamConfigurations::relayQueueLabel));
    }

    auto worker = std::make_shared<ScreenCaptureFilterWorker>(built.visual, built.visualBridge, currentProcess,
                                                              environment_.content, environment_.hostTime);
    // The closure owns a share of the worker, so the worker lives as long as the controller can
    // still call it.
    auto controller = CaptureFilterTransitionController::make(
        [worker](CaptureTransitionRequest<CaptureFilterRecipe> request) { return worker->apply(std::move(request)); });
    return Session{std::move(built), std::move(worker), std::move(controller)};
}


asio::awaitable<void> ScreenCaptureEngine::startSteps(Uuid token, std::shared_ptr<StartArguments> arguments) {
    const auto& settings = arguments->settings;
    const auto& displayIdentity = arguments->displayIdentity;
    if (!displayIdentity.lastKnownDisplayID) {
        throw CaptureEngineError::invalidFilterRecipe();
    }
    const std::vector<ApplicationIdentity> protectedApplications = settings.protectedApplicationIdentities();

    // The guard watches before the content is read, so a protected launch in between is caught.
    auto visualGuard = ProtectedApplicationSampleGuard::make(identitySet(protectedApplications), {}, true,
                                                             environment_.workspace);
    visualGuard->activateLifecycleObservers();

    const ShareableContent content = co_await environment_.content->shareableContent();
    checkToken(token);

    Session session = buildSession(*arguments, visualGuard, content);

    checkToken(token);
    const Streams built = session.streams;
    // The fields are filled before the first stream starts, so a rollback or a stop finds every
    // stream even when the start breaks off halfway.
    streams_ = built;
    transitionWorker_ = std::move(session.worker);
    transitionController_ = std::move(session.controller);
    settings_ = settings;

    // Streams start in the reverse of the stopping order. If the stable-audio stream throws, the
    // visual one is already running, and the rollback asks all stored streams to stop, including
    // those that never started.
    co_await built.visual->startCapture();
    checkToken(token);
    if (built.audio) {
        co_await built.audio->startCapture();
        checkToken(token);
    }
    if (built.liveAudio) {
        co_await built.liveAudio->startCapture();
        checkToken(token);
    }
    // Nothing waits between the last check and this line, so a stop cannot slip in and have its
    // Stopping overwritten.
    lifecycle_ = Running{token};
}

}  // namespace zentavo::core
