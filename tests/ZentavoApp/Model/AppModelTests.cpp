/*
 * Drives the application model through its public commands and checks what it shows and what it
 * asks of its surroundings, which are replaced by fakes. A test sets up the fakes, builds the
 * model, gives a command or lets the fake coordinator send an event, and then turns the main loop
 * until the model has caught up. Because much of the work finishes asynchronously, the waits
 * between steps are part of each scenario: a check placed before its wait would see the earlier
 * state. The fakes and the model are shared through the fixture, so counters and call lists keep
 * growing within one test and are compared with a baseline or cleared first.
 */
#include "AppModelHarness.h"

#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/FilesTestSupport.h"
#include "Foundation/Files/RegularFile.h"
#include "ZentavoApp/Settings/SettingsPanelTexts.h"
#include "ZentavoApp/Support/AppModelTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <set>
#include <thread>

using namespace zentavo::app;
using namespace zentavo::app::testing;
using zentavo::core::RecordingCoordinatorEvent;
using zentavo::core::RecordingPhase;
using zentavo::core::RecordingSessionMode;
using zentavo::Task;

namespace {

// Joins the GoogleTest fixture to the model harness, so that a test body reaches the harness's
// fakes, its loop and the model holder by their plain names.
class AppModelTest : public ::testing::Test, public ModelFixture {};

using Content = zentavo::core::ActiveCaptureContentState;

}  // namespace

// The cases sit on the edges where the text changes: 59.9 is cut to 59 and not rounded to a
// minute, a negative time counts as zero, and the hours appear at exactly 3600. Hours do not wrap
// into days: 360000 / 3600 gives 100, hence "100:00:00".
TEST(AppModelTexts, ElapsedTimeDropsFractionsAndGrowsToHours) {
    const std::vector<std::pair<double, std::string>> cases{
        {0, "00:00"},         {-5, "00:00"},          {59.9, "00:59"},     {61, "01:01"},
        {3599.99, "59:59"},   {3600, "01:00:00"},     {3661, "01:01:01"}, {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(SessionModel::formatElapsed(seconds), text) << seconds;
}

// Covers the state a model has before any command was given. The permissions and the display list
// are there as soon as construction returns, while the shortcuts may be registered later and need
// a wait.
TEST_F(AppModelTest, ConstructionLoadsRegistersAndRefreshes) {
    AppModel& model = makeModel();
    EXPECT_EQ(model.environment().permissions().screenRecording, PermissionStatus::granted);
    EXPECT_EQ(model.sources().displays().size(), 1u);
    runUntil([&] { return shortcuts->registrations > 0; });
    EXPECT_EQ(shortcuts->registered, ShortcutSettings{});
    // The overlay controller is not made by construction alone.
    EXPECT_FALSE(AppModelTestAccess::hasOverlayController(model));
    EXPECT_EQ(model.readiness().startDisabledReason(), std::nullopt);
    EXPECT_TRUE(model.readiness().canStart());
    EXPECT_EQ(model.session().menuTitle(), "Zentavo");
    EXPECT_EQ(model.session().menuIcon(), "record.circle");
}

// The servers are asked on a thread of their own: while a read waits for its answer the main
// actor runs on, and the answer lands in the model when it comes.
TEST_F(AppModelTest, RefreshAsksTheServersOffTheMainActorAndAppliesTheAnswerWhenItComes) {
    AppModel& model = makeModel();
    // Building the model may already have read the displays, so the reads are counted from here.
    const std::size_t before = displays->reads().size();
    const std::vector<DisplayDescriptor> two{display(1, "Built-in", true), display(2, "External")};
    displays->list = two;
    // From here a read stays unanswered until the release below, which gives the test a stretch of
    // time in which the refresh is known to be waiting.
    displays->hold();
    const auto refresh = Task<>::spawn([&model] { return model.refreshEnvironment(); }, loop.executor());
    settle();
    // Without a read that has really begun, the two checks that follow would also pass for a
    // refresh that had not started.
    ASSERT_TRUE(displays->waitForReads(before + 1));
    EXPECT_FALSE(refresh.isFinished());
    // The fake's list already holds two displays, but the model still shows the one it had: only
    // an answer changes it.
    EXPECT_EQ(model.sources().displays().size(), 1u);

    displays->release(two);
    runUntil([&] { return refresh.isFinished(); });
    EXPECT_EQ(model.sources().displays(), two);
    // The check takes in every recorded read, including those made while the model was built.
    for (const auto thread : displays->reads()) EXPECT_NE(thread, std::this_thread::get_id());
}

// Refreshes asked for while a read waits need what the servers say after it: they share the one
// read that follows, however many they are.
TEST_F(AppModelTest, RefreshesAskedDuringAReadShareTheNextRead) {
    AppModel& model = makeModel();
    const std::size_t before = displays->reads().size();
    displays->hold();
    const auto first = Task<>::spawn([&model] { return model.refreshEnvironment(); }, loop.executor());
    // The first read has to be under way before the others are asked for, or all four refreshes
    // could be served by the same read.
    settle();
    ASSERT_TRUE(displays->waitForReads(before + 1));
    std::vector<Task<>> later;
    for (int i = 0; i < 3; ++i) later.push_back(Task<>::spawn([&model] { return model.refreshEnvironment(); }, loop.executor()));
    settle();
    // The three later refreshes have started no read of their own while the first one waits.
    EXPECT_EQ(displays->reads().size(), before + 1);

    displays->release({display(1, "Built-in", true), display(2, "External")});
    // All four tasks must finish: a refresh that joined the shared read has to be woken by it just
    // as the one that started it.
    runUntil([&] {
        return first.isFinished() && std::all_of(later.begin(), later.end(), [](const Task<>& t) { return t.isFinished(); });
    });
    // Four refreshes cost two reads, the held one and a single one for the three that came during
    // it.
    EXPECT_EQ(displays->reads().size(), before + 2);
    EXPECT_EQ(model.sources().displays().size(), 2u);
}

// The model is destroyed while a refresh it started waits for the displays. The refresh must still
// run to its end, without touching the model that is gone.
TEST_F(AppModelTest, AModelGoneDuringAReadDropsTheAnswer) {
    AppModel& model = makeModel();
    const std::size_t before = displays->reads().size();
    displays->hold();
    const auto refresh = Task<>::spawn([&model] { return model.refreshEnvironment(); }, loop.executor());
    settle();
    ASSERT_TRUE(displays->waitForReads(before + 1));
    // The task's lambda holds a reference to the model, which dangles from here on, so nothing
    // after the wait may go through it.
    modelHolder.reset();
    displays->release({});
    // The finished task is the whole check: there is no model left to ask, and a task left waiting
    // for its answer would not get past this line.
    runUntil([&] { return refresh.isFinished(); });
}

// The pointer's display follows the pointer, read off the main actor with every refresh and by
// the status loop in between.
TEST_F(AppModelTest, ThePointersDisplayIsReadOffTheMainActor) {
    cursor = std::make_shared<FakeCursor>();
    DisplayDescriptor right = display(2, "External");
    // The external display starts where the first one's 1920 points of width end, so it spans x
    // from 1920 to 3840. The pointer at x 2500 lies on it, and at x 100 on the built-in display.
    right.frame = right.topLeftOriginBounds = Rect{{1920, 0}, {1920, 1080}};
    displays->list = {display(1, "Built-in", true), right};
    cursor->moveTo({2500, 500});
    AppModel& model = makeModel();
    runUntil(
        [&] { return model.sources().currentPointerDisplay() && model.sources().currentPointerDisplay()->id == 2u; });
    // No refresh is asked for after this move, so the change has to be noticed by the model's own
    // polling.
    cursor->moveTo({100, 100});
    runUntil(
        [&] { return model.sources().currentPointerDisplay() && model.sources().currentPointerDisplay()->id == 1u; });
    const auto reads = cursor->reads();
    // Two different displays were reported one after the other, which takes at least two reads of
    // the pointer.
    EXPECT_GE(reads.size(), 2u);
    for (const auto thread : reads) EXPECT_NE(thread, std::this_thread::get_id());
}

// Start reasons are reported one at a time, in a fixed order of precedence. The test begins with
// several problems at once and removes the foremost one at each step, so each expected text also
// shows that the reason behind it was hidden until then.
TEST_F(AppModelTest, StartDisabledReasonsComeInTheirOrder) {
    AppModel& model = makeModel();
    // Screen access first, even with every other problem present.
    machine->displayOpens = false;
    // Having no source list at all is reported as missing microphone access, whereas an empty
    // list, set further down, means access without a device.
    machine->sources.reset();
    displays->list.clear();
    loop.runToCompletion(model.refreshEnvironment());
    EXPECT_EQ(model.readiness().startDisabledReason(), "Grant Screen Recording access before starting.");

    machine->displayOpens = true;
    loop.runToCompletion(model.refreshEnvironment());
    EXPECT_EQ(model.readiness().startDisabledReason(),
              "Grant Microphone access or turn off microphone capture before starting.");

    machine->sources = std::vector<PermissionManager::Probes::Source>{};
    loop.runToCompletion(model.refreshEnvironment());
    EXPECT_EQ(model.readiness().startDisabledReason(), "No microphone devices are currently available.");

    machine->sources = std::vector<PermissionManager::Probes::Source>{{"mic-1", "Microphone 1", false, true}};
    auto settings = model.sources().settings();
    // A device is connected now, but its id is "mic-1", so the stored choice matches nothing. The
    // model reports this and does not fall back to the system default by itself.
    settings.microphoneDeviceID = "gone";
    model.setSettings(settings);
    loop.runToCompletion(model.refreshEnvironment());
    EXPECT_EQ(model.readiness().startDisabledReason(),
              "The selected microphone is unavailable. Choose System Default or another connected device.");

    // A Live Share start captures no microphone, so the microphone checks do not apply, and the
    // relay asks for its meeting application.
    settings = model.sources().settings();
    settings.liveAudioRelayEnabled = true;
    model.setSettings(settings);
    model.setSelectedSessionMode(RecordingSessionMode::liveShare);
    EXPECT_EQ(model.readiness().startDisabledReason(),
              "Open Discord and choose it in Audio settings before starting the audio relay.");
    settings = model.sources().settings();
    // No meeting application has been chosen yet, so both relay problems are present at this
    // point. The text expected next shows that the conflict with protected applications is checked
    // before the missing application.
    settings.protectedApplicationIDs.insert("bundle:com.example.secret");
    settings.applicationSelections.push_back(PersistedApplicationSelection(
        ApplicationIdentity(std::string_view("com.example.secret"), "Secret"), "Secret", std::nullopt, false, true, 1));
    model.setSettings(settings);
    EXPECT_EQ(model.readiness().startDisabledReason(),
              "Experimental Discord Audio Relay cannot run with Protected Applications yet. "
              "Disable the relay or remove the protected applications.");
    // In Record mode neither relay check runs; the source validation comes last.
    model.setSelectedSessionMode(RecordingSessionMode::record);
    // The stale microphone choice and the protected application are taken away, which leaves a
    // selected-window source without a window as the one remaining problem. The relay stays
    // enabled to show that Record mode ignores it.
    settings = model.sources().settings();
    settings.microphoneDeviceID.reset();
    settings.protectedApplicationIDs.clear();
    settings.sourceMode = SourceMode::selectedWindow;
    model.setSettings(settings);
    // Only the presence of a reason is tested here, not its wording.
    ASSERT_TRUE(model.readiness().startDisabledReason().has_value());
    EXPECT_NE(*model.readiness().startDisabledReason(), "");
}

// Two start commands in a row must lead to one session. The second arrives before the loop has
// turned, so the model has to mark itself as starting within the first call, before any
// asynchronous work.
TEST_F(AppModelTest, RecordStartCallsTheCoordinatorOnceWithTheSettingsAndMode) {
    AppModel& model = makeModel();
    model.startSession();
    model.startSession();  // the first start is still under way
    EXPECT_TRUE(model.session().isStartingSession());
    runUntil([&] { return !model.session().isStartingSession(); });
    ASSERT_EQ(coordinator->starts.size(), 1u);
    EXPECT_EQ(coordinator->starts[0].mode, RecordingSessionMode::record);
    EXPECT_FALSE(coordinator->starts[0].hasLiveOutput);
    // The coordinator gets the settings as the model holds them.
    EXPECT_EQ(coordinator->starts[0].settings, model.sources().settings());
    EXPECT_EQ(model.session().activeSessionMode(), RecordingSessionMode::record);
    // The previews are suspended once for the session, even though start was called twice.
    EXPECT_EQ(previews->suspends, 1);
    // A Record session takes no live epoch, so the counter stays at its initial zero.
    EXPECT_EQ(AppModelTestAccess::liveOutputEpoch(model), 0u);
}

TEST_F(AppModelTest, RefusedStartShowsTheReasonAndResumesPreviews) {
    AppModel& model = makeModel();
    // No refresh follows this change, so the model still believes in its microphone. The start has
    // to look at the devices again before it reaches the coordinator, or it would go ahead on old
    // information.
    machine->sources = std::vector<PermissionManager::Probes::Source>{};  // the microphone goes away before the start
    model.startSession();
    runUntil([&] { return !model.session().isStartingSession(); });
    EXPECT_TRUE(coordinator->starts.empty());
    EXPECT_EQ(model.session().presentedError(), "No microphone devices are currently available.");
    // A refused start has to undo the suspension of the previews, since no session will come whose
    // end could do so.
    EXPECT_EQ(previews->resumes, 1);
    EXPECT_EQ(model.session().activeSessionMode(), std::nullopt);
}

// Each live session gets an epoch number, which is passed to the coordinator and to the live
// window. Zero is the value before any live session, so the counter has to skip it when it wraps.
TEST_F(AppModelTest, LiveEpochsCountFromOneAndWrapToOne) {
    AppModel& model = makeModel();
    model.setSelectedSessionMode(RecordingSessionMode::liveShare);
    model.startSession();
    runUntil([&] { return !model.session().isStartingSession(); });
    EXPECT_EQ(AppModelTestAccess::liveOutputEpoch(model), 1u);
    ASSERT_TRUE(coordinator->lastLiveOutput.has_value());
    EXPECT_EQ(coordinator->lastLiveOutput->epoch, 1u);
    // While sharing live, the overlay is kept out of captured content; the last part of the test
    // shows this being lifted again.
    EXPECT_EQ(overlay->sharing, WindowSharingType::none);
    EXPECT_TRUE(model.liveShare().isLiveOutputWindowVisible());

    // Adding one to the largest 64-bit value gives 0 in unsigned arithmetic. The next epoch must
    // be 1 instead, which is why the live window is told "begin 1" twice.
    AppModelTestAccess::setLiveOutputEpoch(model, std::numeric_limits<std::uint64_t>::max());
    model.startSession();
    runUntil([&] { return !model.session().isStartingSession(); });
    EXPECT_EQ(AppModelTestAccess::liveOutputEpoch(model), 1u);
    EXPECT_EQ((std::vector<std::string>{"begin 1", "begin 1"}), liveWindow->calls);

    // A Record session afterwards makes the windows shareable again.
    model.setSelectedSessionMode(RecordingSessionMode::record);
    model.startSession();
    runUntil([&] { return !model.session().isStartingSession(); });
    EXPECT_EQ(overlay->sharing, WindowSharingType::readOnly);
}

// A relay that cannot start has to end the session start before the coordinator hears of it, and
// everything prepared for sharing must be taken back: the live window, the overlay's sharing type
// and the active mode.
TEST_F(AppModelTest, RelayFailureEndsTheStartWithoutTheCoordinator) {
    relayFails = true;
    AppModel& model = makeModel();
    auto settings = model.sources().settings();
    settings.liveAudioRelayEnabled = true;
    // Three places must name the same application for the relay to find it: this stored row, the
    // meeting application id, which is the bundle identifier behind a "bundle:" prefix, and the
    // application that discovery reports as running.
    settings.applicationSelections.push_back(PersistedApplicationSelection(
        ApplicationIdentity(std::string_view("com.discordapp.discord"), "Discord"), "Discord", 42, false, true, 1));
    settings.liveAudioMeetingApplicationID = "bundle:com.discordapp.discord";
    discovery->applications = {TrackedApplication(ApplicationIdentity(std::string_view("com.discordapp.discord"), "Discord"),
                                                  "Discord", 42, true, 1, false, false)};
    model.setSettings(settings);
    loop.runToCompletion(model.refreshEnvironment());
    // This check and the readiness check below make sure the setup is complete. Otherwise the
    // start could be refused earlier, for another reason, and the relay would not be tried at all.
    ASSERT_EQ(model.sources().discordAudioRelayApplications().size(), 1u);
    model.setSelectedSessionMode(RecordingSessionMode::liveShare);
    ASSERT_EQ(model.readiness().startDisabledReason(), std::nullopt);
    model.startSession();
    runUntil([&] { return !model.session().isStartingSession(); });
    EXPECT_TRUE(coordinator->starts.empty());
    ASSERT_TRUE(model.session().presentedError().has_value());
    // The text shown to the user is the relay's own failure followed by the way out. The relay
    // state checked at the end holds the same failure without that advice.
    EXPECT_EQ(*model.session().presentedError(),
              "Zentavo could not start its Discord audio relay: no device Disable Experimental "
              "Discord Audio Relay to continue with video only.");
    EXPECT_EQ(model.session().activeSessionMode(), std::nullopt);
    EXPECT_FALSE(model.liveShare().isLiveOutputWindowVisible());
    EXPECT_EQ(overlay->sharing, WindowSharingType::readOnly);
    // Earlier calls may include the window's opening, so only the last one is compared.
    EXPECT_EQ(liveWindow->calls.back(), "ended");
    EXPECT_EQ(model.liveShare().discordAudioRelayState(),
              DiscordAudioRelayState::failed("Zentavo could not start its Discord audio relay: no device"));
}

// Goes through the ways a session can end with a message. The mode decides the wording and whether
// the live window hears of it: a Record session leaves that window alone, and a combined session
// is worded like a recording when it completes.
TEST_F(AppModelTest, CompletedAndFailedStatesSetTheirTextsByMode) {
    AppModel& model = makeModel();
    struct Case {
        RecordingSessionMode mode;
        RecordingPhase phase;
        std::string expected;
        std::string liveCall;
    };
    // An empty last field means that the live window must receive no call.
    const std::vector<Case> cases{
        {RecordingSessionMode::record, RecordingPhase::completed, "The recording was saved after an interruption: disk", ""},
        {RecordingSessionMode::recordAndLiveShare, RecordingPhase::completed,
         "The recording was saved after an interruption: disk", "ended"},
        {RecordingSessionMode::liveShare, RecordingPhase::completed, "Live sharing ended after an interruption: disk", "ended"},
        // A message without a form for the meeting's eyes is not named on the live window.
        {RecordingSessionMode::recordAndLiveShare, RecordingPhase::failed, "disk", "failure Live sharing ended unexpectedly."},
    };
    for (const auto& c : cases) {
        model.setSelectedSessionMode(c.mode);
        model.startSession();
        runUntil([&] { return !model.session().isStartingSession(); });
        // Drops the "begin" call of the start, so that whatever is in the list afterwards comes
        // from the state changes.
        liveWindow->calls.clear();
        // The session has to be seen running before it ends.
        coordinator->sendState(RecordingPhase::recording);
        coordinator->sendState(c.phase, "disk");
        runUntil([&] { return model.session().recordingState().phase == c.phase; });
        // The phase is visible as soon as the state is applied; this lets work that follows from
        // it finish before the checks.
        settle();
        EXPECT_EQ(model.session().presentedError(), c.expected);
        EXPECT_EQ(liveWindow->calls.empty() ? std::string() : liveWindow->calls.back(), c.liveCall);
        // These three checks are the same for each case: whatever the mode and the outcome, the
        // overlay is hidden and shareable again and Capture Lock falls back to unsupported.
        EXPECT_FALSE(overlay->visible);
        EXPECT_EQ(overlay->sharing, WindowSharingType::readOnly);
        EXPECT_EQ(model.session().captureLockState(), CaptureLockState::unsupported());
    }
}

TEST_F(AppModelTest, FailedLiveSessionWithoutMessageShowsTheUnexpectedSlate) {
    AppModel& model = makeModel();
    model.setSelectedSessionMode(RecordingSessionMode::liveShare);
    model.startSession();
    runUntil([&] { return !model.session().isStartingSession(); });
    coordinator->sendState(RecordingPhase::failed);
    // The list already ends with the "begin 1" of the start, so waiting for just any call would
    // return at once.
    runUntil([&] { return !liveWindow->calls.empty() && liveWindow->calls.back() != "begin 1"; });
    EXPECT_EQ(liveWindow->calls.back(), "failure Live sharing ended unexpectedly.");
    // An idle state afterwards leaves the live window as it is.
    coordinator->sendState(RecordingPhase::idle);
    runUntil([&] { return model.session().recordingState().phase == RecordingPhase::idle; });
    // The two calls are the beginning and the failure. An "ended" call on the idle state would
    // replace the failure before anyone had time to read it.
    EXPECT_EQ(liveWindow->calls.size(), 2u);
}

// The live window is seen by the meeting: a failure whose message names the user's folders
// shows there in its form without paths, while the main window keeps the whole message.
TEST_F(AppModelTest, TheLiveWindowNamesAFailureWithoutTheMessagesPaths) {
    AppModel& model = makeModel();
    // The message has three parts: what failed, where the data remains and why. Only the first
    // part is passed along separately as the text for the live window.
    const std::string message =
        "Could not validate the finalized recording. Recoverable data remains at "
        "/home/alice/.local/share/Zentavo/Incomplete/0F1E2D3C.mp4. The finalized MP4's audio/video timing does not agree.";
    const std::string shown = "Could not validate the finalized recording.";
    for (const RecordingSessionMode mode : {RecordingSessionMode::recordAndLiveShare, RecordingSessionMode::liveShare}) {
        // The failure text can arrive while the session is still stopping, before the failed
        // phase, and both moments have to keep the path off the live window.
        for (const RecordingPhase phase : {RecordingPhase::stopping, RecordingPhase::failed}) {
            SCOPED_TRACE(std::string(zentavo::storedValue(phase)));
            model.setSelectedSessionMode(mode);
            model.startSession();
            runUntil([&] { return !model.session().isStartingSession(); });
            coordinator->sendState(RecordingPhase::recording);
            // Cleared after the recording state was sent and before the failure, so the loop below
            // judges only calls made from here on.
            liveWindow->calls.clear();
            coordinator->sendState(phase, message, shown);
            runUntil([&] { return model.session().recordingState().phase == phase && !liveWindow->calls.empty(); });
            settle();
            // Each call is compared, not just the last, because a path shown for a moment and then
            // replaced would have been seen too.
            for (const std::string& call : liveWindow->calls) EXPECT_EQ(call, "failure " + shown);
            if (phase == RecordingPhase::failed) EXPECT_EQ(model.session().presentedError(), message);
            // A session left in the stopping phase has not ended. It is brought to its failed end
            // here so that the next round can start a new one.
            if (phase == RecordingPhase::stopping) {
                coordinator->sendState(RecordingPhase::failed, message, shown);
                runUntil([&] { return model.session().recordingState().phase == RecordingPhase::failed; });
                settle();
            }
        }
    }
}

// Recording alone does not start the clock: as long as the screen shows a privacy slate no
// permitted content has been captured, and the time stays at 00:00. The first captured display
// starts the timeline.
TEST_F(AppModelTest, ElapsedClockStartsWithPermittedContentOnly) {
    AppModel& model = makeModel();
    model.startSession();
    runUntil([&] { return !model.session().isStartingSession(); });
    coordinator->sendState(RecordingPhase::recording);
    coordinator->send({RecordingCoordinatorEvent::ActiveContentChanged{Content::privacyScreen(PrivacyReason::excludedApplication)}});
    runUntil([&] { return model.session().activeContentState().has_value(); });
    // The wait above ensures that the privacy content has arrived, so the clock is known to have
    // ignored it rather than not to have seen it yet.
    EXPECT_FALSE(model.session().mediaTimelineHasStarted());
    EXPECT_EQ(model.session().activeContentDescription(), "Privacy Screen \u00B7 Excluded application active");
    EXPECT_EQ(model.session().menuTitle(), "00:00 \u00B7 Privacy Screen");
    coordinator->send({RecordingCoordinatorEvent::ActiveContentChanged{Content::capturingDisplay(display(1, "Built-in").identity())}});
    runUntil([&] { return model.session().mediaTimelineHasStarted(); });
    EXPECT_EQ(model.session().activeContentDescription(), "Capturing display");
    EXPECT_EQ(model.session().menuTitle(), "00:00 \u00B7 Display");
    EXPECT_EQ(model.session().menuIcon(), "record.circle.fill");
    // No time is simulated here; the test simply waits until the running clock has moved by half a
    // second.
    runUntil([&] { return model.session().elapsedSeconds() >= 0.5; });
    // Capture Lock becomes available, in its unlocked state, once there is permitted content.
    EXPECT_EQ(model.session().captureLockState(), CaptureLockState::unlocked());
    EXPECT_TRUE(overlay->visible);
}

// The session clock is read, not counted in ticks: a main thread held up for a while still
// shows the time that passed. Its ticks and the diagnostics loop reach only the views that show
// them, never the parts' `changed()`.
TEST_F(AppModelTest, ElapsedTimeReadsTheClockAndTicksOnlyItsOwnSignal) {
    AppModel& model = makeModel();
    model.startSession();
    runUntil([&] { return !model.session().isStartingSession(); });
    coordinator->sendState(RecordingPhase::recording);
    coordinator->send({RecordingCoordinatorEvent::ActiveContentChanged{Content::capturingDisplay(display(1, "Built-in").identity())}});
    runUntil([&] { return model.session().mediaTimelineHasStarted(); });
    // The counters are connected after the timeline has begun, so the changes that belong to the
    // start are not counted. What remains is the steady state, in which only the clock and the
    // diagnostics should signal.
    int changes = 0;
    int elapsedChanges = 0;
    int diagnosticsChanges = 0;
    for (const AppModelPart* part : std::initializer_list<const AppModelPart*>{
             &model.session(), &model.sources(), &model.audio(), &model.output(), &model.environment(), &model.liveShare()}) {
        QObject::connect(part, &AppModelPart::changed, [&] { ++changes; });
    }
    QObject::connect(&model.session(), &SessionModel::elapsedChanged, [&] { ++elapsedChanges; });
    QObject::connect(&model.session(), &SessionModel::diagnosticsChanged, [&] { ++diagnosticsChanges; });
    // Waiting for a full second and a diagnostics update gives both periodic sources the chance to
    // signal before `changes` is expected to be zero.
    runUntil([&] { return model.session().elapsedSeconds() >= 1.0 && diagnosticsChanges > 0; });
    EXPECT_GE(elapsedChanges, 1);
    EXPECT_EQ(changes, 0);
    // The last digit is left out of the comparison, so any time from 0 to 9 seconds passes on a
    // slow machine. The same holds for "01:0" after the jump, which covers 60 to 69 seconds.
    EXPECT_EQ(model.session().formattedElapsed().substr(0, 4), "00:0");

    // The main thread is busy elsewhere for a minute: not one tick comes meanwhile.
    const double before = model.session().elapsedSeconds();
    // Moves the clock the model reads without letting the loop turn, so the ticks of that minute
    // never happen. A count of ticks would go up by one here; reading the clock gives at least 60.
    clockAhead += std::chrono::seconds(60);
    runUntil([&] { return model.session().elapsedSeconds() > before; });
    EXPECT_GE(model.session().elapsedSeconds() - before, 60.0);
    EXPECT_EQ(model.session().formattedElapsed().substr(0, 4), "01:0");

    // Paused, the clock stands still however long the pause lasts.
    coordinator->sendState(RecordingPhase::paused);
    runUntil([&] { return model.session().recordingState().phase == RecordingPhase::paused; });
    const double paused = model.session().elapsedSeconds();
    clockAhead += std::chrono::hours(1);
    // The diagnostics keep coming during a pause, so three more of them show that the loop was
    // alive and had the opportunity to advance the time.
    const int snapshots = diagnosticsChanges;
    runUntil([&] { return diagnosticsChanges >= snapshots + 3; });  // two seconds and more
    // Exact equality of the two doubles is right here, because a paused time is held and not
    // computed anew from the moving clock.
    EXPECT_EQ(model.session().elapsedSeconds(), paused);
    coordinator->sendState(RecordingPhase::recording);
    runUntil([&] { return model.session().recordingState().phase == RecordingPhase::recording; });
    runUntil([&] { return model.session().elapsedSeconds() > paused; });
    // The clock runs on from where it stood: far less than the hour of the pause, however long a
    // loaded machine took to get here.
    EXPECT_LT(model.session().elapsedSeconds() - paused, 60.0);
}

// When the fixed display is lost, the model proposes a replacement. A choice still among the
// available displays is kept; failing that, the main display is taken, then the first in the list,
// and with no display at all there is no selection.
TEST_F(AppModelTest, RecoveryPreselectsKeptSuggestedMainThenFirst) {
    AppModel& model = makeModel();
    const auto lost = display(9, "Lost");
    const auto a = display(2, "A");
    const auto b = display(3, "B", true);
    using Required = RecordingCoordinatorEvent::FixedDisplayRecoveryRequired;
    coordinator->send({Required{lost, std::nullopt, {a, b}}});
    runUntil([&] { return model.session().fixedDisplayRecovery().has_value(); });
    EXPECT_EQ(model.session().fixedDisplayRecovery()->selectedDisplayID, 3u);  // the main display
    model.setFixedDisplayRecoverySelection(2);
    coordinator->send({Required{lost, b, {a, b}}});  // a suggestion does not replace the user's choice
    // A recovery is already present from the first event, so there is no new condition to wait
    // for, and the loop is simply given time to deliver the update.
    settle();
    EXPECT_EQ(model.session().fixedDisplayRecovery()->selectedDisplayID, 2u);
    coordinator->send({Required{lost, std::nullopt, {b}}});  // the choice went away: main display
    settle();
    EXPECT_EQ(model.session().fixedDisplayRecovery()->selectedDisplayID, 3u);
    // With no display available the selection becomes empty instead of keeping an id that no
    // longer exists.
    coordinator->send({Required{lost, std::nullopt, {}}});
    settle();
    EXPECT_EQ(model.session().fixedDisplayRecovery()->selectedDisplayID, std::nullopt);
    coordinator->send({Required{lost, std::nullopt, {a}}});
    settle();
    // Nothing was selected before this event and "A" is not a main display, so the first available
    // one is taken.
    EXPECT_EQ(model.session().fixedDisplayRecovery()->selectedDisplayID, 2u);
}

// The source settings are locked while a session runs, with one exception: the recovery of a lost
// display has to write its replacement, or the settings would go on naming the display that went
// away.
TEST_F(AppModelTest, RecoveryDuringASessionStoresTheReplacementDisplay) {
    displays->list = {display(1, "Built-in", true), display(2, "External")};
    AppModel& model = makeModel();
    auto settings = model.sources().settings();
    settings.sourceMode = SourceMode::fixedDisplay;
    model.setSettings(settings);
    model.setFixedDisplay(1);
    ASSERT_EQ(model.sources().settings().fixedDisplayID, 1u);
    model.startSession();
    runUntil([&] { return !model.session().isStartingSession(); });
    coordinator->sendState(RecordingPhase::paused);
    // The only available display is preselected, which is why the recovery can be continued below
    // without choosing one first.
    coordinator->send({RecordingCoordinatorEvent::FixedDisplayRecoveryRequired{display(1, "Built-in", true), std::nullopt,
                                                                                {display(2, "External")}}});
    runUntil([&] { return model.session().fixedDisplayRecovery().has_value(); });
    // Selection commands are refused during the session...
    model.setFixedDisplay(2);
    EXPECT_EQ(model.sources().settings().fixedDisplayID, 1u);
    // ...and resuming is refused while the recovery is pending.
    model.pauseOrResume();
    settle();
    EXPECT_EQ(coordinator->resumes, 0);
    EXPECT_EQ(model.session().presentedError(), "Choose a replacement display before resuming the session.");
    // The recovery itself writes the replacement, session or not.
    model.continueFixedDisplayRecovery();
    runUntil([&] { return !coordinator->recoveries.empty(); });
    settle();
    // The coordinator is asked to go on with the replacement exactly once.
    EXPECT_EQ(coordinator->recoveries, std::vector<std::uint32_t>{2});
    EXPECT_EQ(model.sources().settings().fixedDisplayID, 2u);
    ASSERT_TRUE(model.sources().settings().fixedDisplaySelection.has_value());
    // The persistent selection must change together with the display id: both describe the same
    // choice, and an update of one alone would leave them naming different displays.
    EXPECT_EQ(model.sources().settings().fixedDisplaySelection->persistentIdentifier, "display-2");

    // From here the coordinator refuses the recovery. The request still reaches it, as the second
    // entry in `recoveries` shows, and the user is told to check the displays and try again.
    coordinator->recoverResult = false;
    model.setFixedDisplayRecoverySelection(2);
    model.continueFixedDisplayRecovery();
    runUntil([&] { return coordinator->recoveries.size() == 2; });
    settle();
    EXPECT_EQ(model.session().presentedError(),
              "Zentavo could not continue on the selected display. Recheck the connected displays and try again.");
}

// Quitting asks the session to end and gives it limited time. The answer is true when the
// application may quit and false when the work is still going on, and the text then depends on
// whether a file or a live share would be cut off.
TEST_F(AppModelTest, QuitWaitsForTheEndAndIsRefusedWhileFinalizingOrEndingAShare) {
    AppModel& model = makeModel();
    // Sets what the coordinator holds as its state without sending an event. An idle coordinator
    // lets the quit go ahead.
    coordinator->state = RecordingState(RecordingPhase::idle);
    EXPECT_TRUE(loop.runToCompletion(model.stopForTermination()));

    // In the cases below the phase never leaves its place, so each one waits for the whole
    // timeout; 200 milliseconds keep the test short.
    AppModelTestAccess::setTerminationTimeout(model, std::chrono::milliseconds(200));
    struct Case {
        std::optional<RecordingSessionMode> mode;
        RecordingPhase phase;
        std::string text;
    };
    const std::vector<Case> cases{
        {RecordingSessionMode::record, RecordingPhase::finalizing,
         "Zentavo is still finalizing the recording. Quit was cancelled to protect the file."},
        {RecordingSessionMode::liveShare, RecordingPhase::stopping,
         "Zentavo is still ending the live share. Quit was cancelled so the shared output can close safely."},
    };
    for (const auto& c : cases) {
        model.setSelectedSessionMode(*c.mode);
        model.startSession();
        runUntil([&] { return !model.session().isStartingSession(); });
        coordinator->state = RecordingState(c.phase);
        EXPECT_FALSE(loop.runToCompletion(model.stopForTermination()));
        EXPECT_EQ(model.session().presentedError(), c.text);
        // Ends the session of this round, so that the next one can be started in its own mode.
        coordinator->sendState(RecordingPhase::idle);
        settle();
    }
}

// The same shortcut does different things depending on the phase. One session is taken through its
// phases, and the coordinator's counters show which commands got through.
TEST_F(AppModelTest, ShortcutsDispatchByPhase) {
    AppModel& model = makeModel();
    runUntil([&] { return shortcuts->registrations > 0; });
    ASSERT_TRUE(shortcuts->handler);
    shortcuts->handler(ShortcutAction::startStop);
    // The coordinator is called while the start is still under way, so the end of the start is
    // awaited as well before a phase is sent.
    runUntil([&] { return coordinator->starts.size() == 1 && !model.session().isStartingSession(); });
    coordinator->sendState(RecordingPhase::recording);
    runUntil([&] { return model.session().recordingState().phase == RecordingPhase::recording; });
    shortcuts->handler(ShortcutAction::pauseResume);
    runUntil([&] { return coordinator->pauses == 1; });
    const bool muted = model.sources().settings().microphoneMuted;
    const auto updates = coordinator->audioUpdates.size();
    shortcuts->handler(ShortcutAction::toggleMicrophone);
    // The setting changes within the handler call itself, while the coordinator learns of it
    // later, hence the wait that follows.
    EXPECT_EQ(model.sources().settings().microphoneMuted, !muted);
    runUntil([&] { return coordinator->audioUpdates.size() > updates; });
    EXPECT_EQ(coordinator->audioUpdates.back().muted, !muted);
    shortcuts->handler(ShortcutAction::toggleCaptureLock);  // no permitted content yet: nothing
    settle();
    coordinator->sendState(RecordingPhase::finalizing);
    runUntil([&] { return model.session().recordingState().phase == RecordingPhase::finalizing; });
    shortcuts->handler(ShortcutAction::startStop);  // nothing while the file is finalized
    settle();
    // Checked after settling, so that a stop wrongly begun by the shortcut would have had time to
    // arrive.
    EXPECT_EQ(coordinator->stops, 0);
    // Back in the recording phase, the very same shortcut must stop the session. This shows that
    // the earlier press was ignored because of the phase and was not lost for another reason.
    coordinator->sendState(RecordingPhase::recording);
    runUntil([&] { return model.session().recordingState().phase == RecordingPhase::recording; });
    shortcuts->handler(ShortcutAction::startStop);
    runUntil([&] { return coordinator->stops == 1; });
}

// Two rules for writing settings: an unchanged value causes no work, and a gain beyond the limit
// is cut where it leaves the model but not in the model's own copy.
TEST_F(AppModelTest, EqualSettingsSaveNothingAndGainsAreSavedClamped) {
    AppModel& model = makeModel();
    // Updates made during construction are not this test's concern, so they are counted first.
    const auto updates = coordinator->audioUpdates.size();
    model.setSettings(model.sources().settings());
    settle();
    EXPECT_EQ(coordinator->audioUpdates.size(), updates);
    auto settings = model.sources().settings();
    settings.systemAudioGain = 3.5F;
    model.setSettings(settings);
    runUntil([&] { return coordinator->audioUpdates.size() > updates; });
    // The same gain of 3.5 appears twice: the model keeps it as entered, while the coordinator
    // receives 2.0.
    EXPECT_FLOAT_EQ(model.sources().settings().systemAudioGain, 3.5F);
    EXPECT_FLOAT_EQ(coordinator->audioUpdates.back().systemGain, 2.0F);
    // A second store over the same defaults shows what a later launch would load, independently of
    // the model's copy.
    RecordingSettingsStore store(*defaults);
    EXPECT_FLOAT_EQ(store.load().systemAudioGain, 2.0F);
}

TEST_F(AppModelTest, LastAllowedDisplayStaysAllowed) {
    AppModel& model = makeModel();
    // Guards the index used at the end, and makes sure the display to be disallowed really is the
    // last one.
    ASSERT_EQ(model.sources().settings().displaySelections.size(), 1u);
    model.setDisplayAllowed("display-1", false);
    EXPECT_EQ(model.session().presentedError(), "At least one display must remain allowed.");
    EXPECT_TRUE(model.sources().settings().displaySelections[0].isAllowed);
}

// A chosen window is judged against the catalogs published after the choice. Missing from a
// catalog makes the selection invalid; being listed but off screen keeps it valid and only
// prevents the start.
TEST_F(AppModelTest, ChosenWindowIsInvalidatedOnlyAfterItWasSeen) {
    AppModel& model = makeModel();
    auto settings = model.sources().settings();
    settings.sourceMode = SourceMode::selectedWindow;
    model.setSettings(settings);
    SourcePreviewWindowDescriptor window;
    window.reference = SelectedWindowReference{ApplicationIdentity(std::string_view("org.example.editor"), "Editor"), 7, 99};
    window.isOnScreen = true;
    model.selectWindow(window);
    previews->publish({});
    EXPECT_TRUE(model.sources().selectedWindowInvalidated());  // chosen from a catalog, then gone
    // Clearing and choosing again removes the invalid mark, so the second half starts afresh with
    // a catalog that contains the window.
    model.clearWindowSelection();
    model.selectWindow(window);
    previews->publish({window});
    EXPECT_FALSE(model.sources().selectedWindowInvalidated());
    EXPECT_EQ(model.readiness().startDisabledReason(), std::nullopt);
    // The window is still listed, with the same reference, and only its visibility changes. The
    // start must be refused for that alone.
    window.isOnScreen = false;
    previews->publish({window});
    EXPECT_EQ(model.readiness().startDisabledReason(),
              "The selected window is unavailable or not visible. Restore it or select another window.");
}

TEST_F(AppModelTest, DiagnosticsFileNameUsesDotsInTheTime) {
    const std::string name = OutputFolderActions::diagnosticsFileName();
    // The time in the name varies, so its length is compared with that of a sample. A month, day
    // or hour written without its leading zero would make the name shorter.
    ASSERT_EQ(name.size(), std::string("Zentavo Diagnostics 2026-01-01 10.00.00.txt").size());
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(name.rfind("Zentavo Diagnostics ", 0), 0u);
    EXPECT_EQ(name.find(':'), std::string::npos);
    EXPECT_EQ(name.substr(name.size() - 4), ".txt");
}

TEST_F(AppModelTest, RecordingsFolderIsCreatedBeforeItOpens) {
    AppModel& model = makeModel();
    auto settings = model.sources().settings();
    // The path goes two levels below the test's folder, so creating the last directory alone may
    // not be enough.
    settings.outputFolderPath = (folder / "Recordings" / "Nested").string();
    model.setSettings(settings);
    model.openRecordingsFolder();
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Recordings" / "Nested"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(model.session().presentedError(), std::nullopt);
}

// Gathers the coordinator's one-off events and answers: a warning becomes the presented error, a
// completion sets the last recording, and the result of a lock command becomes the lock state.
TEST_F(AppModelTest, WarningsCompletionsAndCaptureLockResults) {
    AppModel& model = makeModel();
    coordinator->send({RecordingCoordinatorEvent::Warning{"Capture Lock needs a currently captured allowed display."}});
    coordinator->send({RecordingCoordinatorEvent::Completed{"/tmp/Recording 1.mp4"}});
    coordinator->send({RecordingCoordinatorEvent::LiveShareCompleted{}});
    runUntil([&] { return model.output().lastRecordingURL().has_value(); });
    // The completion came after the warning and has not cleared its text.
    EXPECT_EQ(model.session().presentedError(), "Capture Lock needs a currently captured allowed display.");
    EXPECT_EQ(*model.output().lastRecordingURL(), "/tmp/Recording 1.mp4");

    const auto held = CaptureLockState::locked(CaptureLockTarget::display(display(1, "Built-in", true)));
    // The state comes from the coordinator's answer; the model does not work out for itself
    // whether the lock was taken.
    coordinator->toggleResult = held;
    model.toggleCaptureLock();
    runUntil([&] { return model.session().captureLockState() == held; });

    // A Live Share session captures no microphone: the mute command does nothing then.
    model.setSelectedSessionMode(RecordingSessionMode::liveShare);
    model.startSession();
    runUntil([&] { return !model.session().isStartingSession(); });
    coordinator->sendState(RecordingPhase::recording);
    // The mute command is refused because of a running Live Share session, so the session must be
    // seen as active before the command is tried.
    runUntil([&] { return model.session().isSessionActive(); });
    const bool muted = model.sources().settings().microphoneMuted;
    model.toggleMicrophoneMute();
    EXPECT_EQ(model.sources().settings().microphoneMuted, muted);
    EXPECT_EQ(model.session().menuIcon(), "dot.radiowaves.left.and.right");
    // While a session runs, the chosen mode of the pickers does not change what is shown.
    model.setSelectedSessionMode(RecordingSessionMode::record);
    EXPECT_EQ(model.session().currentSessionMode(), RecordingSessionMode::liveShare);
}

TEST_F(AppModelTest, DiscoveredApplicationsAreReconciledAndGetTheirDesktopIcons) {
    discovery->applications = {
        TrackedApplication(ApplicationIdentity(std::string_view("org.example.editor"), "Editor"), "Editor", 7, true, 1, false, false),
        TrackedApplication(ApplicationIdentity(std::nullopt, "Terminal"), "Terminal", 8, true, 1, false, false),
    };
    // The icon files are read on a blocking-work thread; the list is there before them, with
    // no icon, and the GUI thread keeps turning while a read is stuck.
    std::promise<void> release;
    // Shared, because every call of the hook waits on it and more than one icon file may be read.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> readOnMainThread = false;
    const auto mainThread = std::this_thread::get_id();
    *iconRead = [&] {
        // A read on the GUI thread would wait here forever: it gives up to fail the test instead.
        if (std::this_thread::get_id() == mainThread) readOnMainThread = true;
        released.wait_for(std::chrono::seconds(10));
    };
    // The model is built while the icon reads are held back. The list is complete when this
    // returns, which shows that construction does not wait for the icons.
    AppModel& model = makeModel();
    EXPECT_EQ(model.sources().availableApplications().size(), 2u);
    EXPECT_EQ(model.sources().settings().applicationSelections.size(), 2u);
    EXPECT_TRUE(model.sources().applicationIcons().empty());
    release.set_value();
    runUntil([&] { return !model.sources().applicationIcons().empty(); });
    EXPECT_FALSE(readOnMainThread);
    EXPECT_EQ(model.sources().applicationIcons().size(), 1u);
    EXPECT_TRUE(model.sources().applicationIcons().contains("bundle:org.example.editor"));
    // Read once: a refresh after a launch or a quit publishes the icon without reading again.
    std::atomic<int> reads = 0;
    *iconRead = [&] { ++reads; };
    loop.runToCompletion(model.refreshApplications());
    EXPECT_EQ(model.sources().applicationIcons().size(), 1u);
    EXPECT_EQ(reads, 0);
    *iconRead = {};
    EXPECT_EQ(model.sources().applicationDiscoveryMessage(), std::nullopt);
    EXPECT_FALSE(model.sources().isRefreshingApplications());
    // Without screen access discovery does not run and the list stays.
    machine->displayOpens = false;
    loop.runToCompletion(model.refreshEnvironment());
    EXPECT_EQ(model.sources().applicationDiscoveryMessage(), "Grant Screen Recording access to discover applications.");
    // Losing access changes the message only: the two applications found earlier remain.
    EXPECT_EQ(model.sources().availableApplications().size(), 2u);
}

// Settings whose application rows were lost still protect what they name, through discovery and
// in the list the settings show, and the notice says so.
TEST_F(AppModelTest, AProtectedApplicationWhoseRowWasLostStaysProtected) {
    const std::string damaged =
        R"({"applicationSelections":null,"protectedApplicationIDs":["bundle:org.example.bank","name:notes"]})";
    // Must be in the defaults before the model is built, because the settings are loaded during
    // construction.
    defaults->setData(std::string(zentavo::core::RecordingSettingsStore::standardKey),
                      std::vector<std::uint8_t>(damaged.begin(), damaged.end()));
    // Of the two protected applications only the bank is running. The notes application can be
    // known from its stored id alone.
    discovery->applications = {
        TrackedApplication(ApplicationIdentity(std::string_view("org.example.bank"), "Bank"), "Bank", 7, true, 1, false, false),
        TrackedApplication(ApplicationIdentity(std::nullopt, "Terminal"), "Terminal", 8, true, 1, false, false),
    };
    AppModel& model = makeModel();
    const auto& stored = model.sources().settings();
    ASSERT_TRUE(model.output().settingsResetNotice().has_value());
    EXPECT_NE(model.output().settingsResetNotice()->find(" The list of protected applications was recovered. "),
              std::string::npos);
    std::vector<std::string> masked;
    for (const auto& identity : stored.protectedApplicationIdentities()) masked.push_back(identity.id());
    // Only the set of protected identities matters, so the order is made predictable before
    // comparing.
    std::sort(masked.begin(), masked.end());
    EXPECT_EQ(masked, (std::vector<std::string>{"bundle:org.example.bank", "name:notes"}));
    std::vector<std::string> listed;
    for (const auto& entry : settings::filteredProtectedApplications(stored.applicationSelections,
                                                                     stored.protectedApplicationIDs, "")) {
        if (stored.protectedApplicationIDs.contains(entry.id())) listed.push_back(entry.lastKnownName);
    }
    // The bank gets its proper name from discovery, while the other name is taken from the part
    // after "name:" in the id. Both must be listed, or the user could not see or lift the
    // protection.
    EXPECT_EQ(listed, (std::vector<std::string>{"Bank", "notes"}));
}

// A change of the protected applications that cannot be written is told, with the file and what
// failed, until a later write gets through; a dismissed notice comes back with the next failure.
TEST_F(AppModelTest, ASettingsWriteThatFailsIsToldUntilOneSucceeds) {
    AppModel& model = makeModel();
    // Adds one protected application together with its row, as a user's change would, and gives
    // the write time to succeed or fail.
    const auto protect = [&](const std::string& bundle) {
        auto settings = model.sources().settings();
        settings.protectedApplicationIDs.insert("bundle:" + bundle);
        settings.applicationSelections.push_back(PersistedApplicationSelection(
            ApplicationIdentity(std::string_view(bundle), bundle), bundle, std::nullopt, false, true, 1));
        model.setSettings(settings);
        settle();
    };
    EXPECT_EQ(model.output().settingsWriteNotice(), std::nullopt);
    {
        // The disk counts as full only until the end of this block, so writes after it work again.
        zentavo::testing::ScopedFullDisk full;
        protect("com.example.bank");
    }
    ASSERT_TRUE(model.output().settingsWriteNotice());
    // Copied, because the notice is dismissed next and the second failure has to bring back the
    // same text.
    const std::string notice = *model.output().settingsWriteNotice();
    EXPECT_NE(notice.find("Zentavo could not save its settings to " + defaults->file().string() + ". "), std::string::npos);
    EXPECT_NE(notice.find(*defaults->lastWriteFailure()), std::string::npos) << "what failed";
    EXPECT_NE(notice.find("protected applications included"), std::string::npos);

    model.dismissSettingsWriteNotice();
    {
        zentavo::testing::ScopedFullDisk full;
        protect("com.example.notes");
    }
    // The second failure is the same as the first, and still the dismissal must not silence it:
    // the change is not on disk.
    EXPECT_EQ(model.output().settingsWriteNotice(), notice) << "shown again";
    protect("com.example.mail");
    EXPECT_EQ(model.output().settingsWriteNotice(), std::nullopt);
    // Opens the file anew, so the check sees what was written and not what is held in memory. All
    // three applications are there although two of the writes failed, because the successful one
    // stored the whole current set.
    zentavo::platform::UserDefaults reopened(defaults->file());
    EXPECT_EQ(zentavo::core::RecordingSettingsStore(reopened).load().protectedApplicationIDs,
              (std::set<std::string>{"bundle:com.example.bank", "bundle:com.example.notes", "bundle:com.example.mail"}));
}

// Resetting a permission ends with the application quitting, so it is refused during a session. If
// the command cannot be opened, the application must stay alive and usable; only a successful
// launch asks for termination.
TEST_F(AppModelTest, PermissionResetIsRefusedDuringASessionAndReportsALaunchFailure) {
    AppModel& model = makeModel();
    const auto command = model.permissionResetCommand(PermissionResetScope::microphone);
    ASSERT_TRUE(command.has_value());
    EXPECT_NE(command->find("com.zentavo.recorder"), std::string::npos);
    model.startSession();
    runUntil([&] { return !model.session().isStartingSession(); });
    coordinator->sendState(RecordingPhase::recording);
    runUntil([&] { return model.session().isSessionActive(); });
    model.resetPermission(PermissionResetScope::screenRecording);
    EXPECT_EQ(model.session().presentedError(), "Stop the current session before resetting permissions.");
    coordinator->sendState(RecordingPhase::idle);
    runUntil([&] { return !model.session().isSessionActive(); });

    resetLauncher->failure = "no terminal";
    // The session above has already suspended the previews, so the count is taken relative to
    // that.
    const int suspends = previews->suspends;
    model.resetPermission(PermissionResetScope::screenRecording);
    EXPECT_TRUE(model.environment().isResettingPermission());
    runUntil([&] { return !model.environment().isResettingPermission(); });
    // The launcher's own message is placed in the middle, and the advice after it names the other
    // way to run the command.
    EXPECT_EQ(model.session().presentedError(),
              "Zentavo could not open the permission reset command: no terminal Use Copy Command in "
              "Permission Recovery to run it manually.");
    EXPECT_EQ(previews->suspends, suspends + 1);
    // A failed launch must not quit the application: no reset is running that it would have to
    // make way for.
    EXPECT_EQ(terminations, 0);

    resetLauncher->failure.reset();
    model.resetPermission(PermissionResetScope::microphone);
    runUntil([&] { return terminations == 1; });
    EXPECT_TRUE(model.environment().isResettingPermission()) << "stays true until the process ends";

    bundleIdentifier.reset();
    // The command names the application by its bundle identifier, so without one there is no
    // command to offer.
    EXPECT_EQ(model.permissionResetCommand(PermissionResetScope::microphone), std::nullopt);
}

// Covers the abandoned recordings found at launch and the export of diagnostics, both of which act
// on files and report back later.
TEST_F(AppModelTest, TrashAndDiagnosticsExport) {
    // The same path is listed twice on purpose: moving that file away must remove both entries,
    // since the file is gone for each of them.
    coordinator->abandoned = {"/tmp/a.mp4", "/tmp/locked.mp4", "/tmp/a.mp4"};
    AppModel& model = makeModel();
    ASSERT_EQ(model.output().abandonedRecordings().size(), 3u);
    model.moveAbandonedRecordingToTrash("/tmp/locked.mp4");
    runUntil([&] { return model.session().presentedError().has_value(); });
    EXPECT_EQ(model.session().presentedError(),
              "Zentavo could not move the incomplete recording to Trash: Permission denied");
    // A failed move keeps the whole list, so the user can try again.
    EXPECT_EQ(model.output().abandonedRecordings().size(), 3u);
    model.moveAbandonedRecordingToTrash("/tmp/a.mp4");
    // One command takes the list from three entries to one, which is the file that could not be
    // moved.
    runUntil([&] { return model.output().abandonedRecordings().size() == 1; });
    EXPECT_EQ(model.output().abandonedRecordings(), std::vector<std::filesystem::path>{"/tmp/locked.mp4"});

    coordinator->report = "Zentavo diagnostics\nstate: idle\n";
    saveTarget = folder / "report.txt";
    model.exportDiagnostics();
    // The wait ends as soon as the file exists, and the content is then compared at once, so the
    // report has to appear under its name complete.
    runUntil([&] { return std::filesystem::exists(*saveTarget); });
    // The reader is given an upper limit of 1 << 20 bytes, 1048576, far more than this short
    // report needs.
    const auto bytes = zentavo::readRegularFile(*saveTarget, 1 << 20);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text, coordinator->report);
}
