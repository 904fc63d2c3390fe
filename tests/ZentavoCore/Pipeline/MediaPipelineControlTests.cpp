#include "PipelineFixture.h"

#include "ZentavoCore/Media/MediaPipelineError.h"

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::core::testing;

TEST_F(PipelineTest, PrivacyBeforeTheFirstFrameShowsNothingAndAfterItKeepsTheFileGoing) {
    cadenceFollowsHostClock = true;
    build({true, true, false});
    const RationalTime start = HostClock::now();
    setState(MediaVisualContentState::privacy("Private"), start);
    auto now = status();
    EXPECT_FALSE(now.hasSyntheticCadence);
    EXPECT_FALSE(now.hasLatestVideoFrame);
    EXPECT_TRUE(live->frames().empty());
    EXPECT_EQ(now.visualContentState, MediaVisualContentState::privacy("Private"));

    // The stored state holds the first frame back; a source state lets it through.
    setState(MediaVisualContentState::source(0), start);
    process(videoSample(start + seconds(0.01)));
    setState(MediaVisualContentState::privacy("Private"), start + seconds(0.1));
    now = status();
    EXPECT_TRUE(now.hasSyntheticCadence);
    // The cadence follows the host clock: a loaded machine may already have ticked past slot 3.
    EXPECT_GE(now.nextVideoFrameIndex, 3);
    EXPECT_EQ(live->frames().size(), 2U);

    // With no captured frames the cadence task keeps writing slots on its own.
    ASSERT_TRUE(loop.runUntil([&] { return counters().lastAcceptedTimestamps[MediaTrack::video] >= seconds(0.2); }));
    EXPECT_EQ(live->frames().size(), 2U);  // ticks write the file only

    setState(MediaVisualContentState::source(0), HostClock::now());
    EXPECT_FALSE(status().hasSyntheticCadence);
    loop.runToCompletion(pipeline->cancel());
}

TEST_F(PipelineTest, ExcludedContentMutesFollowTheAudioPolicy) {
    struct Case {
        ExcludedContentAudioBehavior behavior;
        bool excluded;
        bool system;
        bool microphone;
    };
    for (const auto& c : {Case{ExcludedContentAudioBehavior::continueAudio, true, false, false},
                          Case{ExcludedContentAudioBehavior::muteSystemAudio, true, true, false},
                          Case{ExcludedContentAudioBehavior::muteAllAudio, true, true, true},
                          Case{ExcludedContentAudioBehavior::muteAllAudio, false, false, false}}) {
        SCOPED_TRACE(std::string(zentavo::storedValue(c.behavior)) + (c.excluded ? " excluded" : ""));
        auto recording = settings(true, true);
        recording.excludedContentAudioBehavior = c.behavior;
        build({false, false, true}, recording);
        loop.runToCompletion(pipeline->setExcludedContentAudioActive(c.excluded));
        const auto now = status();
        EXPECT_EQ(now.mixer.systemTransientlyMuted, c.system);
        EXPECT_EQ(now.mixer.microphoneTransientlyMuted, c.microphone);
        ASSERT_TRUE(now.liveAudioMixer);
        EXPECT_EQ(now.liveAudioMixer->systemTransientlyMuted, c.system);
        EXPECT_TRUE(now.liveAudioMixer->microphoneTransientlyMuted);
    }
}

TEST_F(PipelineTest, AudioGainsAreClampedForTheMixersButStoredAsGiven) {
    build({true, false, true});
    loop.runToCompletion(pipeline->updateAudioSettings(3, -1, false));
    const auto now = status();
    EXPECT_EQ(now.settingsSystemAudioGain, 3);
    EXPECT_EQ(now.settingsMicrophoneGain, -1);
    EXPECT_EQ(now.mixer, (MediaPipeline::MixerControls{2, 0, false, false, false}));
    EXPECT_EQ(now.liveAudioMixer, (MediaPipeline::MixerControls{2, 0, true, false, false}));
    loop.runToCompletion(pipeline->cancel());
}

TEST_F(PipelineTest, PauseWritesTheQueuedAudioAndIgnoresWhatArrivesWhilePaused) {
    build({true, false, false}, settings(true, true));
    process(videoSample(seconds(100.0)));
    // Microphone silent so far: the mixer holds the system audio back for it.
    process(audioSample(seconds(100.0), 2400 + 100, CapturedMediaType::systemAudio));
    EXPECT_EQ(counters().lastAcceptedTimestamps.count(MediaTrack::mixedAudio), 0U);

    loop.runToCompletion(pipeline->pause(seconds(100.06)));
    loop.runToCompletion(pipeline->pause(seconds(100.07)));
    // The microphone may still hand over what it captured before the pause: it is waited for.
    EXPECT_EQ(counters().lastAcceptedTimestamps.count(MediaTrack::mixedAudio), 0U);
    EXPECT_FALSE(loop.runToCompletion(pipeline->soundDeliveredThrough(seconds(100.5))));

    // Both sources have gone past the pause: what they captured after it stays out, and the
    // queued audio is written up to the pause, a partial last block included.
    process(audioSample(seconds(100.07), 960, CapturedMediaType::systemAudio));
    process(audioSample(seconds(100.07), 960, CapturedMediaType::microphone));
    process(videoSample(seconds(100.08)));
    EXPECT_TRUE(loop.runToCompletion(pipeline->soundDeliveredThrough(seconds(100.5))));
    auto written = counters().lastAcceptedTimestamps;
    ASSERT_EQ(written.count(MediaTrack::mixedAudio), 1U);
    EXPECT_EQ(written[MediaTrack::mixedAudio], RationalTime::make(2400, 48000));
    EXPECT_EQ(counters().rejectedVideoFrames, 1);
    EXPECT_TRUE(status().isPaused);

    loop.runToCompletion(pipeline->resume(seconds(101.0)));
    loop.runToCompletion(pipeline->resume(seconds(101.5)));
    EXPECT_FALSE(status().isPaused);
    // The pause leaves no gap: 101.1 s is 0.16 s into the file.
    process(videoSample(seconds(101.1)));
    EXPECT_EQ(status().nextVideoFrameIndex, 5);
    loop.runToCompletion(pipeline->cancel());
}

// Times on the host clock, in nanoseconds, as the capture stamps them. A pause leaves out whole
// frames; the picture that comes first on a slot's boundary after it fills the file through that
// slot, one a nanosecond before the boundary only up to the slot before. Slot boundaries that
// are no whole number of nanoseconds are met by the first nanosecond after them.
TEST_F(PipelineTest, PicturesAfterAPauseFillTheSlotsUpToTheirOwn) {
    constexpr std::int64_t origin = 100'000'000'000;
    struct Case {
        const char* name;
        RecordingSettings::FrameRate rate;
        std::int64_t pauseAt;      // after the origin
        std::int64_t resumeAt;     // after the origin
        std::int64_t pictureAt;    // after the origin
        std::int64_t lastSlot;
    };
    using enum RecordingSettings::FrameRate;
    const Case cases[] = {
        // 1 s from 0.1 s: 30 frames; 1.2 s is 0.2 s into the file, slot 6.
        {"30 fps, whole pause, on", fps30, 100'000'000, 1'100'000'000, 1'200'000'000, 6},
        {"30 fps, whole pause, before", fps30, 100'000'000, 1'100'000'000, 1'199'999'999, 5},
        {"30 fps, whole pause, after", fps30, 100'000'000, 1'100'000'000, 1'200'000'001, 6},
        // 15.5 frames from 0.1 s leave out 16: 0.7 s is 21 frames from the origin, slot 5.
        {"30 fps, part of a frame, on", fps30, 100'000'000, 616'666'667, 700'000'000, 5},
        {"30 fps, part of a frame, before", fps30, 100'000'000, 616'666'667, 699'999'999, 4},
        {"30 fps, part of a frame, after", fps30, 100'000'000, 616'666'667, 700'000'001, 5},
        // One frame left out; the boundary 5/30 s lies between two nanoseconds.
        {"30 fps, one frame, on", fps30, 100'000'000, 133'333'333, 166'666'667, 4},
        {"30 fps, one frame, before", fps30, 100'000'000, 133'333'333, 166'666'666, 3},
        {"30 fps, one frame, after", fps30, 100'000'000, 133'333'333, 166'666'668, 4},
        // 1 s from 0.05 s: 60 frames; 1.2 s is 0.2 s into the file, slot 12.
        {"60 fps, whole pause, on", fps60, 50'000'000, 1'050'000'000, 1'200'000'000, 12},
        {"60 fps, whole pause, before", fps60, 50'000'000, 1'050'000'000, 1'199'999'999, 11},
        // 15.5 frames from 0.1 s leave out 16: 0.4 s is 24 frames from the origin, slot 8.
        {"60 fps, part of a frame, on", fps60, 100'000'000, 358'333'333, 400'000'000, 8},
        {"60 fps, part of a frame, before", fps60, 100'000'000, 358'333'333, 399'999'999, 7},
        {"60 fps, part of a frame, after", fps60, 100'000'000, 358'333'333, 400'000'001, 8},
        // One frame left out; the boundary 8/60 s lies between two nanoseconds.
        {"60 fps, one frame, on", fps60, 100'000'000, 116'666'666, 133'333'334, 7},
        {"60 fps, one frame, before", fps60, 100'000'000, 116'666'666, 133'333'333, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSettings recording = settings(false, false);
        recording.frameRate = c.rate;
        build({true, false, false}, recording);
        process(videoSample(HostClock::time(origin)));
        loop.runToCompletion(pipeline->pause(HostClock::time(origin + c.pauseAt)));
        loop.runToCompletion(pipeline->resume(HostClock::time(origin + c.resumeAt)));
        process(videoSample(HostClock::time(origin + c.pictureAt)));
        EXPECT_EQ(status().nextVideoFrameIndex, c.lastSlot + 1);
        loop.runToCompletion(pipeline->cancel());
    }
}

TEST_F(PipelineTest, FinishAndCancelEndBothLiveOutputsOnce) {
    struct Case {
        std::string name;
        Shape shape;
        bool acceptsFrame;
        bool cancels;
        std::vector<std::string> endings;
    };
    for (const auto& c : {
             Case{"live only", {false, true, true}, true, false, {"audio ended", "video ended"}},
             Case{"no frame", {true, true, true}, false, false, {"audio ended", "video ended"}},
             Case{"cancel", {true, true, true}, true, true, {"video ended", "audio ended"}},
         }) {
        SCOPED_TRACE(c.name);
        live = std::make_shared<LiveLog>();
        build(c.shape);
        if (c.acceptsFrame) {
            process(videoSample(seconds(100.0)));
        }
        if (c.cancels) {
            loop.runToCompletion(pipeline->cancel());
        } else if (c.acceptsFrame) {
            loop.runToCompletion(pipeline->finish(seconds(100.5)));
        } else {
            try {
                loop.runToCompletion(pipeline->finish(seconds(100.5)));
                ADD_FAILURE() << "finish succeeded";
            } catch (const MediaPipelineError& error) {
                EXPECT_EQ(error.errorCase(), MediaPipelineError::Case::noSourceFrames);
            }
            EXPECT_FALSE(std::filesystem::exists(file("recording.mp4")));
            EXPECT_FALSE(loop.runToCompletion(pipeline->outputSnapshot()).hasAcceptedSourceFrame);
        }
        loop.runToCompletion(pipeline->endLiveOutput());
        loop.runToCompletion(pipeline->endLiveAudioOutput());
        auto order = live->orderSnapshot();
        std::erase(order, "frame");
        EXPECT_EQ(order, c.endings);
        EXPECT_FALSE(status().hasSyntheticCadence);
    }
}

TEST_F(PipelineTest, LiveAudioCarriesSystemAudioFromTheFirstPictureOn) {
    build({false, true, true}, settings(true, true));
    process(audioSample(seconds(99.9), 960, CapturedMediaType::liveSystemAudio));  // before any picture
    process(audioSample(seconds(100.0), 960, CapturedMediaType::systemAudio));
    process(videoSample(seconds(100.0)));
    process(audioSample(seconds(100.0), 960, CapturedMediaType::liveSystemAudio));
    auto frames = live->audioFrames();
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0].epoch, 9U);
    EXPECT_EQ(frames[0].sourcePresentationTime, seconds(100.0));
    EXPECT_EQ(frames[0].normalizedPresentationTime, RationalTime::zero());
    EXPECT_EQ(frames[1].normalizedPresentationTime, RationalTime::make(480, 48000));
    // Without a file the recorded tracks still reach the diagnostics, but nothing is mixed.
    EXPECT_GT(counters().systemAudioLevel, 0);
    EXPECT_EQ(counters().firstTimestamps[MediaTrack::systemAudio], seconds(100.0));
    EXPECT_EQ(counters().lastAcceptedTimestamps.count(MediaTrack::mixedAudio), 0U);

    loop.runToCompletion(pipeline->endLiveAudioOutput());
    process(audioSample(seconds(100.02), 960, CapturedMediaType::liveSystemAudio));
    EXPECT_EQ(live->audioFrames().size(), 2U);
    loop.runToCompletion(pipeline->cancel());
}

TEST_F(PipelineTest, MixedAudioWhoseProtectionLapsedIsNotWrittenAndRevokesThePicture) {
    build({true, false, false});
    SwitchableAuthorization authorization;
    process(videoSample(seconds(100.0)));
    // The authorization is still valid when the sample arrives, but not when its block is written.
    auto sample = audioSample(seconds(100.0), 480, CapturedMediaType::systemAudio, authorization.make());
    ProtectedSampleAuthorization lapsing(2, authorization.group, [calls = std::make_shared<int>(0)](std::uint64_t) {
        return ++*calls <= 2;  // admitted, checked before mixing, lapsed when written
    });
    sample.protectedAuthorization = lapsing;
    process(sample);
    EXPECT_EQ(counters().rejectedAudioBuffers, 1);
    EXPECT_EQ(counters().lastAcceptedTimestamps.count(MediaTrack::mixedAudio), 0U);
    EXPECT_FALSE(status().hasLatestVideoFrame);
    loop.runToCompletion(pipeline->cancel());
}
