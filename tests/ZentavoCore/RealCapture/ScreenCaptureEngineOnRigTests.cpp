/*
 * Runs the capture engine end to end on a real X server and a PulseAudio server, through one
 * change of filter. The engine hands video and audio samples to Consumer, which reduces each video
 * frame to its time, its filter generation and two colour counts. The test waits on those records,
 * protects a second application while capture runs, stops the engine and then goes through all the
 * frames in order. Samples may arrive on other threads, so the records are guarded by one mutex
 * until the engine has stopped.
 */
#include "rigs/RigRequirement.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Adapters/Capture/LinuxCaptureStream.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Monitor.h"
#include "Platform/X11/X11Session.h"
#include "ZentavoCore/Capture/ScreenCaptureEngine.h"
#include "Adapters/X11/SystemCaptureContentProvider.h"
#include "Adapters/X11/SystemDisplayProvider.h"

#include "Support/Await.h"
#include "Support/PixelColours.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace zentavo::core {
namespace {

using zentavo::testing::await;
using zentavo::testing::countColour;

// The protected-sample guard watches launches and terminations; this run has none.
class QuietWorkspace final : public WorkspaceApplicationLifecycle {
public:
    std::vector<TrackedApplication> runningApplications() override { return {}; }
    // Returns a real object that never reports anything, so the caller has an observation to hold.
    std::unique_ptr<Observation> observe(ApplicationFocusEventKind, Observer) override { return std::make_unique<Quiet>(); }

private:
    class Quiet final : public Observation {};
};

// Holds counts in place of pixels, so a long run does not keep frame buffers alive.
struct VideoRecord {
    RationalTime presentationTime;
    std::uint64_t generation = 0;
    std::size_t red = 0;
    std::size_t green = 0;
};

// The consumer: records what it is handed, in the order it is handed, and lets the pixels go.
class Consumer {
public:
    // The handlers capture this, so the consumer has to stay alive for as long as the engine may
    // call them.
    CapturedSampleHandler handler() {
        return [this](CapturedSample sample) -> asio::awaitable<void> {
            record(sample);
            co_return;
        };
    }
    CaptureMessageHandler failures() {
        return [this](std::string message) -> asio::awaitable<void> {
            const std::lock_guard lock(mutex_);
            failures_.push_back(std::move(message));
            changed_.notify_all();
            co_return;
        };
    }
    // The condition runs with the mutex held, so it may read the records directly but must not
    // lock again, as std::mutex is not recursive. After 20 seconds the result is whatever the
    // condition gives then, so a stalled stream fails the test and does not hang it.
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), condition);
    }
    // Only under waitFor's condition or after the engine stopped.
    std::vector<VideoRecord> video;
    std::map<CapturedMediaType, std::size_t> audio;
    std::vector<std::string> failures_;
    std::mutex mutex_;

private:
    void record(const CapturedSample& sample) {
        std::optional<VideoRecord> frame;
        // Pixels are counted before the lock is taken, so a scan of the whole frame does not hold
        // up a waiting test. A sample without a pixel buffer is counted as audio under its media
        // type.
        if (const auto* pixels = sample.sampleBuffer->pixelBuffer()) {
            frame = VideoRecord{sample.sampleBuffer->presentationTime, sample.contentGeneration, countColour(*pixels, 0xffff0000),
                                countColour(*pixels, 0xff00ff00)};
        }
        const std::lock_guard lock(mutex_);
        if (frame) {
            video.push_back(*frame);
        } else {
            ++audio[sample.type];
        }
        changed_.notify_all();
    }
    std::condition_variable changed_;
};

TEST(ScreenCaptureEngineOnRigTest, StartsRefiltersAndStopsWithTheRealStreams) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    if (std::getenv("PULSE_SERVER") == nullptr) ZENTAVO_MISSING_RIG() << "the pulseaudio rig is not running; run through ctest";
    // The two windows are asked for at places that overlap: 480 x 270 at 100, 100 and at 300, 200
    // share an area of 280 x 170. Leaving out the protected one must therefore also bring back
    // what lies beneath it.
    test::TestWindowProcess permitted(display, {"--color", "ff0000", "--geometry", "480x270+100+100", "--gtk-app-id", "com.example.permitted"});
    test::TestWindowProcess secret(display, {"--color", "00ff00", "--geometry", "480x270+300+200", "--gtk-app-id", "com.example.secret"});

    auto session = std::make_shared<platform::X11Session>(display);
    const auto connection = platform::X11Connection::open(display);
    const auto monitor = platform::readMonitors(*connection).at(0);
    const DisplayIdentity identity(platform::SystemDisplayProvider(session).systemPersistentIdentifier(monitor.id), monitor.id);

    const ApplicationIdentity secretApp("com.example.secret", "Secret");
    const ApplicationIdentity permittedApp("com.example.permitted", "Permitted");
    RecordingSettings settings(std::filesystem::temp_directory_path().string());
    settings.sourceMode = RecordingSettings::SourceMode::fixedDisplay;
    settings.fixedDisplayID = monitor.id;
    settings.showsCursor = false;
    settings.capturesSystemAudio = true;
    settings.capturesMicrophone = true;
    settings.microphoneDeviceID = "zentavo_test_mic_9";
    // Only the secret application is protected at the start, so red frames are expected until the
    // filter changes.
    settings.applicationSelections = {PersistedApplicationSelection(secretApp, "Secret", secret.pid(), false, true, 1)};
    settings.protectedApplicationIDs = {secretApp.id()};

    ScreenCaptureEnvironment environment;
    environment.content = std::make_shared<platform::SystemCaptureContentProvider>(session);
    environment.streams = std::make_shared<platform::LinuxCaptureStreamFactory>(platform::LinuxCaptureEnvironment{display, std::nullopt});
    environment.workspace = std::make_shared<QuietWorkspace>();
    ScreenCaptureEngine engine(environment);

    Consumer consumer;
    const CaptureSignalHandler dropped = []() -> asio::awaitable<void> { co_return; };
    await(engine.start(identity, Size{640, 360}, settings, consumer.handler(), dropped, consumer.failures(), consumer.failures()));

    // On a 1920 x 1080 screen, output of 640 x 360 shrinks the window to 160 x 90, or 14400
    // pixels, so 150 x 80 = 12000 asks for nearly all of it. Both audio sources must have
    // delivered as well before the filter is changed.
    ASSERT_TRUE(consumer.waitFor([&] {
        return !consumer.video.empty() && consumer.video.back().red >= 150 * 80 && consumer.audio[CapturedMediaType::systemAudio] > 0 &&
               consumer.audio[CapturedMediaType::microphone] > 0;
    }));

    // Both applications protected from now on.
    CaptureFilterRecipe recipe{capture_target::Display{monitor.id}, false, identity, {secretApp, permittedApp}};
    const auto result = await(engine.updateCaptureFilter(recipe));
    const auto* applied = std::get_if<TransitionApplied<AppliedCaptureFilter>>(&result);
    ASSERT_NE(applied, nullptr) << "the filter change was not applied";
    // Frames from the first filter carry generation 0, so the first change applied has to be
    // generation 1.
    EXPECT_EQ(applied->generation, 1U);
    EXPECT_EQ(applied->output.protectedProcessIdentifiers, (ProcessIdentifierSet{secret.pid(), permitted.pid()}));
    // Waits for several frames made with the new filter, so the loop below has something to check
    // for it.
    ASSERT_TRUE(consumer.waitFor([&] {
        return std::count_if(consumer.video.begin(), consumer.video.end(), [](const VideoRecord& r) { return r.generation == 1; }) >= 5;
    }));
    // Stopping comes before the final checks, so the list of frames no longer grows while it is
    // read.
    await(engine.stop());

    const std::lock_guard lock(consumer.mutex_);
    EXPECT_TRUE(consumer.failures_.empty());
    std::uint64_t generation = 0;
    for (std::size_t i = 0; i < consumer.video.size(); ++i) {
        const VideoRecord& frame = consumer.video[i];
        EXPECT_EQ(frame.green, 0U) << "frame " << i << " shows the protected application";
        // Generations may repeat but not go back: once a frame of the new filter has been
        // delivered, a frame of the old one must not follow it.
        EXPECT_GE(frame.generation, generation) << "frame " << i << " arrived out of order";
        if (i > 0) {
            EXPECT_GT(frame.presentationTime, consumer.video[i - 1].presentationTime);
        }
        // Red is forbidden only from the new generation on, since older frames may rightly show
        // the application. Green is forbidden in every frame, as that application was protected
        // from the start.
        if (frame.generation == 1) {
            EXPECT_EQ(frame.red, 0U) << "frame " << i << " of the new filter shows the newly protected application";
        }
        generation = frame.generation;
    }
}

}  // namespace
}  // namespace zentavo::core
