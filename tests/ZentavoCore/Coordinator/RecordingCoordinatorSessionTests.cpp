// The coordinator's session road against doubles: admission, the start's waits overtaken by a
// stop, failures after the engine started, pause and resume, and the reset to idle.
#include "CoordinatorFixture.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Time/HostClock.h"
#include "Platform/Graphics/PixelBuffer.h"
#include "ZentavoCore/Settings/RecordingStateError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zentavo::core::testing {
namespace {

namespace fs = std::filesystem;
using Phase = RecordingPhase;
using Event = RecordingCoordinatorEvent;

// Each test drives the fixture's coordinator through start, pause, stop or reset and then compares
// three views of the outcome: the state it reports, the phases and warnings the log collected, and
// what the engine double saw. The settings are video only and follow the pointer, so a test that
// wants a microphone, a relay or another output folder changes its own copy first.
class CoordinatorSessionTest : public CoordinatorFixture {
public:
    RecordingSettings settings() const { return videoOnlySettings(RecordingSettings::SourceMode::followMouse); }

    // Starts a session on a task of its own, so the test can act while it waits.
    Task<void> startInBackground(RecordingSettings value) {
        // The task goes on after this function returns, so its body keeps its own copy of the
        // coordinator handle and of the settings instead of reaching back through the fixture.
        auto self = coordinator;
        auto body = [self, value]() -> asio::awaitable<void> { co_await self->start(value); };
        return Task<void>::spawn(std::move(body));
    }

    [[nodiscard]] std::size_t incompleteFiles() const {
        // With an error code passed in, a folder that cannot be opened yields an empty iteration
        // instead of an exception. A missing Incomplete folder therefore counts as 0 files, the
        // same as an empty one.
        std::error_code error;
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(root / "Incomplete", error)) {
            (void)entry;
            ++count;
        }
        return count;
    }
};

// No frame is ever handed to the engine's sample handler here, so the stop runs the whole finish
// and still ends in failed. The test also pins the order of the five phases, and that failed does
// not block a later start.
TEST_F(CoordinatorSessionTest, ARecordSessionStartsOnThePointersAllowedDisplayAndStopsWithoutContent) {
    await(coordinator->start(settings()));
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::recording);
    ASSERT_TRUE(engine->startedOn.has_value());
    EXPECT_EQ(engine->startedOn->persistentIdentifier, "edid:main");
    EXPECT_EQ(await(coordinator->currentContentState()),
              ActiveCaptureContentState::capturingDisplay(DisplayIdentity("edid:main", 1)));
    EXPECT_EQ(await(coordinator->currentCaptureLockState()), CaptureLockState::unlocked());

    await(coordinator->stop());
    // The phases are compared only after the last of them has reached the log; comparing sooner
    // could find the list still growing.
    ASSERT_TRUE(log->waitForPhase(Phase::failed));
    // No permitted frame arrived, so nothing was written and no file is offered.
    EXPECT_EQ(log->phases(5), (std::vector<Phase>{Phase::preparing, Phase::recording, Phase::stopping, Phase::finalizing,
                                                 Phase::failed}));
    const auto state = await(coordinator->currentState());
    EXPECT_EQ(state.message, "No permitted video content was recorded, so no recording was created. "
              "The screen capture delivered no picture before the session was stopped.");
    EXPECT_FALSE(state.outputURL.has_value());
    EXPECT_FALSE(engine->running);
    EXPECT_EQ(incompleteFiles(), 0U);
    // The coordinator is free for the next session.
    await(coordinator->start(settings()));
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::recording);
}

// The refusal must reach the newcomer without disturbing the session that is running. The second
// start's sink gets exactly one Ended event, its terminal barrier gets the refusal text, and the
// phase stays recording.
TEST_F(CoordinatorSessionTest, ASecondStartIsRefusedAndItsLiveDestinationsAreEnded) {
    await(coordinator->start(settings()));

    struct Sink final : LiveOutputSink {
        void receive(const LiveOutputEvent& event) override {
            if (std::holds_alternative<LiveOutputEvent::Ended>(event.value)) ++ended;
        }
        int ended = 0;
    };
    auto sink = std::make_shared<Sink>();
    // The vector is shared with the barrier's closure, so a message pushed inside the coordinator
    // can be read here afterwards.
    auto terminalMessages = std::make_shared<std::vector<std::optional<std::string>>>();
    // The two null members are the pause and resume barriers, which this destination does without;
    // the last member is the terminal barrier, called with the message that ends the live output.
    LiveOutputDestination destination{sink, 7, nullptr, nullptr,
                                      [terminalMessages](std::optional<std::string> message) -> asio::awaitable<void> {
                                          terminalMessages->push_back(std::move(message));
                                          co_return;
                                      }};
    await(coordinator->start(settings(), RecordingSessionMode::liveShare, destination, std::nullopt));
    EXPECT_EQ(log->warnings(1), std::vector<std::string>{"A Zentavo session is already active."});
    EXPECT_EQ(sink->ended, 1);
    EXPECT_EQ(*terminalMessages, (std::vector<std::optional<std::string>>{"A Zentavo session is already active."}));
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::recording);
}

TEST_F(CoordinatorSessionTest, AStateMachineLeftActiveWithoutASessionRefusesTheStart) {
    // The phase is driven to stopping by hand, so no session exists and the refusal can only come
    // from the state machine. The permissions gate is never visited, which shows that the check
    // comes before the start's first wait, and the phase is left as it was.
    stateMachine->transition(Phase::preparing);
    stateMachine->transition(Phase::stopping);
    await(coordinator->start(settings()));
    EXPECT_EQ(log->warnings(1), std::vector<std::string>{"A Zentavo session is already active."});
    EXPECT_EQ(gates->visits("permissions"), 0U);
    EXPECT_EQ(stateMachine->state().phase, Phase::stopping);
}

// Each row breaks one precondition of a start and expects the same end: failed, the row's exact
// text, no running engine and nothing left in the Incomplete folder. The last row is the one where
// the engine itself refuses, and its text is passed on unchanged.
TEST_F(CoordinatorSessionTest, StartFailuresEndInTheFailedStateWithTheirText) {
    struct Case {
        std::string name;
        // Runs after SetUp and before the start. It may alter the settings of this one start or
        // reach through the fixture into a double; what it changes in a double has to be undone
        // before the next row.
        std::function<void(RecordingSettings&, CoordinatorSessionTest&)> arrange;
        RecordingSessionMode mode;
        std::string message;
    };
    const std::vector<Case> cases{
        {"relay in record", [](RecordingSettings& s, CoordinatorSessionTest&) { s.liveAudioRelayEnabled = true; },
         RecordingSessionMode::record, "Experimental Discord Audio Relay requires Live Share or Record + Live."},
        {"live without output", [](RecordingSettings&, CoordinatorSessionTest&) {}, RecordingSessionMode::liveShare,
         "A live output destination is required for live sharing."},
        {"screen denied",
         [](RecordingSettings&, CoordinatorSessionTest& t) { t.permissions->snapshot.screenRecording = PermissionStatus::denied; },
         RecordingSessionMode::record,
         "Screen Recording permission is required. Enable Zentavo in the X server's access control (xhost or XAUTHORITY), "
         "then reopen the app."},
        {"microphone denied",
         [](RecordingSettings& s, CoordinatorSessionTest& t) {
             // The denied microphone matters only together with this switch. The settings are
             // otherwise video only, and a start that does not capture the microphone has no need
             // of the permission.
             s.capturesMicrophone = true;
             t.permissions->snapshot.microphone = PermissionStatus::denied;
         },
         RecordingSessionMode::record, "Microphone permission is required while microphone capture is enabled."},
        {"no displays", [](RecordingSettings&, CoordinatorSessionTest& t) { t.displays->set({}, Point{}); },
         RecordingSessionMode::record, "The X server did not report any active displays."},
        {"engine fails", [](RecordingSettings&, CoordinatorSessionTest& t) { t.engine->startFailure = "no stream"; },
         RecordingSessionMode::record, "no stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is torn down and set up again inside the loop so that each row gets a fresh
        // start. The previous row left the state machine in failed and may have left a denied
        // permission or an engine failure behind. These are put back before SetUp, because a
        // coordinator receives its state machine and doubles when it is made.
        TearDown();
        engine->startFailure.reset();
        permissions->snapshot = {PermissionStatus::granted, PermissionStatus::granted};
        stateMachine = std::make_shared<RecordingStateMachine>();
        SetUp();
        RecordingSettings value = settings();
        c.arrange(value, *this);
        await(coordinator->start(value, c.mode, std::nullopt, std::nullopt));
        const auto state = await(coordinator->currentState());
        EXPECT_EQ(state.phase, Phase::failed);
        EXPECT_EQ(state.message, c.message);
        EXPECT_TRUE(log->waitForPhase(Phase::failed));
        EXPECT_FALSE(engine->running);
        EXPECT_EQ(incompleteFiles(), 0U);
    }
}

// For each place where a start waits, the gate holds the start there, a stop runs to its end, and
// only then is the start let go. The woken start must notice that its session is over and must
// neither move to recording nor report a failure of its own.
TEST_F(CoordinatorSessionTest, AStopDuringAnyWaitOfTheStartEndsTheStartAtItsNextCheck) {
    for (const std::string point : {"permissions", "displays", "watermark", "engine.start"}) {
        SCOPED_TRACE(point);
        TearDown();
        stateMachine = std::make_shared<RecordingStateMachine>();
        // The gates are replaced before the doubles, since each double is given them on
        // construction. A double still holding the old gates would not wait at the gate closed
        // below, and the start would run straight through.
        gates = std::make_shared<Gates>();
        engine = std::make_shared<FakeCaptureEngine>(gates);
        displays = std::make_shared<FakeDisplays>(gates);
        permissions = std::make_shared<FakePermissions>(gates);
        SetUp();
        gates->close(point);
        const auto starting = startInBackground(settings());
        // Only once the start is known to be waiting at the gate is the stop sent. Without this
        // the stop could run before the session exists, and the test would not cover the wait it
        // names.
        ASSERT_TRUE(gates->waitForVisit(point));
        await(coordinator->stop());
        gates->open(point);
        await(starting.finished());
        const auto state = await(coordinator->currentState());
        // The stop's own outcome: back to idle before a pipeline existed, or the pipeline's
        // verdict once it did; never a failed start.
        if (point == "engine.start") {
            // At this point the stop has a pipeline to finish, and with no frame delivered that
            // finish gives the no-content failure. At the three earlier points there is nothing to
            // finish, so the phase returns to idle without a message.
            EXPECT_EQ(state.phase, Phase::failed);
            EXPECT_EQ(state.message, "No permitted video content was recorded, so no recording was created. "
                  "The screen capture delivered no picture before the session was stopped.");
        } else {
            EXPECT_EQ(state.phase, Phase::idle);
            EXPECT_FALSE(state.message.has_value());
        }
        const auto phases = log->phases(3);
        // Stopping follows preparing directly: a recording phase between them would mean the
        // overtaken start had gone on.
        EXPECT_EQ(phases.front(), Phase::preparing);
        EXPECT_EQ(phases.at(1), Phase::stopping);
        EXPECT_EQ(await(coordinator->currentContentState()), std::nullopt);
        // The session can start again afterwards.
        await(coordinator->start(settings()));
        EXPECT_EQ(await(coordinator->currentState()).phase, Phase::recording);
    }
}

// A start overtaken by a stop may wake only after the next session began; the teardown of its
// own session is the stop's, and the next session is none of its business.
TEST_F(CoordinatorSessionTest, AStartWakingAfterItsStopLeavesTheNextSessionRunning) {
    gates->close("watermark");
    const auto first = startInBackground(settings());
    ASSERT_TRUE(gates->waitForVisit("watermark"));
    await(coordinator->stop());
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::idle);
    const auto second = startInBackground(settings());
    // Both starts must be waiting at the same gate before it opens: visit 1 is the first start,
    // visit 2 the second. The one opening then releases them together, so the stale start wakes
    // while the new session is still being prepared.
    ASSERT_TRUE(eventually([&] { return gates->visits("watermark") == 2; }));
    gates->open("watermark");
    await(first.finished());
    await(second.finished());
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::recording);
    EXPECT_TRUE(engine->running);
    // The one stop allowed for is the first session's teardown. A count of 2 would mean that the
    // woken first start had also stopped the engine the second session relies on.
    EXPECT_EQ(engine->stops, 1);
}

// A start that fails after the engine started must not leave capture running behind the
// failed state.
TEST_F(CoordinatorSessionTest, AFailureAfterTheEngineStartedStopsTheEngine) {
    // This gate lies between the engine's start and the move to recording, as the running engine
    // below confirms. It is the stretch where a failing start already has a capture to undo.
    gates->close("engine.protected");
    const auto starting = startInBackground(settings());
    ASSERT_TRUE(gates->waitForVisit("engine.protected"));
    EXPECT_TRUE(engine->running);
    // The coordinator shares this state machine, so when the start resumes it finds failed instead
    // of preparing. The refused transition supplies the message checked below, and the cleanup
    // must still stop the engine exactly once.
    stateMachine->fail("moved elsewhere");  // the move to recording will be refused
    gates->open("engine.protected");
    await(starting.finished());
    const auto state = await(coordinator->currentState());
    EXPECT_EQ(state.phase, Phase::failed);
    EXPECT_EQ(state.message, "Illegal recording state transition from failed to recording.");
    EXPECT_FALSE(engine->running);
    EXPECT_EQ(engine->stops, 1);
}

// A refused move leaves the phase alone and is reported as a warning, not as a phase change. Of
// the four calls after the start, the first resume and the second pause are refused, which gives
// two warnings but only two new phases, paused and recording. A pause without any session gives no
// warning at all.
TEST_F(CoordinatorSessionTest, PauseAndResumeFollowTheStateMachineAndRefuseIllegalMoves) {
    await(coordinator->pause());  // no session: nothing
    EXPECT_TRUE(log->warnings().empty());
    await(coordinator->start(settings()));
    await(coordinator->resume());
    await(coordinator->pause());
    await(coordinator->pause());
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::paused);
    await(coordinator->resume());
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::recording);
    EXPECT_EQ(log->warnings(2), (std::vector<std::string>{"Illegal recording state transition from recording to recording.",
                                                         "Illegal recording state transition from paused to paused."}));
    EXPECT_EQ(log->phases(4), (std::vector<Phase>{Phase::preparing, Phase::recording, Phase::paused, Phase::recording}));
}

TEST_F(CoordinatorSessionTest, PauseAndResumeCallTheLiveBarriersVideoFirst) {
    auto order = std::make_shared<std::vector<std::string>>();
    // Builds a barrier that only writes down its name. Name and list are captured by value, the
    // list as a shared pointer, so all four barriers append to one list and its order is the order
    // of the calls.
    auto barrier = [order](std::string name) -> LivePauseBarrier {
        return [order, name]() -> asio::awaitable<void> {
            order->push_back(name);
            co_return;
        };
    };
    auto resumeBarrier = [order](std::string name) -> LiveResumeBarrier {
        return [order, name](RationalTime) -> asio::awaitable<void> {
            order->push_back(name);
            co_return;
        };
    };
    struct Sink final : LiveOutputSink {
        void receive(const LiveOutputEvent&) override {}
    };
    struct AudioSink final : LiveAudioOutputSink {
        void receive(const LiveAudioOutputEvent&) override {}
    };
    LiveOutputDestination video{std::make_shared<Sink>(), 1, barrier("video pause"), resumeBarrier("video resume"), nullptr};
    LiveAudioOutputDestination audio{std::make_shared<AudioSink>(), 1, barrier("audio pause"), resumeBarrier("audio resume"),
                                     nullptr};
    await(coordinator->start(settings(), RecordingSessionMode::liveShare, video, audio));
    ASSERT_EQ(await(coordinator->currentState()).phase, Phase::recording);
    await(coordinator->pause());
    await(coordinator->resume());
    EXPECT_EQ(*order, (std::vector<std::string>{"video pause", "audio pause", "video resume", "audio resume"}));
    await(coordinator->stop());
    // A recording stopped without a frame ends in failed, but a session that only shares live has
    // no file to miss and is reported as completed.
    EXPECT_TRUE(log->waitForCount<Event::LiveShareCompleted>(1));
}

// A live session is never moved to idle behind its back, not even in the middle of its stop.
TEST_F(CoordinatorSessionTest, ResetToIdleIsRefusedWhileASessionIsLiveOrStopping) {
    // Even idle to idle counts as an illegal move, so a reset with nothing to reset leaves a
    // warning.
    await(coordinator->resetToIdle());
    EXPECT_EQ(log->warnings(1), std::vector<std::string>{"Illegal recording state transition from idle to idle."});

    await(coordinator->start(settings()));
    // The gate holds the stop inside the engine's own stop, when the phase is already stopping but
    // the session has not been finished. The reset sent meanwhile must be refused and the phase
    // left alone; after the stop has ended in failed, the same call succeeds.
    gates->close("engine.stop");
    auto self = coordinator;
    auto stopBody = [self]() -> asio::awaitable<void> { co_await self->stop(); };
    const auto stopping = Task<void>::spawn(std::move(stopBody));
    ASSERT_TRUE(gates->waitForVisit("engine.stop"));
    await(coordinator->resetToIdle());
    EXPECT_EQ(log->warnings(2).back(), "Illegal recording state transition from stopping to idle.");
    EXPECT_EQ(stateMachine->state().phase, Phase::stopping);
    gates->open("engine.stop");
    await(stopping.finished());
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::failed);
    await(coordinator->resetToIdle());
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::idle);
    EXPECT_TRUE(log->waitForPhase(Phase::idle));
}

TEST_F(CoordinatorSessionTest, ACaptureFailureStopsTheSessionWithItsMessage) {
    await(coordinator->start(settings()));
    ASSERT_TRUE(engine->failureHandler);
    // The handler is awaited through the whole stop it sets off, so the state read next is already
    // the final one.
    await(engine->failureHandler("the display went away"));
    const auto state = await(coordinator->currentState());
    // Nothing was recorded, so the failure of the finish is what remains.
    EXPECT_EQ(state.phase, Phase::failed);
    // Diagnostics keep the engine's bare text, while the stopping state wraps it in a sentence for
    // the user.
    EXPECT_EQ(coordinator->diagnostics()->snapshot().lastScreenCaptureError, "the display went away");
    ASSERT_TRUE(log->waitForCount<Event::StateChanged>(5));
    // Index 2 is the stopping change: preparing is 0, recording 1, then finalizing 3 and failed 4.
    // The capture's message has to be read from there, since the failed state carries the outcome
    // of the finish.
    const auto stopping = log->all<Event::StateChanged>().at(2).state;
    EXPECT_EQ(stopping.phase, Phase::stopping);
    EXPECT_EQ(stopping.message, "The screen capture stopped unexpectedly: the display went away");
    // A second report while stopped is ignored.
    await(engine->failureHandler("again"));
    // Still five phases: the late report started no second stop.
    EXPECT_EQ(log->phases(5).size(), 5U);
}

// A system error's text has no full stop of its own ("Not a directory"); the sentence naming
// the kept data must not run on from it.
TEST_F(CoordinatorSessionTest, AFailedFinishEndsItsSentenceBeforeNamingTheKeptData) {
    // The output folder's parent is a file, so the finished recording cannot be moved there.
    { std::ofstream(root / "Blocker") << "x"; }
    auto blocked = settings();
    blocked.outputFolderPath = (root / "Blocker" / "Out").string();
    await(coordinator->start(blocked));
    ASSERT_EQ(await(coordinator->currentState()).phase, Phase::recording);
    CapturedSampleHandler handler;
    std::uint64_t generation = 0;
    {
        // Handler and generation are read under one lock so that they belong together; every frame
        // below carries that generation.
        const std::lock_guard lock(engine->mutex_);
        handler = engine->sampleHandler;
        generation = engine->generation;
    }
    ASSERT_TRUE(handler);
    // Without frames the stop would end in the no-content failure and never come to moving the
    // file, which is the step this test needs to fail.
    for (int index = 0; index < 5; ++index) {
        auto buffer = std::make_shared<platform::CaptureSampleBuffer>();
        buffer->presentationTime = HostClock::now();
        buffer->duration = RationalTime::make(1, 30);
        auto pixels = platform::PixelBuffer::allocate(160, 120);
        pixels.fill(0xFF00FF00U);
        buffer->payload = pixels;
        buffer->frameInfo = platform::CaptureFrameInfo{};
        await(handler({buffer, CapturedMediaType::video, generation, std::nullopt}));
    }
    await(coordinator->stop());
    ASSERT_TRUE(log->waitForPhase(Phase::failed));
    const auto state = await(coordinator->currentState());
    ASSERT_TRUE(state.message.has_value());
    const auto kept = state.message->find("Recoverable data remains at ");
    ASSERT_NE(kept, std::string::npos) << *state.message;
    // The position is unsigned, so subtracting 2 from a smaller value would wrap around. After the
    // check, the two characters before the kept-data sentence can be compared: in "Not a
    // directory. Recoverable data" they are the full stop and the space.
    ASSERT_GE(kept, 2U);
    EXPECT_EQ(state.message->substr(kept - 2, 2), ". ") << *state.message;
    EXPECT_EQ(state.message->back(), '.');
}

// Whatever the live window shows is seen by the meeting: a failure whose message names the
// user's folders reaches it, through the terminal barrier and the failed state, named without
// a path; the state's message keeps the path for the main window.
TEST_F(CoordinatorSessionTest, ALiveSessionsFailureReachesTheLiveWindowWithoutPaths) {
    struct Sink final : LiveOutputSink {
        void receive(const LiveOutputEvent&) override {}
    };
    auto terminalMessages = std::make_shared<std::vector<std::optional<std::string>>>();
    const LiveOutputDestination destination{std::make_shared<Sink>(), 3, nullptr, nullptr,
                                            [terminalMessages](std::optional<std::string> message) -> asio::awaitable<void> {
                                                terminalMessages->push_back(std::move(message));
                                                co_return;
                                            }};
    // The output folder's parent is a file, so the finished recording cannot be moved there.
    { std::ofstream(root / "Blocker") << "x"; }
    auto blocked = settings();
    blocked.outputFolderPath = (root / "Blocker" / "Out").string();
    // This mode does both jobs at once: it writes a file, so the finish can fail on the blocked
    // folder, and it has a live destination that must hear of the end.
    await(coordinator->start(blocked, RecordingSessionMode::recordAndLiveShare, destination, std::nullopt));
    ASSERT_EQ(await(coordinator->currentState()).phase, Phase::recording);
    CapturedSampleHandler handler;
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(engine->mutex_);
        handler = engine->sampleHandler;
        generation = engine->generation;
    }
    ASSERT_TRUE(handler);
    for (int index = 0; index < 5; ++index) {
        auto buffer = std::make_shared<platform::CaptureSampleBuffer>();
        buffer->presentationTime = HostClock::now();
        buffer->duration = RationalTime::make(1, 30);
        auto pixels = platform::PixelBuffer::allocate(160, 120);
        pixels.fill(0xFF00FF00U);
        buffer->payload = pixels;
        buffer->frameInfo = platform::CaptureFrameInfo{};
        await(handler({buffer, CapturedMediaType::video, generation, std::nullopt}));
    }
    // A capture failure with a path in its text stops the session first.
    await(engine->failureHandler("cannot read " + root.string() + "/frame"));
    ASSERT_TRUE(log->waitForPhase(Phase::failed));

    // Two things go wrong, the capture and then the finish, yet the terminal barrier is called
    // once, with the reason for the stop. The temporary folder's path, present in the engine's
    // text, has been dropped together with the detail around it.
    EXPECT_EQ(*terminalMessages,
              (std::vector<std::optional<std::string>>{"The screen capture stopped unexpectedly."}));
    const auto changes = log->all<Event::StateChanged>();
    const auto stopping = std::find_if(changes.begin(), changes.end(),
                                       [](const auto& change) { return change.state.phase == Phase::stopping; });
    ASSERT_NE(stopping, changes.end());
    // The same change carries both texts: the state's message keeps the full path, and the
    // audience message is the sentence without it.
    EXPECT_NE(stopping->state.message->find(root.string()), std::string::npos);
    EXPECT_EQ(stopping->liveAudienceMessage, "The screen capture stopped unexpectedly.");
    const auto& failed = changes.back();
    ASSERT_EQ(failed.state.phase, Phase::failed);
    ASSERT_TRUE(failed.state.message.has_value());
    EXPECT_NE(failed.state.message->find("Recoverable data remains at " + root.string()), std::string::npos)
        << *failed.state.message;
    // The failed change has an audience text of its own, which names the step that failed but
    // neither the folder nor where the recoverable data lies.
    EXPECT_EQ(failed.liveAudienceMessage, "Cannot create the recording folder.");
}

TEST_F(CoordinatorSessionTest, DestroyingTheCoordinatorEndsTheEventStream) {
    // Asking for the events again gives a stream that is already at its end, so its first read
    // returns nothing instead of waiting or taking events away from the log.
    auto second = coordinator->events();  // the one stream was handed out already
    auto next = second.next();
    EXPECT_EQ(await(std::move(next)), std::nullopt);
    coordinator.reset();
    EXPECT_TRUE(eventually([&] { return log->ended(); }));
    // The fixture is left holding a coordinator, as it was before the test dropped its own. The
    // displays and the discovery double each fill two of the places, as one object serves both
    // roles.
    coordinator = RecordingCoordinator::make({engine, displays, displays, permissions,
                                              std::make_shared<OutputFileManager>(root / "Incomplete"), stateMachine,
                                              std::make_shared<RecordingDiagnostics>(), discovery, discovery, nullptr,
                                              std::make_shared<FakeWatermark>(gates), std::nullopt});
}

}  // namespace
}  // namespace zentavo::core::testing
