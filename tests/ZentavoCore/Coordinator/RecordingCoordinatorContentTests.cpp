// Following selected applications, the selected window and Capture Lock, against doubles: new
// content is announced only when the pipeline accepts the first frame of its filter generation.
#include "CoordinatorFixture.h"

#include "Foundation/Time/HostClock.h"
#include "Platform/Graphics/PixelBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace zentavo::core::testing {
namespace {

namespace fs = std::filesystem;
using Phase = RecordingPhase;
using Event = RecordingCoordinatorEvent;
using Mode = RecordingSettings::SourceMode;

TrackedApplication application(const std::string& bundle, std::int32_t pid) {
    return TrackedApplication(ApplicationIdentity(bundle, bundle), bundle, pid, true, 1, false, false);
}

ApplicationCaptureSnapshot snapshotOf(const TrackedApplication& app, std::uint32_t window, std::uint32_t displayID) {
    return ApplicationCaptureSnapshot{app, {ApplicationWindowSnapshot{window, Rect(10, 10, 400, 300), 0, true, true}}, window,
                                      displayID};
}

CapturedSample frame(std::uint64_t generation, RationalTime at = HostClock::now()) {
    auto buffer = std::make_shared<platform::CaptureSampleBuffer>();
    buffer->presentationTime = at;
    buffer->duration = RationalTime::make(1, 30);
    auto pixels = platform::PixelBuffer::allocate(160, 120);
    pixels.fill(0xFFFF0000U);
    buffer->payload = pixels;
    buffer->frameInfo = platform::CaptureFrameInfo{};
    return {buffer, CapturedMediaType::video, generation, std::nullopt};
}

class CoordinatorContentTest : public CoordinatorFixture {
public:
    std::shared_ptr<ApplicationFocusProviding> focusProvider() override { return focus; }
    RecordingSettings settings(Mode mode) const {
        RecordingSettings value = videoOnlySettings(mode);
        value.stabilizationDelayMilliseconds = 100;
        value.applicationSelections = {PersistedApplicationSelection(alpha, true), PersistedApplicationSelection(beta, true)};
        return value;
    }
    std::uint64_t lastGeneration() {
        const std::lock_guard lock(engine->mutex_);
        return engine->generation;
    }
    void deliver(std::uint64_t generation, RationalTime at = HostClock::now()) {
        CapturedSampleHandler handler;
        {
            const std::lock_guard lock(engine->mutex_);
            handler = engine->sampleHandler;
        }
        await(handler(frame(generation, at)));
    }
    std::optional<ActiveCaptureContentState> content() { return await(coordinator->currentContentState()); }

    TrackedApplication alpha = application("com.example.alpha", 101);
    TrackedApplication beta = application("com.example.beta", 202);
    std::shared_ptr<FakeFocus> focus = std::make_shared<FakeFocus>();
};

const auto waitingForContent = ActiveCaptureContentState::waiting(WaitingReason::permittedContent);

// A capture whose video stops reaching the recorder long before the stop (its frames dropped
// on the way, or its thread stalled) leaves a file whose picture ends early: the stop says so.
TEST_F(CoordinatorContentTest, VideoThatEndedLongBeforeTheStopIsReported) {
    for (const double secondsBeforeStop : {0.0, 9.0}) {
        SCOPED_TRACE(secondsBeforeStop);
        const std::size_t warningsBefore = log->warnings().size();
        discovery->applications = {snapshotOf(alpha, 10, 1)};
        focus->frontmost = alpha;
        await(coordinator->start(settings(Mode::selectedApplications)));
        ASSERT_EQ(await(coordinator->currentState()).phase, Phase::recording);
        // The only frame that arrives, stamped as long before the stop as the case says.
        deliver(lastGeneration(), HostClock::now() - RationalTime::make(static_cast<std::int64_t>(secondsBeforeStop * 1000), 1000));
        await(coordinator->stop());
        const auto warnings = log->warnings();
        const auto stalled = std::count_if(warnings.begin() + static_cast<std::ptrdiff_t>(warningsBefore), warnings.end(),
                                           [](const std::string& w) { return w.starts_with("Video stopped arriving 9."); });
        EXPECT_EQ(stalled, secondsBeforeStop > 0 ? 1 : 0);
    }
}

TEST_F(CoordinatorContentTest, SelectedApplicationsFollowTheFrontmostOneOnceItsFirstFrameShows) {
    discovery->applications = {snapshotOf(alpha, 10, 1), snapshotOf(beta, 20, 2)};
    focus->frontmost = alpha;
    await(coordinator->start(settings(Mode::selectedApplications)));
    ASSERT_EQ(await(coordinator->currentState()).phase, Phase::recording);
    // The filter for alpha is applied, but nothing is announced before its first frame.
    const auto first = lastGeneration();
    ASSERT_GT(first, 0U);
    EXPECT_EQ(content(), waitingForContent);
    EXPECT_EQ(await(coordinator->currentCapturedApplication()), std::nullopt);
    deliver(first);
    const auto showingAlpha = ActiveCaptureContentState::capturingApplication(alpha.identity, main.identity());
    ASSERT_TRUE(eventually([&] { return content() == showingAlpha; }));
    EXPECT_EQ(await(coordinator->currentCapturedApplication()), alpha);

    focus->activate(beta);
    ASSERT_TRUE(eventually([&] { return lastGeneration() > first; }));
    const auto second = lastGeneration();
    ASSERT_TRUE(eventually([&] { return content() == waitingForContent; }));
    deliver(first);  // a late frame of the old filter commits nothing
    EXPECT_EQ(content(), waitingForContent);
    deliver(second);
    const auto showingBeta = ActiveCaptureContentState::capturingApplication(beta.identity, side.identity());
    ASSERT_TRUE(eventually([&] { return content() == showingBeta; }));
    EXPECT_EQ(await(coordinator->currentCapturedApplication()), beta);
    EXPECT_EQ(await(coordinator->currentDisplay()), side);
    const std::lock_guard lock(engine->mutex_);
    const auto* target = std::get_if<capture_target::Applications>(&engine->recipes.back().target);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->displayID, 2U);
    EXPECT_EQ(target->applications.at(0).processID, 202);
}

TEST_F(CoordinatorContentTest, AnUnselectedFrontmostApplicationShowsThePrivacyScreen) {
    discovery->applications = {snapshotOf(alpha, 10, 1)};
    focus->frontmost = application("com.example.other", 303);
    await(coordinator->start(settings(Mode::selectedApplications)));
    ASSERT_TRUE(eventually([&] {
        return content() == ActiveCaptureContentState::privacyScreen(PrivacyReason::excludedApplication);
    }));
}

TEST_F(CoordinatorContentTest, ASelectedWindowIsCapturedAloneAndItsLossIsShown) {
    discovery->window = SelectedWindowCaptureSnapshot{alpha, ApplicationWindowSnapshot{10, Rect(10, 10, 400, 300), 0, true, true}, 1};
    auto value = settings(Mode::selectedWindow);
    value.selectedWindow = SelectedWindowReference{alpha.identity, 101, 10};
    await(coordinator->start(value));
    ASSERT_EQ(await(coordinator->currentState()).phase, Phase::recording);
    EXPECT_EQ(content(), waitingForContent);
    {
        const std::lock_guard lock(engine->mutex_);
        const auto* target = std::get_if<capture_target::OwnedWindow>(&engine->recipes.back().target);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->windowID, 10U);
    }
    deliver(lastGeneration());
    ASSERT_TRUE(eventually([&] {
        return content() == ActiveCaptureContentState::capturingApplication(alpha.identity, main.identity());
    }));
    {
        const std::lock_guard lock(discovery->mutex_);
        discovery->window.reset();
    }
    ASSERT_TRUE(eventually([&] {
        return content() == ActiveCaptureContentState::privacyScreen(PrivacyReason::selectedWindowUnavailable);
    }));
    EXPECT_TRUE(log->waitFor([](const auto& events) {
        for (const auto& event : events) {
            const auto* warning = std::get_if<Event::Warning>(&event.value);
            if (warning && warning->message == "The selected window closed or became unavailable. Stop and select a window again.") {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(await(coordinator->toggleCaptureLock()), CaptureLockState::unsupported());
}

// A window chosen before the picker stopped offering windows no application names: the capture
// cannot record it alone, and the start says why rather than failing on the filter it builds.
TEST_F(CoordinatorContentTest, AStoredWindowNoApplicationNamesIsRefusedWithTheReason) {
    discovery->window = SelectedWindowCaptureSnapshot{alpha, ApplicationWindowSnapshot{10, Rect(10, 10, 400, 300), 0, true, true}, 1};
    auto value = settings(Mode::selectedWindow);
    value.selectedWindow = SelectedWindowReference{ApplicationIdentity(std::nullopt, "crx_unlisted"), 101, 10};
    await(coordinator->start(value));
    const auto state = await(coordinator->currentState());
    EXPECT_EQ(state.phase, Phase::failed);
    EXPECT_EQ(state.message, "The selected window belongs to no application the system can name, so it cannot be recorded on its "
                             "own. Select another window.");
    const std::lock_guard lock(engine->mutex_);
    EXPECT_TRUE(engine->recipes.empty());
}

TEST_F(CoordinatorContentTest, CaptureLockHoldsTheDisplayWhileThePointerMovesOn) {
    await(coordinator->start(settings(Mode::followMouse)));
    ASSERT_EQ(await(coordinator->toggleCaptureLock()), CaptureLockState::locked(CaptureLockTarget::display(main)));
    const int pollsBefore = displays->pointerReads;
    displays->set({main, side}, Point{2500, 300});
    // Twelve polls of the pointer (at least 0.6 s, well past the debounce) that saw it on the
    // other display: the held display stays.
    ASSERT_TRUE(eventually([&] { return displays->pointerReads >= pollsBefore + 12; }));
    EXPECT_EQ(await(coordinator->currentDisplay()), main);
    EXPECT_EQ(content(), ActiveCaptureContentState::capturingDisplay(main.identity()));
    // Released, the session follows the pointer again.
    EXPECT_EQ(await(coordinator->toggleCaptureLock()), CaptureLockState::unlocked());
    ASSERT_TRUE(eventually([&] { return await(coordinator->currentDisplay()) == side; }));
    EXPECT_TRUE(log->waitForCount<Event::CaptureLockChanged>(3));  // unlocked at start, locked, unlocked
}

TEST_F(CoordinatorContentTest, CaptureLockHoldsTheCapturedWindowWhileFocusMovesOn) {
    discovery->applications = {snapshotOf(alpha, 10, 1), snapshotOf(beta, 20, 2)};
    discovery->window = SelectedWindowCaptureSnapshot{alpha, ApplicationWindowSnapshot{10, Rect(10, 10, 400, 300), 0, true, true}, 1};
    focus->frontmost = alpha;
    await(coordinator->start(settings(Mode::selectedApplications)));
    // Not before the application's window shows.
    EXPECT_EQ(await(coordinator->toggleCaptureLock()), CaptureLockState::unlocked());
    EXPECT_EQ(log->warnings(1).back(), "Capture Lock needs a currently captured selected-application window.");
    deliver(lastGeneration());
    ASSERT_TRUE(eventually([&] { return await(coordinator->currentCapturedApplication()) == alpha; }));
    EXPECT_EQ(await(coordinator->toggleCaptureLock()), CaptureLockState::locked(CaptureLockTarget::window(alpha, 10)));
    const auto locked = lastGeneration();
    {
        const std::lock_guard lock(engine->mutex_);
        ASSERT_TRUE(std::holds_alternative<capture_target::OwnedWindow>(engine->recipes.back().target));
    }
    deliver(locked);
    focus->activate(beta);
    // Once the coordinator has taken in the focus change, and after several display polls that
    // would have acted on it, no filter was made for beta while the window is held.
    ASSERT_TRUE(eventually([&] { return await(coordinator->currentFrontmostApplication()) == beta; }));
    const int pollsBefore = displays->displayReads;
    ASSERT_TRUE(eventually([&] { return displays->displayReads >= pollsBefore + 3; }));
    EXPECT_EQ(lastGeneration(), locked);
    EXPECT_EQ(await(coordinator->currentCapturedApplication()), alpha);
}

// The display polls go on while the engine applies the held window's filter; none of them may
// apply it a second time, or the lock's change is superseded and its first frame shows nothing.
TEST_F(CoordinatorContentTest, PollsDuringTheLocksFilterChangeLeaveItToFinish) {
    discovery->applications = {snapshotOf(alpha, 10, 1)};
    discovery->window = SelectedWindowCaptureSnapshot{alpha, ApplicationWindowSnapshot{10, Rect(10, 10, 400, 300), 0, true, true}, 1};
    focus->frontmost = alpha;
    await(coordinator->start(settings(Mode::selectedApplications)));
    deliver(lastGeneration());
    ASSERT_TRUE(eventually([&] { return await(coordinator->currentCapturedApplication()) == alpha; }));
    // A poll already under way when the application was taken in may still bring its filter to
    // the engine (a loaded machine runs it late); three more polls let it arrive first.
    const int settledAfter = displays->displayReads + 3;
    ASSERT_TRUE(eventually([&] { return displays->displayReads >= settledAfter; }));
    const std::size_t updatesBefore = gates->visits("engine.update");
    std::size_t recipesBefore = 0;
    {
        const std::lock_guard lock(engine->mutex_);
        recipesBefore = engine->recipes.size();
    }

    gates->close("engine.update");
    auto self = coordinator;
    auto lockState = std::make_shared<std::optional<CaptureLockState>>();
    auto toggle = [self, lockState]() -> asio::awaitable<void> { *lockState = co_await self->toggleCaptureLock(); };
    const auto locking = Task<void>::spawn(std::move(toggle));
    // The lock's filter change reaches the closed gate (on a loaded machine a poll's late change
    // of the application's filter may reach it first; it is not the one counted below).
    ASSERT_TRUE(eventually([&] { return gates->visits("engine.update") > updatesBefore; }))
        << "the lock answered " << (*lockState ? "without a filter change" : "nothing yet");
    // Three polls pass, unless one of them asks the engine for the held window's filter again.
    const std::size_t visitsAtTheGate = gates->visits("engine.update");
    const int pollsBefore = displays->displayReads;
    ASSERT_TRUE(eventually([&] {
        return displays->displayReads >= pollsBefore + 3 || gates->visits("engine.update") > visitsAtTheGate;
    }));
    gates->open("engine.update");
    await(locking.finished());
    ASSERT_TRUE(lockState->has_value());
    EXPECT_EQ(**lockState, CaptureLockState::locked(CaptureLockTarget::window(alpha, 10)));

    // The held window's filter was applied once: by the lock, not again by a poll.
    std::string targets;  // which filters came, should this fail
    int heldWindowFilters = 0;
    {
        const std::lock_guard lock(engine->mutex_);
        for (std::size_t index = recipesBefore; index < engine->recipes.size(); ++index) {
            const auto& target = engine->recipes[index].target;
            targets += std::to_string(target.index()) + " ";
            if (std::holds_alternative<capture_target::OwnedWindow>(target)) ++heldWindowFilters;
        }
    }
    EXPECT_EQ(heldWindowFilters, 1) << "filter targets in order: " << targets;
    deliver(lastGeneration());
    ASSERT_TRUE(eventually([&] { return await(coordinator->currentCapturedApplication()) == alpha; }));
    EXPECT_EQ(content(), ActiveCaptureContentState::capturingApplication(alpha.identity, main.identity()));
}

}  // namespace
}  // namespace zentavo::core::testing
