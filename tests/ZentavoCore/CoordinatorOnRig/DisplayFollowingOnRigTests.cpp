// Display following and recovery through the coordinator on the two-output Xorg dummy rig,
// with the real X11 capture: the pointer moves, an output is switched off, a fixed display goes
// away and is replaced.
#include "RigSession.h"

#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace zentavo::core::testing {
namespace {

using Phase = RecordingPhase;
using Event = RecordingCoordinatorEvent;

// Puts the dummy rig back to its two-output layout whatever a test did to it.
struct DummyLayoutRestorer {
    std::string display;
    ~DummyLayoutRestorer() {
        test::runWithDisplay(display, {"xrandr", "--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary",
                                       "--output", "DUMMY1", "--mode", "1280x1024", "--pos", "1920x0"});
        test::runWithDisplay(display, {"xdotool", "mousemove", "100", "100"});
    }
};

std::vector<DisplayDescriptor> connected(RigSession& rig) {
    return SystemDisplayProvider(rig.session).displays();
}

std::optional<DisplayDescriptor> at(const std::vector<DisplayDescriptor>& displays, double x) {
    for (const auto& display : displays) {
        if (display.coreGraphicsBounds.origin.x == x) return display;
    }
    return std::nullopt;
}

bool hasWarning(EventLog& log, const std::string& text) {
    return log.waitFor([&](const auto& events) {
        for (const auto& event : events) {
            const auto* warning = std::get_if<Event::Warning>(&event.value);
            if (warning && warning->message == text) return true;
        }
        return false;
    });
}

#define REQUIRE_RIGS(display)                                   \
    ZENTAVO_REQUIRE_X11_RIG(display, "xorg_dummy");             \
    if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "the pulseaudio rig is not running; run through ctest"

TEST(DisplayFollowingOnRig, FollowMouseSwitchesWithThePointerAndSurvivesAnUnpluggedDisplay) {
    REQUIRE_RIGS(display);
    DummyLayoutRestorer restore{display};
    ASSERT_EQ(test::runWithDisplay(display, {"xdotool", "mousemove", "100", "100"}), 0);
    RigSession rig(display);
    const auto displays = connected(rig);
    ASSERT_EQ(displays.size(), 2U);
    const auto left = at(displays, 0);
    const auto right = at(displays, 1920);
    ASSERT_TRUE(left && right);

    await(rig.coordinator->start(rig.settings()));
    ASSERT_EQ(await(rig.coordinator->currentState()).phase, Phase::recording)
        << await(rig.coordinator->currentState()).message.value_or("");
    EXPECT_EQ(await(rig.coordinator->currentDisplay()), left);

    ASSERT_EQ(test::runWithDisplay(display, {"xdotool", "mousemove", "2500", "300"}), 0);
    ASSERT_TRUE(eventually([&] { return await(rig.coordinator->currentDisplay()) == right; }));
    EXPECT_EQ(await(rig.coordinator->currentContentState()), ActiveCaptureContentState::capturingDisplay(right->identity()));

    ASSERT_EQ(test::runWithDisplay(display, {"xrandr", "--output", "DUMMY1", "--off"}), 0);
    EXPECT_TRUE(hasWarning(*rig.log, "The active display was disconnected. Zentavo is continuing on " + left->name + "."));
    ASSERT_TRUE(eventually([&] { return await(rig.coordinator->currentDisplay()) == left; }));
    EXPECT_EQ(await(rig.coordinator->currentState()).phase, Phase::recording);

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    await(rig.coordinator->stop());
    EXPECT_TRUE(rig.completedFile().has_value()) << await(rig.coordinator->currentState()).message.value_or("");
}

TEST(DisplayFollowingOnRig, AFixedDisplayThatGoesAwayPausesAndResumesOnTheReplacement) {
    REQUIRE_RIGS(display);
    DummyLayoutRestorer restore{display};
    RigSession rig(display);
    const auto displays = connected(rig);
    const auto left = at(displays, 0);
    const auto right = at(displays, 1920);
    ASSERT_TRUE(left && right);
    auto settings = rig.settings();
    settings.sourceMode = RecordingSettings::SourceMode::fixedDisplay;
    settings.fixedDisplayID = right->id;
    settings.fixedDisplaySelection = PersistedDisplaySelection(*right, true);

    await(rig.coordinator->start(settings));
    ASSERT_EQ(await(rig.coordinator->currentState()).phase, Phase::recording)
        << await(rig.coordinator->currentState()).message.value_or("");
    EXPECT_EQ(await(rig.coordinator->currentDisplay()), right);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    ASSERT_EQ(test::runWithDisplay(display, {"xrandr", "--output", "DUMMY1", "--off"}), 0);
    ASSERT_TRUE(rig.log->waitForCount<Event::FixedDisplayRecoveryRequired>(1))
        << ::testing::PrintToString(rig.log->warnings()) << " displays " << connected(rig).size() << " phase "
        << static_cast<int>(await(rig.coordinator->currentState()).phase) << " "
        << await(rig.coordinator->currentState()).message.value_or("");
    const auto request = rig.log->all<Event::FixedDisplayRecoveryRequired>().front();
    EXPECT_EQ(request.disconnected.persistentIdentifier, right->persistentIdentifier);
    ASSERT_EQ(request.available.size(), 1U);
    EXPECT_EQ(request.available[0].persistentIdentifier, left->persistentIdentifier);
    EXPECT_TRUE(eventually([&] { return await(rig.coordinator->currentState()).phase == Phase::paused; }));
    EXPECT_TRUE(hasWarning(*rig.log,
                           "The fixed display was disconnected. The session is paused; choose a replacement display to continue."));

    EXPECT_TRUE(await(rig.coordinator->recoverFixedDisplay(request.available[0].id)));
    EXPECT_EQ(await(rig.coordinator->currentState()).phase, Phase::recording);
    EXPECT_EQ(await(rig.coordinator->currentDisplay())->persistentIdentifier, left->persistentIdentifier);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    await(rig.coordinator->stop());
    EXPECT_TRUE(rig.completedFile().has_value()) << await(rig.coordinator->currentState()).message.value_or("");
}

}  // namespace
}  // namespace zentavo::core::testing
