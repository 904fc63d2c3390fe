/*
 * Checks what the recorder's diagnostics remember and how they are printed. Tests feed events into
 * a RecordingDiagnostics object, then read them back through a snapshot or through the text report
 * that is made from one. Times are passed in as arguments, so rates, delays and the report date do
 * not depend on when the test runs. Several report tests address lines by index, so adding,
 * removing or moving a report line means updating those indexes. Log output is caught by an
 * observer that must exist before the calls it is to record.
 */
#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Capture/CaptureTransitionSnapshot.h"
#include "ZentavoCore/Capture/WorkspaceApplicationLifecycle.h"
#include "Platform/System/Logger.h"
#include "ZentavoCore/Recording/RecordingDiagnostics.h"
#include "ZentavoCore/Recording/RecordingSignposts.h"
#include "ZentavoCore/Selection/PersistedApplicationSelection.h"
#include "ZentavoCore/Selection/PersistedDisplaySelection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <sstream>

using namespace zentavo;
using namespace zentavo::core;
using Mode = RecordingSettings::SourceMode;

namespace {

// Rounds to 1/600 s, so a value that is no multiple of that comes back slightly changed; the busy
// report test relies on it.
RationalTime at(double seconds) {
    return RationalTime::fromSeconds(seconds, 600);
}

// Each display gets the same place and size, 400x300 at scale 2 for 800x600 pixels, because the
// tests tell them apart by id, identifier, name and main flag.
DisplayDescriptor display(std::uint32_t id, std::string identifier, bool main = false, std::string name = "Display") {
    return DisplayDescriptor(id, std::move(name), Rect(0, 0, 400, 300), std::nullopt, Size {800, 600}, 2,
                             std::optional<std::string_view>(identifier), 0, main);
}

// A line break at the very end adds no extra line, but one inside a value does split it, which the
// report line counts depend on.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

// Collects log records for as long as it lives. The observer is declared last, so it is built
// after the mutex and vector its callback uses and destroyed before them. The callback holds a
// pointer to this object, so the object must stay where it was made.
struct LogCapture {
    std::mutex mutex;
    std::vector<platform::LogRecord> records;
    platform::LogObserver observer {[this](const platform::LogRecord& record) {
        std::lock_guard lock(mutex);
        records.push_back(record);
    }};
};

}  // namespace

TEST(RecordingDiagnostics, FrameRateWindowAndDrift) {
    RecordingDiagnostics diagnostics;
    // The last argument of recordAcceptedTimestamp is host time in seconds, so the frames are
    // placed relative to the current uptime rather than to zero.
    const double start = HostClock::systemUptime();
    diagnostics.reset({1920, 1080}, std::nullopt);
    for (const double offset : {0.0, 0.4, 0.8}) {
        diagnostics.recordAcceptedTimestamp(at(offset), MediaTrack::video, start + offset);
    }
    // Three frames spread over 0.8 s are not yet enough time for a rate, so it stays 0 instead of
    // showing an early guess.
    EXPECT_EQ(diagnostics.snapshot().currentFPS, 0);
    // The fourth frame comes 1.2 s after the start and closes the window: 4 / 1.2 is about 3.33.
    // Its media time jumps to 10 s on purpose; a rate taken from media time would be about 0.4.
    diagnostics.recordAcceptedTimestamp(at(10.0), MediaTrack::video, start + 1.2);
    EXPECT_NEAR(diagnostics.snapshot().currentFPS, 4 / 1.2, 0.01);
    // Only 0.7 s into the next window, so the previous rate is held.
    diagnostics.recordAcceptedTimestamp(at(10.0), MediaTrack::video, start + 1.9);
    EXPECT_NEAR(diagnostics.snapshot().currentFPS, 4 / 1.2, 0.01);
    EXPECT_EQ(diagnostics.snapshot().estimatedAVDriftSeconds, 0);  // no mixed audio yet

    // Drift is the last mixed audio time minus the last video time: 9.95 - 10.0 = -0.05, negative
    // when audio is behind.
    diagnostics.recordAcceptedTimestamp(at(9.95), MediaTrack::mixedAudio, start + 2.0);
    EXPECT_NEAR(diagnostics.snapshot().estimatedAVDriftSeconds, -0.05, 1e-9);
    // System audio takes no part in the drift; if it did, the value would become -1.
    diagnostics.recordAcceptedTimestamp(at(9.0), MediaTrack::systemAudio, start + 2.0);
    EXPECT_NEAR(diagnostics.snapshot().estimatedAVDriftSeconds, -0.05, 1e-9);
}

TEST(RecordingDiagnostics, FirstTimestampWinsAndIsLoggedOnce) {
    // Must be made before the calls below, or their records would be missed.
    LogCapture capture;
    RecordingDiagnostics diagnostics;
    diagnostics.recordFirstTimestamp(at(1.5), MediaTrack::video);
    diagnostics.recordFirstTimestamp(at(2.5), MediaTrack::video);
    diagnostics.setWriterOrigin(at(1.5));
    diagnostics.writerError("disk full");
    EXPECT_EQ(diagnostics.snapshot().firstTimestamps.at(MediaTrack::video), at(1.5));
    std::vector<std::pair<platform::LogLevel, std::string>> logged;
    // Other code may log too, so only records of the Recording category are kept for the
    // comparison.
    for (const auto& record : capture.records) {
        if (record.category == "Recording") {
            EXPECT_EQ(record.subsystem, "com.zentavo.recorder");
            logged.emplace_back(record.level, record.message);
        }
    }
    // The records come in call order and differ in level. The second video timestamp, 2.5, leaves
    // no record, since only the first one counts.
    const std::vector<std::pair<platform::LogLevel, std::string>> expected = {
        {platform::LogLevel::debug, "First video timestamp: 1.500000"},
        {platform::LogLevel::notice, "Writer session origin: 1.500000"},
        {platform::LogLevel::error, "Writer error: disk full"},
    };
    EXPECT_EQ(logged, expected);
}

TEST(RecordingDiagnostics, ActivationIsMeasuredOnceByTheFirstLaterFrame) {
    RecordingDiagnostics diagnostics;
    // Takes the activation twice: as a media timestamp, which is reported as it is, and as host
    // seconds, from which the delay is measured.
    diagnostics.recordApplicationActivation(at(50), 100.0);
    // A frame accepted before the activation, at 99 against 100, cannot be its result and leaves
    // the delay unset.
    diagnostics.recordPermittedSourceFrameAccepted(99.0);
    EXPECT_FALSE(diagnostics.snapshot().activationToFirstAcceptedFrameSeconds);
    diagnostics.recordPermittedSourceFrameAccepted(100.25);
    EXPECT_DOUBLE_EQ(*diagnostics.snapshot().activationToFirstAcceptedFrameSeconds, 0.25);
    // The delay is fixed by the first later frame: 100.25 - 100 = 0.25. This frame would otherwise
    // turn it into 1.
    diagnostics.recordPermittedSourceFrameAccepted(101.0);
    EXPECT_DOUBLE_EQ(*diagnostics.snapshot().activationToFirstAcceptedFrameSeconds, 0.25);
    // An activation with an invalid timestamp must not restart the measurement. If it did, the
    // frame at 300 would give a delay of 100 s.
    diagnostics.recordApplicationActivation(RationalTime::invalid(), 200.0);  // ignored
    diagnostics.recordPermittedSourceFrameAccepted(300.0);
    EXPECT_DOUBLE_EQ(*diagnostics.snapshot().activationToFirstAcceptedFrameSeconds, 0.25);
    EXPECT_EQ(diagnostics.snapshot().applicationActivationTimestamp, at(50));
}

TEST(RecordingDiagnostics, FilterGenerationsNeverGoBack) {
    using std::chrono::milliseconds;
    RecordingDiagnostics diagnostics;
    diagnostics.recordFilterApplied(6, milliseconds(10));
    // Requests generation 7 but reports 5 as applied, which is older than the 6 already known. The
    // latest generation rises to 7, while the applied one stays 6 and keeps its own duration of
    // 0.01 s.
    diagnostics.recordFilterTransition(7, 5, false, milliseconds(20));
    auto snapshot = diagnostics.snapshot();
    EXPECT_EQ(snapshot.latestFilterGeneration, 7u);
    EXPECT_EQ(snapshot.appliedFilterGeneration, 6u);
    EXPECT_DOUBLE_EQ(*snapshot.filterUpdateDurationSeconds, 0.01);
    // The older request 3 does not lower the latest generation, the true flag counts one stale
    // request, and the negative duration is stored as 0.
    diagnostics.recordFilterTransition(3, std::nullopt, true, milliseconds(-5));
    // Adds nothing, and the next call adds two; with the one flagged stale above the total is 1 +
    // 0 + 2 = 3.
    diagnostics.recordStaleFilterRequests(0);
    diagnostics.recordStaleFilterRequests(2);
    snapshot = diagnostics.snapshot();
    EXPECT_EQ(snapshot.latestFilterGeneration, 7u);
    EXPECT_EQ(*snapshot.filterUpdateDurationSeconds, 0.0);
    EXPECT_EQ(snapshot.staleFilterRequestsDiscarded, 3);
}

// The privacy reason follows the content state: a pause for an excluded display sets it and a
// waiting state clears it again, so an old reason does not linger.
TEST(RecordingDiagnostics, ContentStateSetsThePrivacyReasonAndLevelsTheirTracks) {
    RecordingDiagnostics diagnostics;
    diagnostics.setActiveCaptureContentState(ActiveCaptureContentState::videoPaused(PrivacyReason::excludedDisplay));
    EXPECT_EQ(diagnostics.snapshot().activePrivacyReason, PrivacyReason::excludedDisplay);
    diagnostics.setActiveCaptureContentState(ActiveCaptureContentState::waiting(WaitingReason::permittedContent));
    EXPECT_FALSE(diagnostics.snapshot().activePrivacyReason);

    diagnostics.setAudioLevel(0.5f, MediaTrack::systemAudio);
    diagnostics.setAudioLevel(0.25f, MediaTrack::microphone);
    // Mixed audio and video have no level of their own here, so these two calls must leave the
    // system audio and microphone levels as they were.
    diagnostics.setAudioLevel(0.9f, MediaTrack::mixedAudio);
    diagnostics.setAudioLevel(0.9f, MediaTrack::video);
    EXPECT_EQ(diagnostics.snapshot().systemAudioLevel, 0.5f);
    EXPECT_EQ(diagnostics.snapshot().microphoneLevel, 0.25f);
}

TEST(CaptureDiagnosticsConfiguration, DisplaysAllowedAndExcludedByMode) {
    RecordingSettings settings("/videos");
    settings.sourceMode = Mode::fixedDisplay;
    const std::vector<DisplayDescriptor> displays = {display(5, "aaaa-5", true), display(3, "bbbb-3"),
                                                     display(9, "cgdisplay:9")};
    // In fixed mode with no saved selection, the main display is the allowed one and the others
    // are excluded.
    CaptureDiagnosticsConfiguration fixed(settings, displays);
    EXPECT_EQ(fixed.allowedDisplayIDs, std::vector<std::uint32_t> {5});
    EXPECT_EQ(fixed.excludedDisplayIDs, (std::vector<std::uint32_t> {3, 9}));
    // Neither display is the main one, and their identifiers carry the cgdisplay: and fallback:
    // prefixes. None is allowed, so both are excluded, listed in ascending order although given as
    // 9, 4.
    CaptureDiagnosticsConfiguration unstable(settings, {display(9, "cgdisplay:9"), display(4, "fallback:4:x")});
    EXPECT_TRUE(unstable.allowedDisplayIDs.empty());
    EXPECT_EQ(unstable.excludedDisplayIDs, (std::vector<std::uint32_t> {4, 9}));

    settings.sourceMode = Mode::followMouse;
    // The second flag from the end decides: 4 and 2 have it set and are allowed, 1 does not and is
    // excluded. The last flag differs between 4 and 2 without any effect.
    settings.displaySelections = {PersistedDisplaySelection("id-4", 4, "Four", 800, 600, 1, 0, true, false),
                                  PersistedDisplaySelection("id-2", 2, "Two", 800, 600, 1, 0, true, true),
                                  PersistedDisplaySelection("id-1", 1, "One", 800, 600, 1, 0, false, true)};
    // Display 4 is allowed although it is not in the list passed here, so in this mode the allowed
    // ids come from the saved selections.
    CaptureDiagnosticsConfiguration follow(settings, {display(1, "id-1"), display(2, "id-2")});
    EXPECT_EQ(follow.allowedDisplayIDs, (std::vector<std::uint32_t> {2, 4}));
    EXPECT_EQ(follow.excludedDisplayIDs, std::vector<std::uint32_t> {1});

    settings.sourceMode = Mode::selectedWindow;
    // Window mode allows each display passed in, even display 1, which the saved selections leave
    // out. The ids are sorted and the repeated 2 appears once.
    CaptureDiagnosticsConfiguration window(settings, {display(2, "id-2"), display(1, "id-1"), display(2, "id-2")});
    EXPECT_EQ(window.allowedDisplayIDs, (std::vector<std::uint32_t> {1, 2}));
    EXPECT_TRUE(window.excludedDisplayIDs.empty());
}

TEST(RecordingDiagnostics, ResetWithoutConfigurationKeepsTheInitialConfiguration) {
    RecordingDiagnostics diagnostics;
    // Gives the reset something to clear: the count goes back to 0 and the output size is taken
    // from the argument, while the source mode and lists stay empty because no configuration was
    // ever given.
    diagnostics.rejectVideo(true);
    diagnostics.reset({640, 480}, std::nullopt);
    const auto snapshot = diagnostics.snapshot();
    EXPECT_FALSE(snapshot.sourceMode);
    EXPECT_TRUE(snapshot.allowedDisplayIDs.empty());
    EXPECT_TRUE(snapshot.selectedApplicationIdentifiers.empty());
    EXPECT_FALSE(snapshot.applicationCaptureScope);
    EXPECT_EQ(snapshot.rejectedVideoFrames, 0);
    EXPECT_EQ(snapshot.outputResolution, (Size {640, 480}));
}

// Fixes the whole text for an object nothing has been recorded in. Optional values print as none,
// counters and levels as zero, and the display list is just its heading. The last line has no line
// break after it.
TEST(DiagnosticsReport, FreshSnapshotHas54Lines) {
    const RecordingDiagnostics diagnostics;
    const std::string expected =
        "Zentavo Diagnostics\n"
        "Generated: 2026-12-10T20:43:32Z\n"
        "Recording state: idle\n"
        "Source mode: none\n"
        "Allowed display IDs: none\n"
        "Excluded display IDs: none\n"
        "Selected application bundle IDs: none\n"
        "Selected application identities: none\n"
        "Frontmost application: none\n"
        "Frontmost PID: none\n"
        "Captured application: none\n"
        "Captured application PID: none\n"
        "Active application window count: 0\n"
        "Application capture scope: none\n"
        "Capture eligibility: none\n"
        "Active content state: none\n"
        "Active privacy reason: none\n"
        "Latest requested filter generation: none\n"
        "Applied filter generation: none\n"
        "Stale filter requests discarded: 0\n"
        "Filter update duration: none\n"
        "Application activation: none\n"
        "Activation to first accepted frame: none\n"
        "System audio scope: none\n"
        "Excluded-content audio behavior: none\n"
        "Cursor: (0.0, 0.0)\n"
        "Cursor display: none\n"
        "Captured display: none\n"
        "Capture resolution: 0x0\n"
        "Output resolution: 0x0\n"
        "Observed FPS: 0.00\n"
        "Dropped ingress frames: 0\n"
        "Missed updates: 0\n"
        "Unidentified applications kept out: 0\n"
        "Launch watch: following\n"
        "Rejected video frames: 0\n"
        "Video backpressure drops: 0\n"
        "Rejected audio buffers: 0\n"
        "System audio level: 0.0000\n"
        "Microphone level: 0.0000\n"
        "Estimated A/V drift: 0.000000 seconds\n"
        "Last screen capture error: none\n"
        "Last writer error: none\n"
        "Displays:\n"
        "First video: none\n"
        "Last video: none\n"
        "First systemAudio: none\n"
        "Last systemAudio: none\n"
        "First microphone: none\n"
        "Last microphone: none\n"
        "First mixedAudio: none\n"
        "Last mixedAudio: none\n"
        "Writer origin: none\n"
        "Last display transition: none";
    const auto report = diagnostics.report(Date {1'796'935'412});
    EXPECT_EQ(report, expected);
    // The 54 lines are 44 up to the Displays heading, 8 for the first and last times of four
    // tracks, then the writer origin and the last transition.
    EXPECT_EQ(lines(report).size(), 54u);
}

namespace {

// The launch feed of a workspace, lost and back at the test's word.
class LaunchFeed final : public WorkspaceApplicationLifecycle {
public:
    std::vector<TrackedApplication> runningApplications() override { return {}; }
    std::unique_ptr<Observation> observe(ApplicationFocusEventKind, Observer) override { return nullptr; }
    bool followsLaunches() override { return following_; }
    // Keeps one observer, the latest. Destroying the returned Held does not clear it, so set goes
    // on calling it.
    std::unique_ptr<Observation> observeLaunchFollowing(FollowingObserver observer) override {
        observer_ = std::move(observer);
        return std::make_unique<Held>();
    }
    void set(bool following) {
        // The state changes before the observer is called, because the observer gets no argument
        // and can learn the new state only by asking followsLaunches.
        following_ = following;
        // Nobody observes yet when the test first calls set, so the observer may still be empty.
        if (observer_) observer_();
    }

private:
    struct Held final : Observation {};
    bool following_ = true;
    FollowingObserver observer_;
};

}  // namespace

// The user is told while launches go unseen, in the report and from its first line on, whatever
// session starts meanwhile; and told again once they are followed.
TEST(RecordingDiagnostics, ALostLaunchWatchIsToldUntilItIsBack) {
    RecordingDiagnostics diagnostics;
    const auto feed = std::make_shared<LaunchFeed>();
    // The feed is lost before the diagnostics know it, so no notification reaches them. They have
    // to ask for the state when they start following.
    feed->set(false);
    diagnostics.followLaunchWatch(feed);
    // Line breaks on both sides make the whole line match, not a part of it. The first and last
    // report lines cannot be found this way, as each lacks one of the two breaks.
    const auto reportHas = [&](const std::string& line) { return diagnostics.report(Date{0}).find("\n" + line + "\n") != std::string::npos; };
    EXPECT_TRUE(reportHas("Launch watch: lost; the picture is masked until it is back")) << "lost before it was followed";
    // A reset clears the values of a session, but the launch watch belongs to the feed and has to
    // survive it.
    diagnostics.reset(Size{640, 480}, std::nullopt);
    EXPECT_TRUE(diagnostics.snapshot().launchWatchLost) << "a new session does not make the feed come back";
    // From here on the changes arrive through the observer, in both directions.
    feed->set(true);
    EXPECT_TRUE(reportHas("Launch watch: following"));
    feed->set(false);
    EXPECT_TRUE(diagnostics.snapshot().launchWatchLost);
}

// Fractions are cut off, not rounded: 639.9 prints as 639 and -1.5 as -1. A value between -1 and 0
// prints as a plain 0, without a minus sign.
TEST(DiagnosticsReport, SizesDropTheirFractionsTowardZero) {
    const std::pair<Size, std::string> cases[] = {
        {Size {-0.5, 10.5}, "Capture resolution: 0x10"},
        {Size {-0.99, -0.01}, "Capture resolution: 0x0"},
        {Size {-1.5, 639.9}, "Capture resolution: -1x639"},
    };
    for (const auto& [size, line] : cases) {
        // A new object for each case, so no size is left over from the one before.
        RecordingDiagnostics diagnostics;
        const DisplayDescriptor shown = display(1, "id-1", true, "Built-in Display");
        diagnostics.setCapturedDisplay(shown, size, at(1));
        const auto report = lines(diagnostics.report(Date {1'796'935'412}));
        EXPECT_EQ(report.at(28), line);
    }
}

TEST(DiagnosticsReport, BusySnapshotLineByLine) {
    RecordingDiagnostics diagnostics;
    RecordingSettings settings("/videos");
    settings.sourceMode = Mode::selectedApplicationsAndDisplays;
    // Given as 4, 2 but reported as 2, 4. Display 4 is not among the displays below and is still
    // listed as allowed, while 1 and 3 are present but not selected and so are excluded.
    settings.displaySelections = {PersistedDisplaySelection("id-4", 4, "Four", 800, 600, 1, 0, true, true),
                                  PersistedDisplaySelection("id-2", 2, "Two", 800, 600, 1, 0, true, true)};
    // The second application has no bundle identifier, so it is missing from the bundle ID line
    // and appears among the identities by name, trimmed and in lower case: " My Tool " becomes
    // name:my tool.
    settings.applicationSelections = {
        PersistedApplicationSelection(TrackedApplication(ApplicationIdentity("org.mozilla.firefox", "Firefox"), "Firefox",
                                                         12, true, 2, false, false),
                                      true),
        PersistedApplicationSelection(TrackedApplication(ApplicationIdentity(std::nullopt, " My Tool "), "My Tool", 13,
                                                         true, 1, false, false),
                                      true)};
    settings.applicationCaptureScope = ApplicationCaptureScope::allVisibleWindowsOnActiveDisplay;
    settings.excludedContentAudioBehavior = ExcludedContentAudioBehavior::muteSystemAudio;
    const std::vector<DisplayDescriptor> displays = {display(3, "id-3", false, "Side"),
                                                     display(1, "id-1", true, "Built-in Display"),
                                                     display(2, "id-2", false, "Two")};
    // Comes before the recorded events, because a reset sets the counters back to zero.
    diagnostics.reset({1920, 1080}, CaptureDiagnosticsConfiguration(settings, displays));
    diagnostics.setState(RecordingPhase::switchingDisplay);
    diagnostics.setDisplays(displays, Point {812.5, -3}, 1);
    diagnostics.setCapturedDisplay(displays[2], Size {639.9, 479.5}, at(12.5));
    const TrackedApplication firefox(ApplicationIdentity("org.mozilla.firefox", "Firefox"), "Firefox", 4242, true, 3,
                                     false, false);
    // Also records the activation, at media time 44 and host time 500. The frame accepted at 500.5
    // further down then gives the delay of 0.5 s.
    diagnostics.setFrontmostApplication(firefox, at(44), 500.0);
    diagnostics.setCapturedApplication(firefox, std::nullopt);
    diagnostics.setCaptureEligibility(CaptureEligibility(true, true, true));
    diagnostics.setActiveCaptureContentState(
        ActiveCaptureContentState::capturingApplication(ApplicationIdentity("org.mozilla.firefox", "Firefox"), std::nullopt));
    // 21500 microseconds print as 0.021500 seconds, and the true flag makes the stale count 1.
    diagnostics.recordFilterTransition(7, 6, true, std::chrono::microseconds(21500));
    diagnostics.recordPermittedSourceFrameAccepted(500.5);
    // Both calls count as rejected frames, giving 2, but only the one with true counts as a
    // backpressure drop. The ingress drop below has a counter of its own.
    diagnostics.rejectVideo(true);
    diagnostics.rejectVideo(false);
    diagnostics.dropIngressVideo();
    diagnostics.recordMissedUpdates(3);
    // Zero and negative counts are ignored, so the total stays at 3.
    diagnostics.recordMissedUpdates(0);
    diagnostics.recordMissedUpdates(-2);
    diagnostics.rejectAudio();
    // Levels print with four decimals, so this one is rounded to 0.1235.
    diagnostics.setAudioLevel(0.12345f, MediaTrack::systemAudio);
    // At 600 units a second this becomes 27074 units, which print as 45.123333 and not as
    // 45.123456.
    diagnostics.recordFirstTimestamp(at(45.123456), MediaTrack::video);
    diagnostics.recordAcceptedTimestamp(at(46), MediaTrack::video, 0);
    // Half a second ahead of the last video time, so the drift is 46.5 - 46 = 0.5.
    diagnostics.recordAcceptedTimestamp(at(46.5), MediaTrack::mixedAudio, 0);
    diagnostics.setWriterOrigin(at(45));
    // The line break is printed as it stands, so the report lines after this error sit one index
    // later than in a report without it.
    diagnostics.captureError("The stream \"x\" stopped\nunexpectedly");

    const auto report = lines(diagnostics.report(Date {1'796'935'412}));
    // 44 lines up to the Displays heading, 3 displays, 8 track times, 2 closing lines and 1 for
    // the break in the error, 58 in all. An ASSERT, because the loop below indexes the lines
    // without a bounds check.
    ASSERT_EQ(report.size(), 44u + 3u + 8u + 2u + 1u);  // the error text holds a line break of its own
    // Pairs a zero-based line index with its text; a few lines are left out, such as the frame
    // rate at 30. The displays were passed as 3, 1, 2 and are printed by ascending id.
    const std::pair<std::size_t, std::string> expected[] = {
        {2, "Recording state: switchingDisplay"},
        {3, "Source mode: selectedApplicationsAndDisplays"},
        {4, "Allowed display IDs: 2, 4"},
        {5, "Excluded display IDs: 1, 3"},
        {6, "Selected application bundle IDs: org.mozilla.firefox"},
        {7, "Selected application identities: bundle:org.mozilla.firefox, name:my tool"},
        {8, "Frontmost application: bundle:org.mozilla.firefox"},
        {9, "Frontmost PID: 4242"},
        {10, "Captured application: bundle:org.mozilla.firefox"},
        {11, "Captured application PID: 4242"},
        {12, "Active application window count: 3"},
        {13, "Application capture scope: allVisibleWindowsOnActiveDisplay"},
        {14, "Capture eligibility: captureApplication (applicationAllowed=true, displayAllowed=true, hasVisibleWindows=true)"},
        {15, "Active content state: capturingApplication(bundle:org.mozilla.firefox, display=none)"},
        {16, "Active privacy reason: none"},
        {17, "Latest requested filter generation: 7"},
        {18, "Applied filter generation: 6"},
        {19, "Stale filter requests discarded: 1"},
        {20, "Filter update duration: 0.021500 seconds"},
        {21, "Application activation: 44.000000"},
        {22, "Activation to first accepted frame: 0.500000 seconds"},
        {23, "System audio scope: allSystemAudio"},
        {24, "Excluded-content audio behavior: muteSystemAudio"},
        {25, "Cursor: (812.5, -3.0)"},
        {26, "Cursor display: 1"},
        {27, "Captured display: 2"},
        {28, "Capture resolution: 639x479"},
        {29, "Output resolution: 1920x1080"},
        {31, "Dropped ingress frames: 1"},
        {32, "Missed updates: 3"},
        {33, "Unidentified applications kept out: 0"},
        {34, "Launch watch: following"},
        {35, "Rejected video frames: 2"},
        {36, "Video backpressure drops: 1"},
        {37, "Rejected audio buffers: 1"},
        {38, "System audio level: 0.1235"},
        {40, "Estimated A/V drift: 0.500000 seconds"},
        {41, "Last screen capture error: The stream \"x\" stopped"},
        {42, "unexpectedly"},
        {43, "Last writer error: none"},
        {44, "Displays:"},
        {45, "- 1 Built-in Display: bottom-left origin=(0.0, 0.0, 400.0, 300.0), top-left origin=(0.0, 0.0, 400.0, 300.0), "
             "pixels=(800.0, 600.0), scale=2.0, main=true"},
        {46, "- 2 Two: bottom-left origin=(0.0, 0.0, 400.0, 300.0), top-left origin=(0.0, 0.0, 400.0, 300.0), pixels=(800.0, 600.0), "
             "scale=2.0, main=false"},
        {47, "- 3 Side: bottom-left origin=(0.0, 0.0, 400.0, 300.0), top-left origin=(0.0, 0.0, 400.0, 300.0), pixels=(800.0, 600.0), "
             "scale=2.0, main=false"},
        {48, "First video: 45.123333"},
        {49, "Last video: 46.000000"},
        {50, "First systemAudio: none"},
        {55, "Last mixedAudio: 46.500000"},
        {56, "Writer origin: 45.000000"},
        {57, "Last display transition: 12.500000"},
    };
    for (const auto& [index, line] : expected) {
        // The failure text adds one to the index, so it gives the line number as an editor would
        // show it.
        EXPECT_EQ(report[index], line) << "line " << index + 1;
    }
}

// Infinite and indefinite times print as none, like values that are not set. The snapshot is
// filled in by hand, since the recording calls are not needed to test the printing.
TEST(DiagnosticsReport, NonFiniteSecondsPrintNone) {
    DiagnosticsSnapshot snapshot;
    snapshot.filterUpdateDurationSeconds = INFINITY;
    snapshot.writerSessionOrigin = RationalTime::indefiniteTime();
    const auto report = lines(diagnosticsReport(snapshot, Date {0}));
    EXPECT_EQ(report[20], "Filter update duration: none");
    // Index 52 holds only because the snapshot has no displays; each display would move this line
    // down by one.
    EXPECT_EQ(report[52], "Writer origin: none");
    EXPECT_EQ(report[1], "Generated: 1970-01-01T00:00:00Z");
}

TEST(RecordingSignposts, IntervalsAreTraceRecords) {
    LogCapture capture;
    // The identifier from begin has to be handed to end, which ties the two records to one
    // interval.
    const auto identifier = RecordingSignposts::begin("Writer Finalization");
    RecordingSignposts::end("Writer Finalization", identifier);
    // Exactly one record for the start and one for the end; an ASSERT, because both are indexed
    // below.
    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[0].subsystem, "com.zentavo.recorder");
    EXPECT_EQ(capture.records[1].level, platform::LogLevel::trace);
}

TEST(RecordingDiagnostics, TransitionSnapshotReplacesTheFilterValues) {
    RecordingDiagnostics diagnostics;
    // Leaves generation 9 and one stale request behind, so the values below can be seen to replace
    // them.
    diagnostics.recordFilterTransition(9, 9, true, std::chrono::milliseconds(5));
    CaptureTransitionSnapshot snapshot;
    snapshot.latestSubmittedGeneration = 4;
    snapshot.lastAppliedGeneration = 3;
    snapshot.staleRequestCount = 2;
    snapshot.lastApplyDuration = std::chrono::milliseconds(-7);
    // Overwrites instead of merging: the generations may go down, from 9 to 4 and 3, and the stale
    // count becomes 2 rather than 1 + 2. A negative duration is still raised to 0.
    diagnostics.setFilterTransitionSnapshot(snapshot);
    auto values = diagnostics.snapshot();
    EXPECT_EQ(values.latestFilterGeneration, 4u);
    EXPECT_EQ(values.appliedFilterGeneration, 3u);
    EXPECT_EQ(values.staleFilterRequestsDiscarded, 2);
    EXPECT_EQ(values.filterUpdateDurationSeconds, 0.0);
    // A snapshot without a duration clears the stored one, so the report does not show the time of
    // an earlier update.
    snapshot.lastApplyDuration.reset();
    diagnostics.setFilterTransitionSnapshot(snapshot);
    EXPECT_FALSE(diagnostics.snapshot().filterUpdateDurationSeconds);
}

// The order matters as well as the set, since the arrays are compared element by element. A name
// that is close but not exact, such as audio, gives no value instead of a nearest match.
TEST(MediaTrack, CasesInOrderAndOnlyTheirNamesConstructOne) {
    const std::array expected {MediaTrack::video, MediaTrack::systemAudio, MediaTrack::microphone, MediaTrack::mixedAudio};
    EXPECT_EQ(zentavo::allCases<MediaTrack>(), expected);
    EXPECT_EQ(zentavo::fromStoredValue<MediaTrack>("mixedAudio"), MediaTrack::mixedAudio);
    EXPECT_EQ(zentavo::fromStoredValue<MediaTrack>("audio"), std::nullopt);
}
