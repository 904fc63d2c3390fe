#include "PipelineFixture.h"

#include "Foundation/Concurrency/Completion.h"
#include "ZentavoCore/Media/MediaPipelineError.h"
#include "ZentavoCore/Media/MediaWriterError.h"
#include "Support/StalledFile.h"

#include <asio/detached.hpp>

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::core::testing;

TEST_F(PipelineTest, SessionShapeFollowsItsDestinations) {
    struct Case {
        Shape shape;
        bool hasLiveAudioMixer;
    };
    for (const auto& c : {Case{{true, false, false}, false}, Case{{false, true, true}, true},
                          Case{{true, true, false}, false}}) {
        SCOPED_TRACE(std::to_string(c.shape.records) + std::to_string(c.shape.liveVideo) + std::to_string(c.shape.liveAudio));
        build(c.shape);
        EXPECT_EQ(pipeline->recordingEnabled(), c.shape.records);
        EXPECT_EQ(pipeline->liveOutputEnabled(), c.shape.liveVideo);
        EXPECT_EQ(pipeline->temporaryURL().has_value(), c.shape.records);
        const auto now = status();
        EXPECT_EQ(now.hasWriter, c.shape.records);
        EXPECT_EQ(now.liveAudioMixer.has_value(), c.hasLiveAudioMixer);
        EXPECT_EQ(now.visualContentState, MediaVisualContentState::source(0));
        EXPECT_EQ(loop.runToCompletion(pipeline->outputSnapshot()),
                  (MediaPipelineOutputSnapshot{c.shape.records, c.shape.liveVideo, false, std::nullopt}));
        loop.runToCompletion(pipeline->cancel());
    }
}

TEST_F(PipelineTest, ConstructionFailsWithTheWritersErrorAndLeavesNothing) {
    MediaPipeline::Configuration configuration{file("missing/folder/recording.mp4"), testCanvas, settings(), diagnostics,
                                               LiveOutputDestination{std::make_shared<LoggingVideoSink>(live), 1, {}, {}, {}},
                                               std::nullopt, TopDonorZentavoFallback{}, {}, {}};
    EXPECT_THROW(MediaPipeline::make(std::move(configuration)), MediaWriterError);
    EXPECT_TRUE(live->orderSnapshot().empty());
    EXPECT_FALSE(std::filesystem::exists(file("missing/folder/recording.mp4")));
}

TEST_F(PipelineTest, OperationsWaitForTheOneHoldingTheLockAndRunInArrivalOrder) {
    build({true, true, true});
    OneShotEvent handlerEntered;
    OneShotEvent releaseHandler;
    onAccepted = [&]() -> asio::awaitable<void> {
        handlerEntered.finish();
        co_await releaseHandler.wait();
    };
    setState(MediaVisualContentState::awaitingSource(1, "Waiting"), seconds(99));
    asio::co_spawn(loop.executor(), pipeline->process(videoSample(seconds(100), 1)), asio::detached);
    ASSERT_TRUE(loop.runUntil([&] { return handlerEntered.isFinished(); }));

    bool audioEnded = false;
    asio::co_spawn(loop.executor(), pipeline->endLiveOutput(), asio::detached);
    asio::co_spawn(loop.executor(), pipeline->endLiveAudioOutput(), [&](std::exception_ptr) { audioEnded = true; });
    loop.runUntilIdle();
    // The snapshot bypasses the lock while the handler holds it.
    EXPECT_TRUE(loop.runToCompletion(pipeline->outputSnapshot()).hasAcceptedSourceFrame);
    EXPECT_EQ(live->orderSnapshot(), std::vector<std::string>{"frame"});

    releaseHandler.finish();
    ASSERT_TRUE(loop.runUntil([&] { return audioEnded; }));
    EXPECT_EQ(live->orderSnapshot(), (std::vector<std::string>{"frame", "video ended", "audio ended"}));
    EXPECT_EQ(acceptedGenerations, std::vector<std::uint64_t>{1});
    loop.runToCompletion(pipeline->cancel());
    EXPECT_EQ(live->orderSnapshot().size(), 3U);  // each end is sent once
}

TEST_F(PipelineTest, SamplesWhoseProtectionLapsedAreDroppedAndCounted) {
    struct Case {
        CapturedMediaType type;
        std::int64_t rejectedVideo;
        std::int64_t rejectedAudio;
    };
    build({true, false, true});
    SwitchableAuthorization authorization;
    authorization.valid->store(false);
    std::int64_t video = 0;
    std::int64_t audio = 0;
    for (const auto& c : {Case{CapturedMediaType::video, 1, 0}, Case{CapturedMediaType::systemAudio, 0, 1},
                          Case{CapturedMediaType::liveSystemAudio, 0, 1}, Case{CapturedMediaType::microphone, 0, 0}}) {
        SCOPED_TRACE(std::string(zentavo::storedValue(c.type)));
        auto sample = c.type == CapturedMediaType::video ? videoSample(seconds(100), 0, 0xFFFF0000U, true, authorization.make())
                                                         : audioSample(seconds(100), 480, c.type, authorization.make());
        process(sample);
        video += c.rejectedVideo;
        audio += c.rejectedAudio;
        EXPECT_EQ(counters().rejectedVideoFrames, video);
        EXPECT_EQ(counters().rejectedAudioBuffers, audio);
    }
    EXPECT_FALSE(status().hasLatestVideoFrame);
    loop.runToCompletion(pipeline->cancel());
}

// The first picture lands between two 48 kHz frames; the block in flight when it was taken began
// 50 ms earlier and runs 50 ms past it.
TEST_F(PipelineTest, AudioBlockInFlightAtTheFirstPictureKeepsItsPartFromThatPictureOn) {
    build({true, false, true});
    const auto origin = seconds(100.000011);
    process(videoSample(origin));
    const std::int64_t firstKeptFrame = 4'800'001;  // the first whole frame at or after the picture
    const std::int64_t blockStartFrame = 4'797'600;
    const std::int64_t blockFrames = 4800;
    const std::int64_t keptFrames = blockStartFrame + blockFrames - firstKeptFrame;
    for (const auto type : {CapturedMediaType::systemAudio, CapturedMediaType::liveSystemAudio}) {
        // Wholly before the picture: nothing of it is heard.
        process(audioSample(RationalTime::make(blockStartFrame - 480, 48000), 480, type));
        process(audioSample(RationalTime::make(blockStartFrame, 48000), blockFrames, type));
    }

    const auto frames = live->audioFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().sourcePresentationTime, RationalTime::make(firstKeptFrame, 48000));
    EXPECT_GE(frames.front().normalizedPresentationTime, RationalTime::zero());
    EXPECT_LT(frames.front().normalizedPresentationTime, RationalTime::make(1, 48000));
    std::int64_t heard = 0;
    for (const auto& frame : frames) heard += frame.frameCount();
    EXPECT_EQ(heard, keptFrames);

    // The recording's mixed audio reached the last 10 ms block of the kept part.
    const auto recorded = counters().lastAcceptedTimestamps;
    ASSERT_TRUE(recorded.contains(MediaTrack::mixedAudio));
    EXPECT_EQ(recorded.at(MediaTrack::mixedAudio), RationalTime::make(firstKeptFrame + 4 * 480, 48000) - origin);
    EXPECT_EQ(counters().rejectedAudioBuffers, 0);
    loop.runToCompletion(pipeline->cancel());
}

// A picture reaches the pipeline only after it has been read and composed, so on a busy machine
// the sound captured meanwhile arrives first: the part of it from the picture's time on is
// still recorded, and what lies wholly before the picture is not.
TEST_F(PipelineTest, SoundArrivingBeforeTheFirstPictureIsRecordedFromThatPictureOn) {
    build({true, false, false});
    const auto origin = seconds(100.000011);
    const std::int64_t firstKeptFrame = 4'800'001;  // the first whole frame at or after the picture
    const std::int64_t blockStartFrame = 4'797'600;
    const std::int64_t blockFrames = 4800;
    process(audioSample(RationalTime::make(blockStartFrame - 480, 48000), 480, CapturedMediaType::systemAudio));
    process(audioSample(RationalTime::make(blockStartFrame, 48000), blockFrames, CapturedMediaType::systemAudio));
    process(videoSample(origin));

    const auto recorded = counters().lastAcceptedTimestamps;
    ASSERT_TRUE(recorded.contains(MediaTrack::mixedAudio)) << "the sound that came before the picture was lost";
    // The kept part runs to the block's end: its last 10 ms block begins 4 x 480 frames in.
    EXPECT_EQ(recorded.at(MediaTrack::mixedAudio), RationalTime::make(firstKeptFrame + 4 * 480, 48000) - origin);
    EXPECT_EQ(counters().rejectedAudioBuffers, 0);
    loop.runToCompletion(pipeline->cancel());
}

// A disk that stops taking data holds the encoder in a write, and the sound that keeps coming
// overflows the writer's bounded queues, which the session cannot survive.
TEST_F(PipelineTest, AWriterFailureEndsTheSessionOnceAndStopsTheSamples) {
    zentavo::testing::StalledFile disk(file("recording.mp4"));
    build({true, true, true});
    process(videoSample(seconds(100.0)));
    // Ten seconds a block: the pictures repeated up to each fill fragments of a few seconds, the
    // first of which the disk holds; what comes after it has nowhere to go. The blocks go on
    // until the writer is held in that write and then until the session ends: how many it takes
    // depends on how far the encoder came meanwhile, which a loaded machine decides.
    const auto audio = audioSample(seconds(100.0), 480000, CapturedMediaType::systemAudio);
    int blocks = 0;
    const auto feedBlock = [&] {
        auto later = std::make_shared<platform::CaptureSampleBuffer>(*audio.sampleBuffer);
        later->presentationTime = seconds(100.0 + blocks++ * 10);
        process({later, CapturedMediaType::systemAudio, 0, std::nullopt});
    };
    const auto safetyNet = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    const auto patient = [&] { return std::chrono::steady_clock::now() < safetyNet; };
    bool held = false;
    while (!status().hasReportedFatalError && patient()) {
        feedBlock();
        // Until the writer is held, its encoder takes the sound first and its muxer keeps it
        // while the pictures lag behind: the encoder is given time to reach the disk's write.
        if (!held) held = disk.waitToHoldFragment(std::chrono::seconds(1));
    }
    ASSERT_TRUE(status().hasReportedFatalError) << blocks << " blocks of ten seconds, the writer " << (held ? "" : "not ")
                                                << "held in the disk's write";
    ASSERT_TRUE(loop.runUntil([&] { return !fatal().empty(); }));
    const auto writerError = counters().lastWriterError;
    ASSERT_TRUE(writerError.has_value());
    EXPECT_EQ(fatal(), std::vector<std::string>{*writerError});
    EXPECT_GE(counters().rejectedAudioBuffers, 1);

    const auto frames = status().nextVideoFrameIndex;
    const auto published = live->frames().size();
    process(videoSample(seconds(700.0)));
    setState(MediaVisualContentState::privacy("Private"), seconds(701));
    EXPECT_EQ(status().nextVideoFrameIndex, frames);
    EXPECT_EQ(live->frames().size(), published);
    disk.release();  // the cancel waits for the encoder's write in progress
    loop.runToCompletion(pipeline->cancel());
    loop.runUntilIdle();
    EXPECT_EQ(fatal().size(), 1U);
    auto order = live->orderSnapshot();
    std::erase(order, "frame");
    EXPECT_EQ(order, (std::vector<std::string>{"video ended", "audio ended"}));
}

TEST(MediaPipelineTimes, FrameSlotsRoundTowardZero) {
    struct Case {
        RationalTime time;
        std::int32_t rate;
        std::int64_t slot;
    };
    for (const auto& c : {Case{seconds(1.999), 30, 59}, Case{seconds(2.0), 30, 60}, Case{seconds(-0.5), 30, 0},
                          Case{seconds(0.0), 60, 0}, Case{seconds(1.0 / 60 - 1e-6), 60, 0}, Case{seconds(0.5), 60, 30}}) {
        SCOPED_TRACE(c.time.description());
        EXPECT_EQ(TimelineNormalizer::frameSlot(c.time, c.rate), c.slot);
    }
    EXPECT_FALSE(TimelineNormalizer::frameSlot(RationalTime::invalid(), 30).has_value());
}

TEST(MediaPipelineTimes, AudioOverlappingThePreviousBlockLosesItsFront) {
    using Placement = MediaPipeline::AudioPlacement;
    const auto end = seconds(1.0);
    struct Case {
        RationalTime time;
        std::int64_t frames;
        std::optional<RationalTime> previousEnd;
        std::optional<Placement> expected;
    };
    for (const auto& c : {
             Case{seconds(0.995), 480, end, Placement{end, 240}},                     // 5 ms early
             Case{seconds(0.98), 480, end, std::nullopt},                               // entirely before the end
             Case{seconds(0.99), 480, end, std::nullopt},                               // ends exactly at it
             Case{seconds(1.01), 480, end, Placement{seconds(1.01), 0}},                // after it
             Case{seconds(0.5), 480, std::nullopt, Placement{seconds(0.5), 0}},         // first block
             Case{RationalTime::make(47999, 48000), 480, end, Placement{end, 1}},     // one frame early
             Case{seconds(0.9999), 480, end, Placement{seconds(0.9999) + RationalTime::make(5, 48000), 5}},  // rounds up
             Case{seconds(1.0), 0, std::nullopt, std::nullopt},                         // nothing to place
         }) {
        SCOPED_TRACE(c.time.description());
        EXPECT_EQ(MediaPipeline::placeAudio(c.time, c.frames, c.previousEnd), c.expected);
    }
}

TEST(MediaPipelineErrors, TextsAreFixed) {
    EXPECT_EQ(MediaPipelineError(MediaPipelineError::Case::invalidSyntheticTimestamp).message(),
              "Could not establish a valid video timeline for generated privacy content.");
    EXPECT_EQ(MediaPipelineError(MediaPipelineError::Case::noSourceFrames).message(),
              "No permitted video content was recorded, so no recording was created.");
}
