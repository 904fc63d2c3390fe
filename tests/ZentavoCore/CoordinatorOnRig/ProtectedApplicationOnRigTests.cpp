// A protected application's windows never show in the written file: not while they move, not
// when the application launches in the middle of the session. Frames of the MP4 are decoded and
// searched for the protected window's colour.
#include "rigs/RigRequirement.h"
#include "RigSession.h"

#include "Platform/System/UserDefaults.h"
#include "ZentavoCore/Settings/RecordingSettingsStore.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <thread>

namespace zentavo::core::testing {
namespace {

using Phase = RecordingPhase;

// The colours of the test windows, as the decoded frames show them.
constexpr std::array<int, 3> protectedColour{0, 255, 0};
constexpr std::array<int, 3> permittedColour{255, 0, 0};

TEST(ProtectedApplicationOnRig, NoPixelOfAProtectedWindowReachesTheFile) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    if (std::getenv("PULSE_SERVER") == nullptr) ZENTAVO_MISSING_RIG() << "the pulseaudio rig is not running; run through ctest";
    test::TestWindowProcess permitted(display, {"--color", "ff0000", "--geometry", "500x400+100+100", "--gtk-app-id",
                                                "com.example.permitted"});
    const ApplicationIdentity secretApp("com.example.secret", "Secret");
    std::optional<std::filesystem::path> file;
    std::unique_ptr<RigSession> rig;
    // The session is run again only where the machine starved it: the frames it wrote are checked
    // once, below.
    const bool ran = runUnlessStarved(rig, [&] { return std::make_unique<RigSession>(display); }, [&](RigSession& session) {
        auto secret = std::make_unique<test::TestWindowProcess>(
            display, std::vector<std::string>{"--color", "00ff00", "--geometry", "400x300+700+300", "--gtk-app-id",
                                              "com.example.secret"});
        auto settings = session.settings();
        settings.sourceMode = RecordingSettings::SourceMode::followMouse;
        settings.applicationSelections = {PersistedApplicationSelection(secretApp, "Secret", secret->pid(), false, true, 1)};
        settings.protectedApplicationIDs = {secretApp.id()};

        await(session.coordinator->start(settings));
        if (await(session.coordinator->currentState()).phase != Phase::recording) return false;
        // It moves across the screen, over the permitted window too.
        for (int step = 0; step < 10; ++step) {
            secret->command("move 0 " + std::to_string(700 - step * 60) + " " + std::to_string(300 - step * 15));
            if (!session.recordedFurther(0.12)) return false;
        }
        // It quits, and a new instance launches in the middle of the session.
        secret.reset();
        if (!session.recordedFurther(0.5)) return false;
        test::TestWindowProcess relaunched(display, {"--color", "00ff00", "--geometry", "600x300+900+600", "--gtk-app-id",
                                                     "com.example.secret"});
        if (!session.recordedFurther(1.5)) return false;
        relaunched.command("move 0 300 200");
        if (!session.recordedFurther(0.8)) return false;
        await(session.coordinator->stop());
        file = session.completedFile();
        return file.has_value();
    });
    ASSERT_TRUE(ran) << await(rig->coordinator->currentState()).message.value_or("");
    const auto frames = decodeFrames(*file, 1920, 1080, 30);
    ASSERT_GE(frames.frames.size(), 60U);
    EXPECT_EQ(frames.framesShowing(protectedColour, 20), std::vector<std::size_t>{}) << "frames with the protected colour";
    const std::size_t framesShowingPermitted = frames.framesShowing(permittedColour, 10001).size();
    // The mask hides the protected windows, not the whole recording.
    EXPECT_GT(framesShowingPermitted, frames.frames.size() / 2);
}

// The workspace may report a launch late (a busy machine) or not at all; the frame that first
// shows the new window names its application, and that alone keeps it out of the file.
TEST(ProtectedApplicationOnRig, AProtectedApplicationWhoseLaunchIsNeverReportedStaysOutOfTheFile) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    if (std::getenv("PULSE_SERVER") == nullptr) ZENTAVO_MISSING_RIG() << "the pulseaudio rig is not running; run through ctest";
    test::TestWindowProcess permitted(display, {"--color", "ff0000", "--geometry", "500x400+100+100", "--gtk-app-id",
                                                "com.example.permitted"});
    const ApplicationIdentity secretApp("com.example.secret", "Secret");
    std::optional<std::filesystem::path> file;
    std::unique_ptr<RigSession> rig;
    const auto make = [&] { return std::make_unique<RigSession>(display, false, nullptr, std::make_shared<QuietWorkspace>()); };
    const bool ran = runUnlessStarved(rig, make, [&](RigSession& session) {
        auto settings = session.settings();
        settings.applicationSelections = {PersistedApplicationSelection(secretApp, "Secret", std::nullopt, false, true, 1)};
        settings.protectedApplicationIDs = {secretApp.id()};
        await(session.coordinator->start(settings));
        if (await(session.coordinator->currentState()).phase != Phase::recording || !session.recordedFurther(0.5)) return false;
        test::TestWindowProcess secret(display, {"--color", "00ff00", "--geometry", "600x300+900+600", "--gtk-app-id",
                                                 "com.example.secret"});
        if (!session.recordedFurther(1.0)) return false;
        secret.command("move 0 300 200");
        // A new window's verdict is asked again after at most 2 s (a loaded machine may need the
        // second ask), so the file records more than that before its last frame must show the
        // permitted window.
        if (!session.recordedFurther(2.5)) return false;
        await(session.coordinator->stop());
        file = session.completedFile();
        return file.has_value();
    });
    ASSERT_TRUE(ran) << await(rig->coordinator->currentState()).message.value_or("");
    const auto frames = decodeFrames(*file, 1920, 1080, 30);
    ASSERT_GE(frames.frames.size(), 45U);
    EXPECT_EQ(frames.framesShowing(protectedColour, 20), std::vector<std::size_t>{}) << "frames with the protected colour";
    // The recording went on: the permitted window is in its last frame.
    EXPECT_GT(frames.count(frames.frames.size() - 1, permittedColour, 60), 10000U);
}

// The protected list survives stored settings that cannot be read as a whole: a session
// started from what the store loads after the damage still masks the protected application.
TEST(ProtectedApplicationOnRig, DamagedStoredSettingsStillMaskTheProtectedApplication) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    if (std::getenv("PULSE_SERVER") == nullptr) ZENTAVO_MISSING_RIG() << "the pulseaudio rig is not running; run through ctest";
    test::TestWindowProcess permitted(display, {"--color", "ff0000", "--geometry", "500x400+100+100", "--gtk-app-id",
                                                "com.example.permitted"});
    test::TestWindowProcess secret(display, {"--color", "00ff00", "--geometry", "600x400+700+300", "--gtk-app-id",
                                             "com.example.secret"});
    const std::string key(RecordingSettingsStore::standardKey);
    const std::string secretID = ApplicationIdentity("com.example.secret", "Secret").id();

    struct Damage {
        std::string name;
        // Leaves the stored defaults damaged in one way.
        std::function<void(const std::filesystem::path& file)> apply;
    };
    const std::vector<Damage> damages = {
        {"another field of the wrong type",
         [&](const std::filesystem::path& file) {
             platform::UserDefaults defaults(file);
             const std::string document =
                 R"({"frameRate":"fast","protectedApplicationIDs":[")" + secretID + R"("],"codec":"h264"})";
             defaults.setData(key, std::vector<std::uint8_t>(document.begin(), document.end()));
         }},
        {"the defaults file cut off",
         [&](const std::filesystem::path& file) {
             {
                 platform::UserDefaults defaults(file);
                 RecordingSettings stored("/unused");
                 stored.protectedApplicationIDs = {secretID};
                 RecordingSettingsStore(defaults).save(stored);
                 defaults.setValue("Zentavo.Shortcuts", "after the settings");
             }
             std::filesystem::resize_file(file, std::filesystem::file_size(file) - 12);
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        RigSession rig(display);
        const auto file = rig.root / "defaults.json";
        damage.apply(file);
        platform::UserDefaults defaults(file);
        RecordingSettingsStore store(defaults);
        auto settings = store.load();
        ASSERT_TRUE(store.lastLoadReset().has_value());
        // Only what the rig needs is set; the rest is what the store gave.
        const auto rigSettings = rig.settings();
        settings.outputFolderPath = rigSettings.outputFolderPath;
        settings.showsCursor = false;
        settings.capturesSystemAudio = rigSettings.capturesSystemAudio;
        settings.capturesMicrophone = rigSettings.capturesMicrophone;
        settings.microphoneDeviceID = rigSettings.microphoneDeviceID;
        settings.stabilizationDelayMilliseconds = rigSettings.stabilizationDelayMilliseconds;

        await(rig.coordinator->start(settings));
        ASSERT_EQ(await(rig.coordinator->currentState()).phase, Phase::recording)
            << await(rig.coordinator->currentState()).message.value_or("");
        secret.command("move 0 300 200");
        ASSERT_TRUE(rig.recordedFurther(1.5));
        await(rig.coordinator->stop());

        const auto recorded = rig.completedFile();
        ASSERT_TRUE(recorded.has_value()) << await(rig.coordinator->currentState()).message.value_or("");
        const auto frames = decodeFrames(*recorded, 1920, 1080, 30);
        ASSERT_GE(frames.frames.size(), 20U);
        ASSERT_EQ(frames.framesShowing(protectedColour, 20), std::vector<std::size_t>{}) << "frames with the protected colour";
        secret.command("move 0 700 300");
    }
}

}  // namespace
}  // namespace zentavo::core::testing
