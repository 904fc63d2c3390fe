// Display following and recovery through the coordinator on the two-output Xorg dummy rig,
// with the real X11 capture: the pointer moves, an output is switched off, a fixed display goes
// away and is replaced.
#include "rigs/RigRequirement.h"
#include "RigSession.h"

#include "rigs/X11Rig.h"

#include "Support/PixelColours.h"
#include "ZentavoCore/Media/LiveOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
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
    return platform::SystemDisplayProvider(rig.session).displays();
}

std::optional<DisplayDescriptor> at(const std::vector<DisplayDescriptor>& displays, double x) {
    for (const auto& display : displays) {
        if (display.topLeftOriginBounds.origin.x == x) return display;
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

// The session's live output, which gets each picture the session takes for the file: whether one
// has shown pure red at a point given in a 1920x1080 picture's coordinates.
class RedPictureWatch final : public LiveOutputSink {
public:
    RedPictureWatch(int x, int y) : x_(x), y_(y) {}
    void receive(const LiveOutputEvent& event) override {
        const auto* frame = std::get_if<LiveOutputEvent::Frame>(&event.value);
        if (frame == nullptr || seen_) return;
        const auto& picture = frame->frame.pixelBuffer;
        if (picture.isEmpty()) return;
        const int x = x_ * picture.width() / 1920;
        const int y = y_ * picture.height() / 1080;
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, picture.row(y) + static_cast<std::size_t>(x) * 4, sizeof pixel);
        if (zentavo::testing::nearColour(pixel, 0xffff0000, {.perChannel = 40, .compareAlpha = false})) seen_ = true;
    }
    [[nodiscard]] bool seen() const { return seen_; }

private:
    int x_;
    int y_;
    std::atomic<bool> seen_{false};
};

#define REQUIRE_RIGS(display)                                   \
    ZENTAVO_REQUIRE_X11_RIG(display, "xorg_dummy");             \
    if (std::getenv("PULSE_SERVER") == nullptr) ZENTAVO_MISSING_RIG() << "the pulseaudio rig is not running; run through ctest"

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
    // The switch names the new display first and announces its content right after, so the
    // content state is awaited too.
    ASSERT_TRUE(eventually([&] { return await(rig.coordinator->currentDisplay()) == right; }));
    EXPECT_TRUE(eventually([&] {
        return await(rig.coordinator->currentContentState()) == ActiveCaptureContentState::capturingDisplay(right->identity());
    }));

    ASSERT_EQ(test::runWithDisplay(display, {"xrandr", "--output", "DUMMY1", "--off"}), 0);
    EXPECT_TRUE(hasWarning(*rig.log, "The active display was disconnected. Zentavo is continuing on " + left->name + "."));
    ASSERT_TRUE(eventually([&] { return await(rig.coordinator->currentDisplay()) == left; }));
    EXPECT_EQ(await(rig.coordinator->currentState()).phase, Phase::recording);

    ASSERT_TRUE(rig.recordedFurther(0.5));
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
    ASSERT_TRUE(rig.recordedFurther(0.5));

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
    ASSERT_TRUE(rig.recordedFurther(0.5));
    await(rig.coordinator->stop());
    EXPECT_TRUE(rig.completedFile().has_value()) << await(rig.coordinator->currentState()).message.value_or("");
}

TEST(DisplayFollowingOnRig, CaptureLockHoldsTheDisplayWhileThePointerMovesToTheOther) {
    REQUIRE_RIGS(display);
    DummyLayoutRestorer restore{display};
    ASSERT_EQ(test::runWithDisplay(display, {"xdotool", "mousemove", "100", "100"}), 0);
    RigSession rig(display);
    const auto displays = connected(rig);
    const auto left = at(displays, 0);
    const auto right = at(displays, 1920);
    ASSERT_TRUE(left && right);
    await(rig.coordinator->start(rig.settings()));
    ASSERT_EQ(await(rig.coordinator->currentState()).phase, Phase::recording);
    ASSERT_EQ(await(rig.coordinator->toggleCaptureLock()), CaptureLockState::locked(CaptureLockTarget::display(*left)));

    ASSERT_EQ(test::runWithDisplay(display, {"xdotool", "mousemove", "2500", "300"}), 0);
    // The poll saw the pointer on the other display, and half a second of recording later (ten
    // times the debounce) the held display still stands.
    ASSERT_TRUE(rig.pointerSeenOn(*right));
    ASSERT_TRUE(rig.recordedFurther(0.5));
    EXPECT_EQ(await(rig.coordinator->currentDisplay()), left);
    EXPECT_EQ(await(rig.coordinator->currentContentState()), ActiveCaptureContentState::capturingDisplay(left->identity()));

    EXPECT_EQ(await(rig.coordinator->toggleCaptureLock()), CaptureLockState::unlocked());
    EXPECT_TRUE(eventually([&] { return await(rig.coordinator->currentDisplay()) == right; }));
    await(rig.coordinator->stop());
    EXPECT_TRUE(rig.completedFile().has_value()) << await(rig.coordinator->currentState()).message.value_or("");
}

// A protected window on the other display shows neither while that display is not captured
// nor after the capture has followed the pointer onto it.
TEST(DisplayFollowingOnRig, AProtectedWindowOnTheOtherDisplayNeverShows) {
    REQUIRE_RIGS(display);
    DummyLayoutRestorer restore{display};
    ASSERT_EQ(test::runWithDisplay(display, {"xdotool", "mousemove", "100", "100"}), 0);
    test::TestWindowProcess permitted(display, {"--color", "ff0000", "--geometry", "800x600+2000+100", "--gtk-app-id",
                                                "com.example.permitted"});
    test::TestWindowProcess secret(display, {"--color", "00ff00", "--geometry", "500x400+2200+300", "--gtk-app-id",
                                             "com.example.secret"});
    const ApplicationIdentity secretApp("com.example.secret", "Secret");
    std::shared_ptr<DisplayFrameWatch> frames;
    std::shared_ptr<RedPictureWatch> shown;
    std::optional<std::filesystem::path> file;
    std::unique_ptr<RigSession> rig;
    const auto make = [&] {
        frames = std::make_shared<DisplayFrameWatch>(
            std::make_shared<platform::LinuxCaptureStreamFactory>(platform::LinuxCaptureEnvironment{display, std::nullopt}));
        shown = std::make_shared<RedPictureWatch>(500, 160);
        test::runWithDisplay(display, {"xdotool", "mousemove", "100", "100"});
        return std::make_unique<RigSession>(display, false, frames);
    };
    // The session is run again only where the machine starved it: the frames it wrote are checked
    // once, below.
    const bool ran = runUnlessStarved(rig, make, [&](RigSession& session) {
        auto settings = session.settings();
        settings.applicationSelections = {PersistedApplicationSelection(secretApp, "Secret", secret.pid(), false, true, 1)};
        settings.protectedApplicationIDs = {secretApp.id()};
        const LiveOutputDestination live{shown, 1, nullptr, nullptr, nullptr};
        await(session.coordinator->start(settings, RecordingSessionMode::recordAndLiveShare, live, std::nullopt));
        if (await(session.coordinator->currentState()).phase != Phase::recording || !session.recordedFurther(0.7)) return false;
        if (test::runWithDisplay(display, {"xdotool", "mousemove", "2500", "50"}) != 0) return false;
        const auto right = at(connected(session), 1920);
        if (!right || !eventually([&] { return await(session.coordinator->currentDisplay()) == right; })) {
            std::cerr << "The capture did not follow the pointer: " << ::testing::PrintToString(session.log->warnings())
                      << " phase " << static_cast<int>(await(session.coordinator->currentState()).phase) << " "
                      << await(session.coordinator->currentState()).message.value_or("") << '\n';
            return false;
        }
        // The file's picture follows the display once the session takes the first frame under its
        // filter; until then its slots repeat the last picture (masked whole while applications
        // are protected) at the pace of the clock. On a loaded machine the frames' path can be
        // seconds behind the capture, so the recording below is counted from the first picture
        // the session took of that display, not from the first the capture delivered.
        if (!eventually([&] { return shown->seen(); }, std::chrono::seconds(60))) {
            std::cerr << "pictures delivered from the other display: " << frames->framesOf(right->id) << '\n';
            return false;
        }
        for (int step = 0; step < 8; ++step) {
            secret.command("move 0 " + std::to_string(2000 + step * 60) + " " + std::to_string(200 + step * 40));
            if (!session.recordedFurther(0.15)) return false;
        }
        if (!session.recordedFurther(1.0)) return false;
        await(session.coordinator->stop());
        file = session.completedFile();
        return file.has_value();
    });
    ASSERT_TRUE(ran) << await(rig->coordinator->currentState()).message.value_or("");
    const auto right = at(connected(*rig), 1920);
    ASSERT_TRUE(right);
    const auto counts = await(rig->coordinator->diagnosticsSnapshot());
    const auto decoded = decodeFrames(*file, 1920, 1080, 30);
    ASSERT_GE(decoded.frames.size(), 40U);
    EXPECT_EQ(decoded.framesShowing({0, 255, 0}, 20), std::vector<std::size_t>{}) << "frames with the protected colour";
    const std::size_t showingPermitted = decoded.framesShowing({255, 0, 0}, 10001).size();
    EXPECT_GT(showingPermitted, 10U)  // the other display's permitted window was recorded
        << decoded.frames.size() << " frames decoded; pictures delivered from the other display: " << frames->framesOf(right->id)
        << "; the last frame's colour where the permitted window shows: "
        << ::testing::PrintToString(decoded.pixel(decoded.frames.size() - 1, 500, 160))
        << "; warnings: " << ::testing::PrintToString(rig->log->warnings()) << "; frames rejected "
        << counts.rejectedVideoFrames << ", dropped " << counts.droppedVideoFrames;
}

}  // namespace
}  // namespace zentavo::core::testing
