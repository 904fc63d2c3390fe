#include "PipelineFixture.h"

#include "Platform/Graphics/PixelBufferPool.h"
#include "Platform/Media/MediaFileReader.h"

#include <algorithm>
#include <cstdlib>

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::core::testing;

TEST_F(PipelineTest, LateFramesFillEverySlotSinceThePreviousOne) {
    build({true, true, false});
    process(videoSample(seconds(100.0)));
    EXPECT_EQ(status().nextVideoFrameIndex, 1);
    process(videoSample(seconds(100.1)));
    EXPECT_EQ(status().nextVideoFrameIndex, 4);
    process(videoSample(seconds(100.09)));  // not later than the last composed frame
    EXPECT_EQ(status().nextVideoFrameIndex, 4);
    EXPECT_EQ(counters().rejectedVideoFrames, 1);
    EXPECT_EQ(counters().writerSessionOrigin, seconds(100.0));

    const auto frames = live->frames();
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[1].presentationTime, seconds(100.1));  // host time, not timeline time
    EXPECT_EQ(frames[1].epoch, 7U);
    EXPECT_TRUE(isRed(frames[1].pixelBuffer));
    EXPECT_TRUE(loop.runToCompletion(pipeline->outputSnapshot()).hasAcceptedSourceFrame);
    loop.runToCompletion(pipeline->cancel());
}

// Sound reaches the pipeline sooner after its time than a picture does: a frame is read some way
// into its slot, then scaled and queued. Sound stamped within a frame's slot that arrives before
// the frame must leave the slot to it; filled with the picture before, the file would show that
// one twice and this one never.
TEST_F(PipelineTest, SoundArrivingAheadOfAFrameLeavesItsSlotToIt) {
    build({true, false, false});
    const std::uint32_t colours[] = {0xFFFF0000U, 0xFF00FF00U, 0xFF0000FFU, 0xFFFF0000U, 0xFF00FF00U, 0xFF0000FFU};
    for (std::int64_t slot = 0; slot < 6; ++slot) {
        if (slot > 0) process(audioSample(RationalTime::make((3000 + slot) * 1600 + 240, 48000), 480, CapturedMediaType::systemAudio));
        process(videoSample(RationalTime::make(3000 + slot, 30), 0, colours[slot]));
    }
    loop.runToCompletion(pipeline->finish(RationalTime::make(3006, 30)));

    platform::VideoFrameSource decoded(file("recording.mp4"));
    for (int slot = 0; slot < 6; ++slot) {
        const auto picture = decoded.frameAt((slot + 0.5) / 30);
        const std::uint8_t* pixel = picture.row(picture.height() / 2) + static_cast<std::size_t>(picture.width() / 2) * 4;
        const int strongest = static_cast<int>(std::max_element(pixel, pixel + 3) - pixel);  // blue, green, red
        EXPECT_EQ(strongest, slot % 3 == 0 ? 2 : slot % 3 == 1 ? 1 : 0) << "slot " << slot;
    }
}

// What the capture counted as missed reaches the diagnostics with every frame it rides on,
// whether the frame is shown, repeats the last picture or is turned away.
TEST_F(PipelineTest, MissedUpdatesReachTheDiagnostics) {
    build({true, true, false});
    const auto withMissed = [](CapturedSample sample, std::int64_t missed) {
        auto buffer = std::make_shared<platform::CaptureSampleBuffer>(*sample.sampleBuffer);
        buffer->frameInfo->missedUpdates = missed;
        sample.sampleBuffer = buffer;
        return sample;
    };
    process(withMissed(videoSample(seconds(100.0)), 2));
    process(withMissed(videoSample(seconds(100.1), 0, 0xFFFF0000U, false), 3));  // nothing new: the picture lasts
    process(withMissed(videoSample(seconds(99.9)), 1));                       // out of order: rejected
    process(videoSample(seconds(100.2)));
    EXPECT_EQ(counters().missedUpdates, 6);
    EXPECT_EQ(counters().rejectedVideoFrames, 1);
    loop.runToCompletion(pipeline->cancel());
}

TEST_F(PipelineTest, AnAwaitedSourceBeginsWithItsFirstFrame) {
    auto recording = settings();
    recording.excludedContentAudioBehavior = ExcludedContentAudioBehavior::muteAllAudio;
    build({true, true, false}, recording);
    process(videoSample(seconds(100.0), 3));
    setState(MediaVisualContentState::awaitingSource(5, "Waiting for permitted content"), seconds(100.05));
    auto now = status();
    EXPECT_TRUE(now.hasSyntheticCadence);
    EXPECT_TRUE(now.mixer.systemTransientlyMuted && now.mixer.microphoneTransientlyMuted);
    const auto published = live->frames().size();  // the source frame and the waiting picture
    EXPECT_EQ(published, 2U);

    process(videoSample(seconds(100.1), 4));
    EXPECT_EQ(counters().rejectedVideoFrames, 1);
    EXPECT_TRUE(acceptedGenerations.empty());

    process(videoSample(seconds(100.2), 6));
    now = status();
    EXPECT_EQ(now.visualContentState, MediaVisualContentState::source(5));
    EXPECT_FALSE(now.hasSyntheticCadence);
    EXPECT_FALSE(now.mixer.systemTransientlyMuted || now.mixer.microphoneTransientlyMuted);
    EXPECT_EQ(now.lastAcceptedContentGeneration, 6U);
    EXPECT_EQ(acceptedGenerations, std::vector<std::uint64_t>{6});
    ASSERT_EQ(live->frames().size(), published + 1);
    EXPECT_EQ(live->frames().back().contentGeneration, 6U);

    process(videoSample(seconds(100.3), 7));  // an ordinary frame now: no second call
    EXPECT_EQ(acceptedGenerations.size(), 1U);
    loop.runToCompletion(pipeline->cancel());
}

TEST_F(PipelineTest, AnIdleFrameRepeatsTheLastPictureOrIsRejected) {
    build({true, true, false});
    process(videoSample(seconds(100.0), 0, 0xFFFF0000U, false));
    EXPECT_EQ(counters().rejectedVideoFrames, 1);
    EXPECT_EQ(status().nextVideoFrameIndex, 0);

    process(videoSample(seconds(100.2)));
    process(videoSample(seconds(100.5), 0, 0xFF00FF00U, false));
    EXPECT_EQ(status().nextVideoFrameIndex, 10);  // slot 9 is at 0.3 s
    EXPECT_EQ(live->frames().size(), 1U);
    EXPECT_EQ(counters().rejectedVideoFrames - counters().videoBackpressureDrops, 1);
    loop.runToCompletion(pipeline->cancel());
}

TEST_F(PipelineTest, PrivacyAndHeldStatesNeverShowCapturedFrames) {
    for (const auto& state : {MediaVisualContentState::privacy("Private"), MediaVisualContentState::holdLastFrame()}) {
        SCOPED_TRACE(state.isSource() ? "source" : std::to_string(state.value.index()));
        live = std::make_shared<LiveLog>();
        build({true, true, false});
        process(videoSample(seconds(100.0)));
        setState(state, seconds(100.1));
        const auto published = live->frames().size();
        EXPECT_EQ(published, std::holds_alternative<MediaVisualContentState::Privacy>(state.value) ? 2U : 1U);
        EXPECT_EQ(status().nextVideoFrameIndex, 4);
        process(videoSample(seconds(100.2), 0, 0xFF00FF00U));
        process(videoSample(seconds(100.3), 0, 0xFF00FF00U));
        EXPECT_EQ(live->frames().size(), published);
        EXPECT_EQ(status().nextVideoFrameIndex, 10);
        EXPECT_FALSE(isRed(live->frames().back().pixelBuffer) &&
                     std::holds_alternative<MediaVisualContentState::Privacy>(state.value));
        loop.runToCompletion(pipeline->cancel());
    }
}

TEST_F(PipelineTest, ALiveOnlySessionPublishesEveryFrameAndWritesNoSlots) {
    build({false, true, false});
    for (int i = 0; i < 3; ++i) {
        process(videoSample(seconds(100.0 + i * 0.1)));
    }
    EXPECT_EQ(live->frames().size(), 3U);
    EXPECT_EQ(status().nextVideoFrameIndex, 0);
    loop.runToCompletion(pipeline->finish(seconds(101)));
    EXPECT_EQ(live->orderSnapshot().back(), "video ended");
}

TEST_F(PipelineTest, SlotsTheWriterDeclinesAreStillUsedUp) {
    build({true, false, false});
    process(videoSample(seconds(100.0)));
    process(videoSample(seconds(105.0)));  // 150 slots at once: more than the encoder queue holds
    const auto now = counters();
    EXPECT_EQ(status().nextVideoFrameIndex, 151);
    EXPECT_EQ(now.rejectedVideoFrames, now.videoBackpressureDrops);
    EXPECT_EQ(now.lastAcceptedTimestamps.count(MediaTrack::video), 1U);
    loop.runToCompletion(pipeline->cancel());
}

TEST_F(PipelineTest, APictureWhoseProtectionLapsedIsNeverWrittenAgain) {
    build({true, true, false});
    SwitchableAuthorization authorization;
    process(videoSample(seconds(100.0), 0, 0xFFFF0000U, true, authorization.make()));
    EXPECT_TRUE(status().hasLatestVideoFrame);
    authorization.valid->store(false);
    process(videoSample(seconds(100.2), 0, 0xFFFF0000U, false));  // the cadence would repeat it
    auto now = status();
    EXPECT_FALSE(now.hasLatestVideoFrame);
    EXPECT_EQ(now.nextVideoFrameIndex, 1);
    EXPECT_EQ(counters().rejectedVideoFrames, 1);

    // Holding the last frame now has nothing to hold: the waiting picture stands in.
    setState(MediaVisualContentState::holdLastFrame(), seconds(100.3));
    now = status();
    EXPECT_TRUE(now.hasLatestVideoFrame);
    EXPECT_EQ(now.nextVideoFrameIndex, 10);
    ASSERT_EQ(live->frames().size(), 2U);
    EXPECT_FALSE(isRed(live->frames().back().pixelBuffer));
    loop.runToCompletion(pipeline->cancel());
}

TEST_F(PipelineTest, TheFramesOwnGeometryPlacesTheProtectedRegions) {
    build({false, true, false});
    // The left half of the display is protected.
    loop.runToCompletion(pipeline->setProtectedApplicationMask(ProtectedApplicationMaskSnapshot::withDisplayRegions(
        1, {Rect(0, 0, 80, 120)}, Rect(0, 0, 160, 120), false, {42})));
    auto placed = videoSample(seconds(100.0));
    std::const_pointer_cast<platform::CaptureSampleBuffer>(placed.sampleBuffer)->frameInfo =
        platform::CaptureFrameInfo{platform::CaptureFrameStatus::complete,
                                   platform::CaptureFrameGeometry{{0, 0, 160, 120}, {0, 0, 160, 120}, 1, 1}};
    process(placed);
    process(videoSample(seconds(100.1)));  // reports no geometry: nothing can be placed
    const auto frames = live->frames();
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_FALSE(isRedAt(frames[0].pixelBuffer, 40, 60));
    EXPECT_TRUE(isRedAt(frames[0].pixelBuffer, 120, 60));
    EXPECT_FALSE(isRedAt(frames[1].pixelBuffer, 120, 60));
    loop.runToCompletion(pipeline->cancel());
}

// A canvas-sized picture passes through without a copy and the writer lays the watermark as it
// converts the picture, unless a live output shows the frames (it gets the finished picture, and
// so does the writer): either way the file and the live output show the mark exactly where the
// compositor puts it.
TEST_F(PipelineTest, WatermarkLaidByTheEncoderLandsWhereTheCompositorPutsIt) {
    const auto sample = [](RationalTime time) {
        auto buffer = std::make_shared<platform::CaptureSampleBuffer>();
        buffer->presentationTime = time;
        buffer->duration = RationalTime::make(1, 30);
        auto pixels = platform::PixelBuffer::allocate(static_cast<int>(testCanvas.width), static_cast<int>(testCanvas.height));
        pixels.fill(0xFF202020U);
        pixels.freeze();
        buffer->payload = pixels;
        buffer->frameInfo = platform::CaptureFrameInfo{};
        return CapturedSample{buffer, CapturedMediaType::video, 0, std::nullopt};
    };
    VideoFrameCompositor reference{testCanvas, std::nullopt};
    auto plain = platform::PixelBuffer::allocate(static_cast<int>(testCanvas.width), static_cast<int>(testCanvas.height));
    plain.fill(0xFF202020U);
    const auto expected = reference.compose(plain, seconds(0), std::nullopt);
    const auto& mark = *reference.watermark().foreground();

    for (const bool liveVideo : {false, true}) {
        SCOPED_TRACE(liveVideo ? "with a live output" : "recording only");
        build({true, liveVideo, false});
        process(sample(seconds(100.0)));
        process(sample(seconds(100.1)));
        loop.runToCompletion(pipeline->finish(seconds(100.2)));

        if (liveVideo) {
            const auto frames = live->frames();
            ASSERT_FALSE(frames.empty());
            const auto& shown = frames.back().pixelBuffer;
            for (int y = 0; y < expected.height(); ++y) {
                ASSERT_TRUE(std::equal(expected.row(y), expected.row(y) + static_cast<std::ptrdiff_t>(expected.width()) * 4, shown.row(y)))
                    << y;
            }
        }

        platform::VideoFrameSource decoded(file("recording.mp4"));
        const auto picture = decoded.frameAt(0.05);
        ASSERT_EQ(picture.width(), expected.width());
        // Lossy coding and 4:2:0 chroma blur the mark's edges by a few steps on average; a
        // missing or shifted mark differs from the expected picture by tens.
        const auto meanDifference = [&](const platform::PixelBuffer& wanted, int shiftX) {
            long total = 0;
            long count = 0;
            for (int y = mark.y; y < mark.y + mark.image.height(); ++y) {
                for (int x = std::max(mark.x, 0); x < std::min(mark.x + mark.image.width(), picture.width()); ++x) {
                    const int from = std::clamp(x + shiftX, 0, picture.width() - 1);
                    for (int channel = 0; channel < 3; ++channel) {
                        total += std::labs(static_cast<long>(picture.row(y)[from * 4 + channel]) - wanted.row(y)[x * 4 + channel]);
                        ++count;
                    }
                }
            }
            return static_cast<double>(total) / static_cast<double>(count);
        };
        EXPECT_LT(meanDifference(expected, 0), 10.0);
        EXPECT_GT(meanDifference(plain, 0), 20.0);     // the mark is there
        EXPECT_GT(meanDifference(expected, 6), 12.0);  // and not beside where it belongs
        const int cx = mark.x + mark.image.width() / 2;
        const int cy = mark.y + mark.image.height() / 2;
        EXPECT_GT(picture.row(cy)[cx * 4], 180);  // the bright inner disc
        pipeline.reset();
        std::filesystem::remove(file("recording.mp4"));
    }
}

// The capture lends its pictures from a handful of buffers and makes no new picture while they
// are all out. Whatever the encoder's pace, the pipeline keeps only the newest picture once it
// has handed it to the writer; the writer keeps none.
TEST_F(PipelineTest, OnlyTheNewestCapturedPictureIsKept) {
    const Size canvas{1920, 1080};
    platform::PixelBufferPool capture(1920, 1080, 6);
    build({true, false, false}, settings(false), canvas);
    for (int index = 0; index < 6; ++index) {
        {
            auto buffer = std::make_shared<platform::CaptureSampleBuffer>();
            buffer->presentationTime = seconds(100.0 + index / 30.0);
            buffer->duration = RationalTime::make(1, 30);
            auto pixels = capture.acquire();
            pixels.fill(index % 2 == 0 ? 0xFF202020U : 0xFFE0E0E0U);
            pixels.freeze();
            buffer->payload = pixels;
            buffer->frameInfo = platform::CaptureFrameInfo{};
            process(CapturedSample{buffer, CapturedMediaType::video, 0, std::nullopt});
        }
        EXPECT_LE(capture.inFlightCount(), 1U) << "after picture " << index;
    }
    EXPECT_EQ(status().nextVideoFrameIndex, 6);
    loop.runToCompletion(pipeline->cancel());
}
