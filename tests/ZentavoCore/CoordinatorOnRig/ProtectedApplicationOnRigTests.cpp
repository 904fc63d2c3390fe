// A protected application's windows never show in the written file: not while they move, not
// when the application launches in the middle of the session. Frames of the MP4 are decoded and
// searched for the protected window's colour.
#include "rigs/RigRequirement.h"
#include "RigSession.h"

#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace zentavo::core::testing {
namespace {

using Phase = RecordingPhase;

TEST(ProtectedApplicationOnRig, NoPixelOfAProtectedWindowReachesTheFile) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    if (std::getenv("PULSE_SERVER") == nullptr) ZENTAVO_MISSING_RIG() << "the pulseaudio rig is not running; run through ctest";
    test::TestWindowProcess permitted(display, {"--color", "ff0000", "--geometry", "500x400+100+100", "--gtk-app-id",
                                                "com.example.permitted"});
    auto secret = std::make_unique<test::TestWindowProcess>(
        display, std::vector<std::string>{"--color", "00ff00", "--geometry", "400x300+700+300", "--gtk-app-id",
                                          "com.example.secret"});
    RigSession rig(display);
    const ApplicationIdentity secretApp("com.example.secret", "Secret");
    auto settings = rig.settings();
    settings.sourceMode = RecordingSettings::SourceMode::followMouse;
    settings.applicationSelections = {PersistedApplicationSelection(secretApp, "Secret", secret->pid(), false, true, 1)};
    settings.protectedApplicationIDs = {secretApp.id()};

    await(rig.coordinator->start(settings));
    ASSERT_EQ(await(rig.coordinator->currentState()).phase, Phase::recording)
        << await(rig.coordinator->currentState()).message.value_or("");
    // It moves across the screen, over the permitted window too.
    for (int step = 0; step < 10; ++step) {
        secret->command("move 0 " + std::to_string(700 - step * 60) + " " + std::to_string(300 - step * 15));
        ASSERT_TRUE(rig.recordedFurther(0.12));
    }
    // It quits, and a new instance launches in the middle of the session.
    secret.reset();
    ASSERT_TRUE(rig.recordedFurther(0.5));
    test::TestWindowProcess relaunched(display, {"--color", "00ff00", "--geometry", "600x300+900+600", "--gtk-app-id",
                                                 "com.example.secret"});
    ASSERT_TRUE(rig.recordedFurther(1.5));
    relaunched.command("move 0 300 200");
    ASSERT_TRUE(rig.recordedFurther(0.8));
    await(rig.coordinator->stop());

    const auto file = rig.completedFile();
    ASSERT_TRUE(file.has_value()) << await(rig.coordinator->currentState()).message.value_or("");
    const auto frames = decodeFrames(*file, 1920, 1080, 30);
    ASSERT_GE(frames.frames.size(), 60U);
    std::size_t framesShowingPermitted = 0;
    for (std::size_t index = 0; index < frames.frames.size(); ++index) {
        EXPECT_LT(frames.count(index, {0, 255, 0}, 60), 20U) << "protected colour in frame " << index;
        framesShowingPermitted += frames.count(index, {255, 0, 0}, 60) > 10000 ? 1 : 0;
    }
    // The mask hides the protected windows, not the whole recording.
    EXPECT_GT(framesShowingPermitted, frames.frames.size() / 2);
}

}  // namespace
}  // namespace zentavo::core::testing
