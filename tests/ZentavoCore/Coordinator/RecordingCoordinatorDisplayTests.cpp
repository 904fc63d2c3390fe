// Display following, the loss of the captured display and the fixed-display recovery, against
// doubles of the displays and the engine.
#include "CoordinatorFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zentavo::core::testing {
namespace {

namespace fs = std::filesystem;
using Phase = RecordingPhase;
using Event = RecordingCoordinatorEvent;

class CoordinatorDisplayTest : public CoordinatorFixture {
public:
    RecordingSettings settings(RecordingSettings::SourceMode mode) const {
        RecordingSettings value = videoOnlySettings(mode);
        value.stabilizationDelayMilliseconds = 100;
        return value;
    }
    bool capturing(const DisplayDescriptor& expected) {
        return eventually([&] { return await(coordinator->currentDisplay()) == expected; });
    }
};

TEST_F(CoordinatorDisplayTest, FollowMouseMovesToTheDisplayThePointerSettlesOn) {
    await(coordinator->start(settings(RecordingSettings::SourceMode::followMouse)));
    ASSERT_EQ(await(coordinator->currentDisplay()), main);
    displays->set({main, side}, Point{2500, 300});
    ASSERT_TRUE(capturing(side));
    EXPECT_TRUE(log->waitFor([&](const auto& events) {
        for (const auto& event : events) {
            const auto* changed = std::get_if<Event::ActiveDisplayChanged>(&event.value);
            if (changed && changed->display == side) return true;
        }
        return false;
    }));
    EXPECT_EQ(await(coordinator->currentContentState()), ActiveCaptureContentState::capturingDisplay(side.identity()));
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::recording);
    const std::lock_guard lock(engine->mutex_);
    ASSERT_FALSE(engine->recipes.empty());
    EXPECT_EQ(engine->recipes.back().target, CaptureFilterTarget(capture_target::Display{2}));
}

TEST_F(CoordinatorDisplayTest, LosingTheFollowedDisplayContinuesOnAnotherWithAWarning) {
    await(coordinator->start(settings(RecordingSettings::SourceMode::followMouse)));
    displays->set({side}, Point{2500, 300});
    ASSERT_TRUE(capturing(side));
    EXPECT_TRUE(log->waitFor([](const auto& events) {
        for (const auto& event : events) {
            const auto* warning = std::get_if<Event::Warning>(&event.value);
            if (warning && warning->message == "The active display was disconnected. Zentavo is continuing on Display 2.") return true;
        }
        return false;
    })) << ::testing::PrintToString(log->warnings()) << " phases " << ::testing::PrintToString(log->phases()) << " content " << log->all<Event::ActiveContentChanged>().size();
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::recording);
}

TEST_F(CoordinatorDisplayTest, AFixedDisplayThatGoesAwayPausesUntilAReplacementIsChosen) {
    auto value = settings(RecordingSettings::SourceMode::fixedDisplay);
    value.fixedDisplayID = 2;
    value.fixedDisplaySelection = PersistedDisplaySelection(side, true);
    await(coordinator->start(value));
    ASSERT_EQ(await(coordinator->currentDisplay()), side);
    displays->set({main}, Point{100, 100});
    ASSERT_TRUE(log->waitForCount<Event::FixedDisplayRecoveryRequired>(1));
    const auto request = log->all<Event::FixedDisplayRecoveryRequired>().front();
    EXPECT_EQ(request.disconnected, side);
    EXPECT_EQ(request.suggested, main);
    EXPECT_EQ(request.available, std::vector<DisplayDescriptor>{main});
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::paused);
    EXPECT_EQ(await(coordinator->currentContentState()),
              ActiveCaptureContentState::holdingLastPermittedContent(PrivacyReason::selectedDisplayDisconnected));
    EXPECT_NE(std::find(log->warnings(1).begin(), log->warnings(1).end(),
                        "The fixed display was disconnected. The session is paused; choose a replacement display to continue."),
              log->warnings(1).end());
    await(coordinator->resume());
    EXPECT_EQ(log->warnings(2).back(), "Choose a replacement display before resuming the session.");
    EXPECT_FALSE(await(coordinator->recoverFixedDisplay(9)));

    EXPECT_TRUE(await(coordinator->recoverFixedDisplay(1)));
    EXPECT_EQ(await(coordinator->currentDisplay()), main);
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::recording);
    EXPECT_TRUE(log->waitForCount<Event::FixedDisplayRecoveryResolved>(1));
    EXPECT_EQ(log->all<Event::FixedDisplayRecoveryResolved>().front().display, main);
    EXPECT_FALSE(await(coordinator->recoverFixedDisplay(1)));  // nothing pending any more
}

// The follow-pointer poll reads the displays and the pointer every 50 ms; on the main actor
// each read would hold up the GUI thread for a round trip to the display server.
TEST_F(CoordinatorDisplayTest, TheDisplayServerIsReadOffTheMainActor) {
    await(coordinator->start(settings(RecordingSettings::SourceMode::followMouse)));
    const int pointerReadsBefore = displays->pointerReads;
    ASSERT_TRUE(eventually([&] { return displays->pointerReads >= pointerReadsBefore + 5; }));  // polls went by
    displays->set({main, side}, Point{2500, 300});
    ASSERT_TRUE(capturing(side));
    await(coordinator->stop());
    EXPECT_EQ(displays->mainActorReads, 0);
    EXPECT_EQ(permissions->offMainActorCalls, 0);
}

// The user pauses while a poll that has already read the phase as recording waits for the
// display list, which then lacks the fixed display: the recovery must not pause a second time,
// and once a replacement is chosen the session stays paused, as the user left it.
TEST_F(CoordinatorDisplayTest, AFixedDisplayLostWhileTheUserPausesStaysPausedAfterRecovery) {
    auto value = settings(RecordingSettings::SourceMode::fixedDisplay);
    value.fixedDisplayID = 2;
    value.fixedDisplaySelection = PersistedDisplaySelection(side, true);
    await(coordinator->start(value));
    ASSERT_EQ(await(coordinator->currentDisplay()), side);

    const std::size_t readsBefore = gates->visits("displays");
    gates->close("displays");
    ASSERT_TRUE(eventually([&] { return gates->visits("displays") > readsBefore; }));  // a poll is waiting
    displays->set({main}, Point{100, 100});
    await(coordinator->pause());
    ASSERT_EQ(await(coordinator->currentState()).phase, Phase::paused);
    gates->open("displays");

    ASSERT_TRUE(log->waitForCount<Event::FixedDisplayRecoveryRequired>(1));
    for (const auto& warning : log->warnings()) {
        EXPECT_EQ(warning.find("Illegal recording state transition"), std::string::npos) << warning;
    }
    EXPECT_TRUE(await(coordinator->recoverFixedDisplay(1)));
    EXPECT_EQ(await(coordinator->currentDisplay()), main);
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::paused);
    // The user's own resume still works once the display is replaced.
    await(coordinator->resume());
    EXPECT_EQ(await(coordinator->currentState()).phase, Phase::recording);
}

}  // namespace
}  // namespace zentavo::core::testing
