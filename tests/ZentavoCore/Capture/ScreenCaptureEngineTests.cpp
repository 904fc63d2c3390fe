/*
 * Drives a ScreenCaptureEngine against fake content, streams and workspace, from start through
 * filter changes to stop. The stream and content fakes log to one shared journal, which lets a
 * test check the order of operations and wait until a coroutine has reached a given point.
 * Concurrent cases script a hold on a fake, spawn the work, wait for its journal entry, act while
 * it is stuck, then release it. Failures are compared by message text, and after a stop or a
 * failed start the engine has to be idle and hold nothing.
 */
#include "CaptureTestSupport.h"

#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Capture/CaptureEngineError.h"
#include "ZentavoCore/Capture/ScreenCaptureEngine.h"
#include "ZentavoCore/Settings/RecordingStateError.h"

#include <gtest/gtest.h>

namespace screen_capture_engine_tests {

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::core::testing;
using platform::CaptureOutputType;
using Phase = ScreenCaptureEngine::Phase;

namespace {

// These names are both the keys for looking up fake streams and scripts and the prefixes of
// journal entries, as in "Zentavo:start", so they must equal the names the engine gives its
// streams.
const std::string visualName = "Zentavo";
const std::string stableName = "Zentavo Stable Audio";
const std::string relayName = "Zentavo Discord Audio Relay";

ApplicationIdentity identity(std::string bundle, std::string name) {
    return ApplicationIdentity(std::optional<std::string_view>(bundle), name);
}

// Only the identity and the selected flag vary between tests; the identity's own fallback name
// serves as the second argument.
PersistedApplicationSelection selection(const ApplicationIdentity& application, bool selected) {
    return PersistedApplicationSelection(application, application.nameFallback, std::nullopt, selected, true, 1);
}

// Member order matters here. The journal has to exist before the two fakes that share it, and the
// fakes before the engine built from them. The consumer is declared ahead of the engine, so it is
// destroyed after it and the handlers passed to start outlive the engine.
struct Fixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<FakeStreamFactory> streams = std::make_shared<FakeStreamFactory>(journal);
    std::shared_ptr<FakeContentProvider> content = std::make_shared<FakeContentProvider>(journal);
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    SampleRecorder consumer;
    // Process 100 with this bundle is also the first application in the fixture's content, which
    // is how the engine finds the recorder there and can leave it out of the picture.
    ScreenCaptureEngine engine{ScreenCaptureEnvironment{
        content, streams, workspace, [] { return HostClock::now(); },
        ApplicationProcessIdentity{std::string("com.zentavo.recorder"), 100}}};
    // Both halves must agree with the content fake: number 1 is a listed display and "uuid-one" is
    // the identifier set for it in the constructor.
    DisplayIdentity display{"uuid-one", 1};

    Fixture() {
        // Discord and its helper share a bundle prefix up to a dot, while "com.discordant" shares
        // only the letters, so the relay test can tell a real helper from a similar name. Display
        // 2 is listed but gets no identifier here; a test that switches to it must set one first.
        content->setContent({{{"Zentavo", "com.zentavo.recorder", 100},
                              {"Vault", "com.example.vault", 200},
                              {"Discord", "com.discord.app", 300},
                              {"Discord Helper", "com.discord.app.helper", 301},
                              {"Discordant", "com.discordant", 302},
                              {"Editor", "org.editor", 400}},
                             {},
                             {{1, {}}, {2, {}}}});
        content->setIdentifier(1, "uuid-one");
    }
    // Stops a session that a test left running. Going through outcome turns an Error from stop
    // into a discarded string, so a scripted stop failure can't throw out of the destructor.
    ~Fixture() { (void)stopOutcome(); }

    static RecordingSettings settings(RecordingSettings::SourceMode mode = RecordingSettings::SourceMode::followMouse) {
        RecordingSettings result("/tmp");
        result.sourceMode = mode;
        return result;
    }

    // The two message handlers carry different tags, so a recorded message such as "live: ..."
    // also shows which callback the engine used.
    asio::awaitable<void> start(RecordingSettings settings) {
        return engine.start(display, Size{1920, 1080}, std::move(settings), consumer.handler(),
                            consumer.droppedVideoHandler(), consumer.messageHandler("live"),
                            consumer.messageHandler("failure"));
    }
    // "started", or the error's message.
    std::string startOutcome(RecordingSettings settings) { return outcome(start(std::move(settings))); }
    std::string stopOutcome() { return outcome(engine.stop()); }
    // Returns "done" when the work completes and the message when it throws an Error. Other
    // exception types aren't caught and surface in the test itself.
    static std::string outcome(asio::awaitable<void> work) {
        try {
            await(std::move(work));
            return "done";
        } catch (const Error& error) {
            return error.message();
        }
    }
    // Waits for a task that was spawned earlier, so calling it also acts as a join. Release any
    // hold the task depends on first, or the wait can't end.
    static std::string outcome(const Task<void>& task) { return outcome(task.value()); }

    ScreenCaptureEngine::Summary summary() { return await(engine.summary()); }
    // Reads one summary and checks it as a whole, so phase and held resources come from the same
    // moment. An idle phase alone isn't enough: a leftover stream, transition machinery, settings
    // or completion also counts as a failure.
    bool holdsNothing() {
        const auto s = summary();
        return s.phase == Phase::idle && !s.holdsVisualStream && !s.holdsAudioStream && !s.holdsLiveAudioStream &&
               !s.holdsTransitionMachinery && !s.holdsSettings && !s.holdsStartupCompletion && !s.holdsShutdownCompletion;
    }
    // Gives the names of the streams that logged this operation, in journal order and with repeats
    // kept. For "stop", the entry "Zentavo:stop" loses its last five characters, the colon
    // included, and leaves "Zentavo". Entries without a colon, such as "content", don't match.
    std::vector<std::string> operations(const std::string& operation) const {
        std::vector<std::string> found;
        for (const auto& entry : journal->entries()) {
            if (entry.ends_with(":" + operation)) found.push_back(entry.substr(0, entry.size() - operation.size() - 1));
        }
        return found;
    }
    // The named stream must still exist, since its result is dereferenced. The cast gives null if
    // the delegate is some other type.
    std::shared_ptr<StreamOutputBridge> bridgeOf(const std::string& name) const {
        return std::dynamic_pointer_cast<StreamOutputBridge>(streams->stream(name)->delegate());
    }
};

// A session in application mode with the relay on: all three streams.
RecordingSettings threeStreamSettings() {
    // Application mode moves the audio off the visual stream, and the relay adds the third one.
    // Discord is left unselected, so it isn't recorded as a source, but its id names the meeting
    // application whose sound the relay must leave out. It isn't listed as protected either,
    // because a relay with protected applications is refused.
    auto settings = Fixture::settings(RecordingSettings::SourceMode::selectedApplications);
    const auto discord = identity("com.discord.app", "Discord");
    settings.applicationSelections = {selection(identity("org.editor", "Editor"), true), selection(discord, false)};
    settings.liveAudioRelayEnabled = true;
    settings.liveAudioMeetingApplicationID = discord.id();
    return settings;
}

using Outputs = std::vector<std::pair<CaptureOutputType, std::string>>;

}  // namespace

TEST(ScreenCaptureEngine, DisplaySessionCarriesScreenAndAudioOnOneStream) {
    Fixture f;
    auto settings = Fixture::settings();
    // Being unselected doesn't protect an application; the id in protectedApplicationIDs does.
    // That id is the bundle identifier with a "bundle:" prefix, and it leads to process 200 in the
    // fixture's content.
    settings.applicationSelections = {selection(identity("com.example.vault", "Vault"), false)};
    settings.protectedApplicationIDs = {"bundle:com.example.vault"};
    EXPECT_EQ(f.startOutcome(settings), "done");
    EXPECT_EQ(f.summary().phase, Phase::running);
    EXPECT_FALSE(f.summary().holdsStartupCompletion);
    const auto visual = f.streams->stream(visualName);
    ASSERT_NE(visual, nullptr);
    // In follow-mouse mode the visual stream carries the audio itself, so no separate stable
    // stream may be created.
    EXPECT_EQ(f.streams->stream(stableName), nullptr);
    EXPECT_EQ(visual->outputs(), (Outputs{{CaptureOutputType::screen, "com.zentavo.capture.video"},
                                          {CaptureOutputType::audio, "com.zentavo.capture.system-audio"},
                                          {CaptureOutputType::microphone, "com.zentavo.capture.microphone"}}));
    // Display 1 without the recorder's process 100. The protected process 200 goes in a list of
    // its own instead of joining the plain exclusions.
    EXPECT_EQ(visual->filter(), platform::CaptureContentFilter(platform::DisplayExcludingApplications{1, {100}, {}, {200}}));
    EXPECT_EQ(visual->configuration().width, 1920);
    EXPECT_EQ(await(f.engine.currentProtectedProcessIdentifiers()), ProcessIdentifierSet{200});

    // Samples reach the consumer stamped with the first filter's generation.
    visual->emit(CaptureOutputType::screen, sampleAt(HostClock::now().seconds(), 1));
    // Screen and microphone samples are counted together, so two arrivals show that both kinds get
    // through. Delivery is asynchronous, hence the wait.
    visual->emit(CaptureOutputType::microphone, sampleAt(1, 2));
    ASSERT_TRUE(eventually([&] { return f.consumer.sampleCount() == 2; }));

    // A protected launch withdraws the bound set until a transition binds the new process.
    f.workspace->launch(trackedApplication("com.example.vault", "Vault", 201));
    // No value means the protected set is currently unknown, which is different from an empty set.
    // Process 201 isn't covered by the filter bound to {200}, so reporting the old set would be
    // misleading.
    EXPECT_EQ(await(f.engine.currentProtectedProcessIdentifiers()), std::nullopt);
    CaptureFilterRecipe recipe;
    recipe.target = capture_target::Display{1};
    recipe.expectedDisplayIdentity = f.display;
    recipe.protectedApplications = {identity("com.example.vault", "Vault")};
    // The new process has to be in the content before the update, because protected processes are
    // looked up there. With the old content the filter would bind 200 again.
    f.content->setContent({{{"Zentavo", "com.zentavo.recorder", 100}, {"Vault", "com.example.vault", 201}}, {}, {{1, {}}}});
    const auto result = await(f.engine.updateCaptureFilter(recipe));
    ASSERT_TRUE(std::holds_alternative<TransitionApplied<AppliedCaptureFilter>>(result));
    // The first field is the generation and the last the protected processes. The filter from
    // start isn't a submitted transition, so this update is generation 1, and the applied count
    // below is also 1.
    EXPECT_EQ(std::get<TransitionApplied<AppliedCaptureFilter>>(result).output, (AppliedCaptureFilter{1, 1, {}, {}, {201}}));
    EXPECT_EQ(await(f.engine.currentProtectedProcessIdentifiers()), ProcessIdentifierSet{201});
    EXPECT_EQ(await(f.engine.captureTransitionSnapshot())->appliedCount, 1);

    EXPECT_EQ(f.stopOutcome(), "done");
    EXPECT_TRUE(f.holdsNothing());
    // With a single stream in the session, exactly one stop is expected, and it must not be
    // repeated.
    EXPECT_EQ(f.operations("stop"), std::vector<std::string>{visualName});
}

TEST(ScreenCaptureEngine, DynamicSessionsMoveTheirAudioToTheStableStream) {
    {
        Fixture f;
        auto settings = Fixture::settings(RecordingSettings::SourceMode::selectedApplications);
        // With the microphone off, system audio is the one sound source left, so the stable
        // stream's output list has a single entry.
        settings.capturesMicrophone = false;
        EXPECT_EQ(f.startOutcome(settings), "done");
        EXPECT_EQ(f.streams->stream(visualName)->outputs(), (Outputs{{CaptureOutputType::screen, "com.zentavo.capture.video"}}));
        const auto stable = f.streams->stream(stableName);
        ASSERT_NE(stable, nullptr);
        EXPECT_EQ(stable->outputs(), (Outputs{{CaptureOutputType::audio, "com.zentavo.capture.stable-system-audio"}}));
        // The stable stream registers no screen output, so it asks for a picture only 2 wide
        // instead of the 1920 of the visual stream.
        EXPECT_EQ(stable->configuration().width, 2);
        // The visual stream starts before the stable one. Teardown runs the other way round, as
        // the stop tests show.
        EXPECT_EQ(f.operations("start"), (std::vector<std::string>{visualName, stableName}));
    }
    {
        Fixture f;
        auto settings = Fixture::settings(RecordingSettings::SourceMode::selectedWindow);
        settings.capturesMicrophone = false;
        // With both sound sources off there's nothing for a stable stream to carry, so even a
        // dynamic mode must not create one.
        settings.capturesSystemAudio = false;
        // The empty anchor needs the recorder's windows to be listed; none here, still valid.
        EXPECT_EQ(f.startOutcome(settings), "done");
        EXPECT_EQ(f.streams->stream(stableName), nullptr);
    }
}

TEST(ScreenCaptureEngine, RelayExcludesTheMeetingApplicationAndReportsItsRestart) {
    Fixture f;
    // The meeting application already runs as process 300 before the session starts, so its
    // presence mustn't be mistaken for a restart.
    f.workspace->setRunning({trackedApplication("com.discord.app", "Discord", 300)});
    EXPECT_EQ(f.startOutcome(threeStreamSettings()), "done");
    const auto relay = f.streams->stream(relayName);
    ASSERT_NE(relay, nullptr);
    // The exclusion covers Discord (300) and its helper (301), whose bundle extends
    // "com.discord.app" by a dotted part. Process 302, "com.discordant", stays audible. The
    // recorder's process 100 isn't excluded on this stream.
    EXPECT_EQ(relay->filter(), platform::CaptureContentFilter(platform::DisplayExcludingApplications{1, {300, 301}, {}}));
    EXPECT_EQ(relay->outputs(), (Outputs{{CaptureOutputType::audio, "com.zentavo.capture.discord-audio-relay"}}));
    EXPECT_FALSE(relay->configuration().captureMicrophone);
    EXPECT_EQ(f.operations("start"), (std::vector<std::string>{visualName, stableName, relayName}));
    EXPECT_TRUE(f.consumer.messages().empty());  // the running meeting application raised nothing

    // Process 310 belongs to the meeting application but isn't in the {300, 301} the relay was
    // built with, so its sound could reach the relay. A helper is enough to trigger this; the main
    // application needn't restart.
    f.workspace->launch(trackedApplication("com.discord.app.helper", "Discord Helper", 310));
    ASSERT_TRUE(eventually([&] { return !f.consumer.messages().empty(); }));
    EXPECT_EQ(f.consumer.messages(),
              std::vector<std::string>{
                  "live: Discord restarted or changed its audio process. Restart Live Share to safely re-arm audio."});
    // The warning concerns the relay only, and the recording itself must go on.
    EXPECT_EQ(f.summary().phase, Phase::running);
}

TEST(ScreenCaptureEngine, FailedStartRollsBackEverythingItBuilt) {
    // A row describes one way for start to fail. The prepare step changes the fakes, the settings
    // step builds the request, and the rest is the expected result.
    struct Case {
        const char* what;
        std::function<void(Fixture&)> prepare;
        std::function<RecordingSettings()> settings;
        std::string error;
        // The streams expected to be stopped, in order. It is empty for failures that come before
        // any stream was asked to start.
        std::vector<std::string> stopped;
    };
    const auto displayMode = [] { return Fixture::settings(); };
    // The rows follow the start from reading the content, through checking the display and
    // building the streams, to starting them one by one. Once starting has begun, all three
    // streams are stopped in the order relay, stable, visual, even if the visual stream, the first
    // to start, is the one that failed.
    const Case cases[] = {
        {"content unreadable", [](Fixture& f) { f.content->setFailure("No display server."); }, displayMode,
         "No display server.", {}},
        {"display of other hardware", [](Fixture& f) { f.content->setIdentifier(1, "uuid-else"); }, displayMode,
         "Display 1 now identifies different hardware; capture was blocked to preserve the display allowlist.", {}},
        {"display missing from the content",
         [](Fixture& f) { f.content->setContent({{{"Zentavo", "com.zentavo.recorder", 100}}, {}, {{2, {}}}}); }, displayMode,
         "Display 1 is no longer available to the screen capture.", {}},
        {"screen output refused", [](Fixture& f) { f.streams->script(visualName)->refusedOutput = CaptureOutputType::screen; },
         displayMode, "output refused", {}},
        {"relay with protected applications", [](Fixture&) {},
         [] {
             auto s = Fixture::settings();
             s.applicationSelections = {selection(identity("com.example.vault", "Vault"), false)};
             s.protectedApplicationIDs = {"bundle:com.example.vault"};
             // The relay flag is what makes this request invalid: the first test starts
             // successfully with the same protected application and no relay.
             s.liveAudioRelayEnabled = true;
             return s;
         },
         "The requested capture filter is invalid.", {}},
        {"meeting application not running",
         [](Fixture& f) { f.content->setContent({{{"Zentavo", "com.zentavo.recorder", 100}}, {}, {{1, {}}}}); },
         threeStreamSettings, "The selected application is no longer available to the screen capture.", {}},
        {"visual start fails", [](Fixture& f) { f.streams->script(visualName)->failures["start"] = "busy"; },
         threeStreamSettings, "busy", {relayName, stableName, visualName}},
        {"stable audio start fails", [](Fixture& f) { f.streams->script(stableName)->failures["start"] = "stable busy"; },
         threeStreamSettings, "stable busy", {relayName, stableName, visualName}},
        {"relay start fails", [](Fixture& f) { f.streams->script(relayName)->failures["start"] = "relay busy"; },
         threeStreamSettings, "relay busy", {relayName, stableName, visualName}},
    };
    for (const auto& c : cases) {
        // A fresh fixture per row keeps scripted failures and journal entries from leaking into
        // the next one.
        Fixture f;
        c.prepare(f);
        EXPECT_EQ(f.startOutcome(c.settings()), c.error) << c.what;
        EXPECT_TRUE(f.holdsNothing()) << c.what;
        // Comparing the whole list catches a missing stop, a repeated one and a wrong order alike.
        EXPECT_EQ(f.operations("stop"), c.stopped) << c.what;
        EXPECT_TRUE(f.consumer.messages().empty()) << c.what;  // start errors go to the caller only
        EXPECT_EQ(f.workspace->observerCount(), 0U) << c.what;  // every guard released
        EXPECT_EQ(f.streams->stream(visualName), nullptr) << c.what;      // every stream released
    }
    // A display identity without a number never reaches the platform.
    Fixture f;
    // This is refused before the content is read, which the missing "content" entry in the journal
    // confirms.
    f.display = DisplayIdentity("uuid-one", std::nullopt);
    EXPECT_EQ(f.startOutcome(Fixture::settings()), "The requested capture filter is invalid.");
    EXPECT_FALSE(f.journal->contains("content"));
    EXPECT_TRUE(f.holdsNothing());
}

TEST(ScreenCaptureEngine, StopThatOvertakesAStartDoesTheTakeDown) {
    {
        Fixture f;  // while the start waits for the content
        const auto hold = f.content->holdNextRead();
        auto starting = Task<void>::spawn(f.start(Fixture::settings()));
        // Makes sure the start is already inside the held read. Without this wait the stop could
        // run first and find an idle engine.
        ASSERT_TRUE(f.journal->waitFor("content"));
        auto stopping = Task<void>::spawn(f.engine.stop());
        // The phase has to change while the start is still stuck, which shows that stop takes over
        // at once instead of queueing behind it. Only then is the read released.
        ASSERT_TRUE(eventually([&] { return f.summary().phase == Phase::stopping; }));
        hold->release();
        // The start's caller learns of the cancellation, while the stop that overtook it finishes
        // normally.
        EXPECT_EQ(Fixture::outcome(starting), "The operation was cancelled.");
        EXPECT_EQ(Fixture::outcome(stopping), "done");
        // No stream had been built when the stop arrived, so there was nothing to stop.
        EXPECT_TRUE(f.operations("stop").empty());
        EXPECT_TRUE(f.holdsNothing());
    }
    {
        Fixture f;  // while the start waits for the visual stream
        const auto hold = f.streams->script(visualName)->holdAt("start");
        auto starting = Task<void>::spawn(f.start(threeStreamSettings()));
        ASSERT_TRUE(f.journal->waitFor(visualName + ":start"));
        auto stopping = Task<void>::spawn(f.engine.stop());
        ASSERT_TRUE(eventually([&] { return f.summary().phase == Phase::stopping; }));
        // The bridges are closed before the start resumes.
        EXPECT_TRUE(f.bridgeOf(visualName)->videoIngressGate()->state().permanentlyClosed);
        // The relay's dispatcher must refuse samples already, although the visual stream's start
        // is still held. Otherwise samples could reach the consumer after a stop was requested.
        EXPECT_FALSE(f.bridgeOf(relayName)->dispatcher()->counts().acceptsSamples);
        hold->release();
        EXPECT_EQ(Fixture::outcome(starting), "The operation was cancelled.");
        EXPECT_EQ(Fixture::outcome(stopping), "done");
        // The teardown covers the whole set of streams that was built, not just the one whose
        // start was in progress.
        EXPECT_EQ(f.operations("stop"), (std::vector<std::string>{relayName, stableName, visualName}));
        EXPECT_TRUE(f.holdsNothing());
        // A new session may start afterwards.
        EXPECT_EQ(f.startOutcome(Fixture::settings()), "done");
    }
}

TEST(ScreenCaptureEngine, StopReportsTheFirstStreamErrorAfterTakingEverythingDown) {
    Fixture f;
    // Two stops fail, and the relay comes first in teardown order. Its error is the one reported,
    // while "visual stuck" is dropped; neither may keep the remaining streams from being stopped.
    f.streams->script(relayName)->failures["stop"] = "relay stuck";
    f.streams->script(visualName)->failures["stop"] = "visual stuck";
    // Holding the second of the three stops freezes the teardown halfway, after the relay's
    // failure and before the visual stream's turn.
    const auto hold = f.streams->script(stableName)->holdAt("stop");
    ASSERT_EQ(f.startOutcome(threeStreamSettings()), "done");
    // Blocks the consumer inside its handler. Once started() is 1, the sample has been accepted
    // and the stop has to wait for it.
    f.consumer.hold();
    f.streams->stream(stableName)->emit(CaptureOutputType::audio, sampleAt(1, 1));
    ASSERT_TRUE(eventually([&] { return f.consumer.started() == 1; }));

    auto first = Task<void>::spawn(f.engine.stop());
    ASSERT_TRUE(f.journal->waitFor(stableName + ":stop"));
    // This call joins the teardown in progress. It ends with "done" because the stream error goes
    // only to the call that began the teardown, and the journal shows no second round of stops.
    auto second = Task<void>::spawn(f.engine.stop());
    // A filter change during the teardown is answered, not applied.
    CaptureFilterRecipe recipe;
    recipe.target = capture_target::Display{1};
    EXPECT_EQ(await(f.engine.updateCaptureFilter(recipe)),
              CaptureFilterTransitionResult(TransitionFailed{0, "The screen capture stream is not running.", std::nullopt, {}}));
    // The transition machinery still exists during the teardown but is closed, so a snapshot is
    // available; an engine without a session returns none.
    EXPECT_TRUE(await(f.engine.captureTransitionSnapshot())->isClosed);
    hold->release();
    ASSERT_TRUE(f.journal->waitFor(visualName + ":stop"));
    // The visual stop has been logged by now, so the sample held in the consumer is what keeps the
    // first stop from finishing.
    EXPECT_FALSE(first.isFinished());  // the accepted sample is still being handled
    f.consumer.release();
    EXPECT_EQ(Fixture::outcome(first), "relay stuck");
    EXPECT_EQ(Fixture::outcome(second), "done");
    EXPECT_EQ(f.consumer.sampleCount(), 1U);
    EXPECT_EQ(f.operations("stop"), (std::vector<std::string>{relayName, stableName, visualName}));
    EXPECT_TRUE(f.holdsNothing());
}

TEST(ScreenCaptureEngine, SecondStartWhileStartingIsRefusedWithoutDisturbingTheFirst) {
    Fixture f;
    const auto hold = f.streams->script(visualName)->holdAt("start");
    auto first = Task<void>::spawn(f.start(Fixture::settings()));
    ASSERT_TRUE(f.journal->waitFor(visualName + ":start"));
    // The refusal uses the recording-to-preparing transition error, even though the first session
    // is still starting and not yet running.
    EXPECT_EQ(f.startOutcome(Fixture::settings()),
              RecordingStateError::illegalTransition(RecordingPhase::recording, RecordingPhase::preparing).message());
    // Filter changes wait for the session to run.
    CaptureFilterRecipe recipe;
    recipe.target = capture_target::Display{1};
    EXPECT_EQ(await(f.engine.updateCaptureFilter(recipe)),
              CaptureFilterTransitionResult(TransitionFailed{0, "The screen capture stream is not running.", std::nullopt, {}}));
    // The first start completes normally, so neither the refused start nor the refused filter
    // change may have touched its state.
    hold->release();
    EXPECT_EQ(Fixture::outcome(first), "done");
    EXPECT_EQ(f.summary().phase, Phase::running);
    // The refused filter change was answered with generation 0 and used up no number, so nothing
    // counts as submitted yet.
    EXPECT_EQ(await(f.engine.captureTransitionSnapshot())->latestSubmittedGeneration, std::nullopt);
}

TEST(ScreenCaptureEngine, FilterOperationsOfAnEngineWithoutSession) {
    Fixture f;
    CaptureFilterRecipe recipe;
    recipe.target = capture_target::Display{1};
    EXPECT_EQ(await(f.engine.updateCaptureFilter(recipe)),
              CaptureFilterTransitionResult(TransitionFailed{0, "The screen capture stream is not running.", std::nullopt, {}}));
    EXPECT_EQ(await(f.engine.captureTransitionSnapshot()), std::nullopt);
    EXPECT_EQ(await(f.engine.currentProtectedProcessIdentifiers()), std::nullopt);
    // The identity is checked before the session: without a display number the answer is
    // "invalid", although no session is running either.
    EXPECT_EQ(Fixture::outcome(f.engine.switchDisplay(DisplayIdentity("uuid-one", std::nullopt), false)),
              "The requested capture filter is invalid.");
    // With a valid identity the call gets as far as the filter update. A failed transition is a
    // returned value there, and switchDisplay turns it into an error with its own prefix.
    EXPECT_EQ(Fixture::outcome(f.engine.switchDisplay(f.display, false)),
              "Could not update the capture filter: The screen capture stream is not running.");
    // Stopping an idle engine succeeds and does nothing.
    EXPECT_EQ(f.stopOutcome(), "done");
    EXPECT_TRUE(f.holdsNothing());
}

TEST(ScreenCaptureEngine, SwitchDisplayTurnsLostRacesIntoErrors) {
    Fixture f;
    ASSERT_EQ(f.startOutcome(Fixture::settings()), "done");
    // Switching to the display already shown is a full transition too: it takes generation 1 and
    // updates the stream once.
    EXPECT_EQ(Fixture::outcome(f.engine.switchDisplay(f.display, false)), "done");
    // The fixture sets no identifier for display 2, and the switch needs one equal to the expected
    // "uuid-two".
    f.content->setIdentifier(2, "uuid-two");
    EXPECT_EQ(Fixture::outcome(f.engine.switchDisplay(DisplayIdentity("uuid-two", 2), false)), "done");
    EXPECT_EQ(f.streams->stream(visualName)->filter(),
              platform::CaptureContentFilter(platform::DisplayExcludingApplications{2, {100}, {}}));

    // A switch whose transition is overtaken by a newer one fails as discarded.
    const auto hold = f.streams->script(visualName)->holdAt("update");
    auto overtaken = Task<void>::spawn(f.engine.switchDisplay(f.display, false));
    // Two updates came from the earlier switches, so the third entry means this switch is now
    // stuck inside the stream's update.
    ASSERT_TRUE(eventually([&] { return f.operations("update").size() == 3; }));
    auto newer = Task<void>::spawn(f.engine.switchDisplay(DisplayIdentity("uuid-two", 2), false));
    ASSERT_TRUE(eventually([&] {
        const auto snapshot = await(f.engine.captureTransitionSnapshot());
        // The switches so far took generations 1 to 3, so a pending 4 shows that the newer one is
        // queued behind the held update. Releasing earlier could let the third finish without
        // being overtaken.
        return snapshot->pendingGeneration == 4U;
    }));
    // The script is cleared before the release, so that the fourth generation's own update finds
    // no hold waiting for it.
    f.streams->script(visualName)->holds.clear();
    hold->release();
    // Its update did reach the stream, but the caller mustn't be told that its display is in
    // effect once a newer request has replaced it.
    EXPECT_EQ(Fixture::outcome(overtaken), "A newer capture transition superseded this filter update.");
    EXPECT_EQ(Fixture::outcome(newer), "done");
}

}  // namespace screen_capture_engine_tests
