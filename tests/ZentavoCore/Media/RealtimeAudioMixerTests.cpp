#include "ZentavoCore/Media/RealtimeAudioMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace zentavo;
using namespace zentavo::core;

namespace {

RecordingSettings settingsWith(bool system, bool microphone) {
    RecordingSettings settings("/tmp");
    settings.capturesSystemAudio = system;
    settings.capturesMicrophone = microphone;
    return settings;
}

ConvertedAudioChunk chunk(std::int64_t startFrame, std::int64_t frames, float value) {
    return {RationalTime::make(startFrame, 48000), std::vector<float>(static_cast<std::size_t>(frames) * 2, value)};
}

// The stereo frame `frame` of the emitted blocks (left channel), or NaN when not emitted.
float frameValue(const std::vector<MixedAudioChunk>& blocks, std::int64_t frame) {
    for (const auto& block : blocks) {
        const auto start = block.presentationTime.convertScale(48000).value;
        const auto count = static_cast<std::int64_t>(block.interleavedStereo.size() / 2);
        if (frame >= start && frame < start + count) {
            return block.interleavedStereo[static_cast<std::size_t>(frame - start) * 2];
        }
    }
    return NAN;
}

std::int64_t emittedFrames(const std::vector<MixedAudioChunk>& blocks) {
    std::int64_t total = 0;
    for (const auto& block : blocks) {
        total += static_cast<std::int64_t>(block.interleavedStereo.size() / 2);
    }
    return total;
}

}  // namespace

TEST(RealtimeAudioMixer, SingleTrackChunkBecomesScaledBlocks) {
    RealtimeAudioMixer mixer(settingsWith(true, false));
    mixer.systemGain = 3;  // acts as 2
    auto input = chunk(48000, 480, 0.25F);
    input.interleavedStereo[0] = 0.9F;  // 0.9 × 2 × 0.9 is limited to 1
    const auto blocks = mixer.ingest(input, MediaTrack::systemAudio, std::nullopt);
    ASSERT_EQ(blocks.size(), 1U);
    EXPECT_EQ(blocks[0].presentationTime, RationalTime::make(48000, 48000));
    EXPECT_EQ(blocks[0].presentationTime.timescale, 48000);
    ASSERT_EQ(blocks[0].interleavedStereo.size(), 960U);
    EXPECT_FLOAT_EQ(blocks[0].interleavedStereo[0], 1.0F);
    EXPECT_FLOAT_EQ(blocks[0].interleavedStereo[1], 0.25F * 2 * 0.9F);
    EXPECT_EQ(mixer.nextOutputFrame, 48480);
}

TEST(RealtimeAudioMixer, WaitsForALaggingTrackOnlyUpToTheHoldLimit) {
    RealtimeAudioMixer mixer(settingsWith(true, true));
    EXPECT_TRUE(mixer.ingest(chunk(0, 2000, 0.2F), MediaTrack::microphone, std::nullopt).empty());
    const auto blocks = mixer.ingest(chunk(0, 10000, 0.1F), MediaTrack::systemAudio, std::nullopt);
    EXPECT_EQ(emittedFrames(blocks), 4800);  // the block ending at 5,280 is less than 4,800 from 10,000
    EXPECT_FLOAT_EQ(frameValue(blocks, 1999), (0.2F + 0.1F) * 0.9F);
    EXPECT_FLOAT_EQ(frameValue(blocks, 2000), 0.1F * 0.9F);  // the microphone is silent past its end

    // Late microphone audio: the part before the output position is never heard.
    const auto later = mixer.ingest(chunk(2000, 4000, 0.2F), MediaTrack::microphone, std::nullopt);
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.front().presentationTime, RationalTime::make(4800, 48000));
    EXPECT_FLOAT_EQ(frameValue(later, 4800), (0.2F + 0.1F) * 0.9F);
    EXPECT_EQ(emittedFrames(later), 960);  // up to the microphone's end at 6,000 in whole blocks
}

// With the recording's hold, a microphone that hands over two seconds at a time, each block
// arriving when it ends, beside system audio in real-time 10 ms chunks, is heard in full.
TEST(RealtimeAudioMixer, TheRecordingHoldWaitsForAMicrophoneDeliveringLongBlocks) {
    RealtimeAudioMixer mixer(settingsWith(true, true));
    mixer.maximumHoldFrames = RealtimeAudioMixer::recordingHoldFrames;
    constexpr std::int64_t block = 2 * 48000;
    std::vector<MixedAudioChunk> emitted;
    const auto collect = [&](std::vector<MixedAudioChunk> blocks) {
        for (auto& mixed : blocks) emitted.push_back(std::move(mixed));
    };
    for (std::int64_t frame = 0; frame < 3 * block; frame += 480) {
        collect(mixer.ingest(chunk(frame, 480, 0.1F), MediaTrack::systemAudio, std::nullopt));
        // The microphone's block for the two seconds just past arrives now, in pieces.
        if ((frame + 480) % block == 0) {
            for (std::int64_t piece = frame + 480 - block; piece < frame + 480; piece += 8000) {
                collect(mixer.ingest(chunk(piece, std::min<std::int64_t>(8000, frame + 480 - piece), 0.2F),
                                     MediaTrack::microphone, std::nullopt));
            }
        }
    }
    collect(mixer.drain(true));
    ASSERT_EQ(emittedFrames(emitted), 3 * block);
    for (std::int64_t frame = 0; frame < 3 * block; frame += 97) {
        ASSERT_FLOAT_EQ(frameValue(emitted, frame), (0.1F + 0.2F) * 0.9F) << "frame " << frame;
    }
}

// A stretch left out (a pause) is skipped: the microphone's block captured before it and handed
// over during it is mixed in full, no frame of the stretch goes out, and the hold does not count
// the stretch, so the sound before it is waited for as long as without a pause.
TEST(RealtimeAudioMixer, AStretchLeftOutIsSkippedAndNotCountedByTheHold) {
    RealtimeAudioMixer mixer(settingsWith(true, true));
    mixer.maximumHoldFrames = RealtimeAudioMixer::recordingHoldFrames;
    std::vector<MixedAudioChunk> emitted;
    const auto collect = [&](std::vector<MixedAudioChunk> blocks) {
        for (auto& mixed : blocks) emitted.push_back(std::move(mixed));
    };
    for (std::int64_t frame = 0; frame < 60000; frame += 480) {
        collect(mixer.ingest(chunk(frame, 480, 0.1F), MediaTrack::systemAudio, std::nullopt));
    }
    mixer.startLeavingOut(60000);
    // What system audio captured meanwhile was not queued, but the track has gone past it.
    mixer.noteDeliveredThrough(MediaTrack::systemAudio, 100000);
    mixer.stopLeavingOut(150000);
    for (std::int64_t frame = 150000; frame < 198000; frame += 480) {
        collect(mixer.ingest(chunk(frame, 480, 0.1F), MediaTrack::systemAudio, std::nullopt));
    }
    EXPECT_EQ(emittedFrames(emitted), 0) << "the hold counted the frames left out";

    // The microphone's block from before the stretch, reaching into it, then its sound after it.
    collect(mixer.ingest(chunk(0, 96000, 0.2F), MediaTrack::microphone, std::nullopt));
    EXPECT_EQ(emittedFrames(emitted), 60000);
    collect(mixer.ingest(chunk(150000, 48000, 0.2F), MediaTrack::microphone, std::nullopt));
    EXPECT_EQ(emittedFrames(emitted), 60000 + 48000);
    EXPECT_EQ(mixer.nextOutputFrame, 198000);
    for (std::int64_t frame = 0; frame < 198000; frame += 97) {
        const bool leftOut = frame >= 60000 && frame < 150000;
        if (leftOut) {
            ASSERT_TRUE(std::isnan(frameValue(emitted, frame))) << "frame " << frame;
        } else {
            ASSERT_FLOAT_EQ(frameValue(emitted, frame), (0.1F + 0.2F) * 0.9F) << "frame " << frame;
        }
    }
    for (const auto& block : emitted) {
        const auto start = block.presentationTime.convertScale(48000).value;
        const auto end = start + static_cast<std::int64_t>(block.interleavedStereo.size() / 2);
        EXPECT_TRUE(end <= 60000 || start >= 150000) << "a block spans the stretch's edge at " << start;
    }
}

// While a stretch is open nothing after its start goes out, even when forced; a reset forgets it.
TEST(RealtimeAudioMixer, AnOpenStretchHoldsEverythingAfterItsStart) {
    RealtimeAudioMixer mixer(settingsWith(true, false));
    mixer.startLeavingOut(1000);
    const auto blocks = mixer.ingest(chunk(0, 3000, 0.1F), MediaTrack::systemAudio, std::nullopt);
    EXPECT_EQ(emittedFrames(blocks), 1000);  // the last block ends at the stretch
    EXPECT_EQ(emittedFrames(mixer.drain(true)), 0);
    EXPECT_EQ(mixer.nextOutputFrame, 1000);
    mixer.resetTimeline();
    EXPECT_TRUE(mixer.leftOut.empty());
    EXPECT_EQ(emittedFrames(mixer.ingest(chunk(0, 3000, 0.1F), MediaTrack::systemAudio, std::nullopt)), 3000);
}

TEST(RealtimeAudioMixer, OverlapsFavourTheLaterChunk) {
    RealtimeAudioMixer mixer(settingsWith(true, true));  // the silent microphone holds the output back
    mixer.ingest(chunk(0, 960, 0.1F), MediaTrack::systemAudio, std::nullopt);
    mixer.ingest(chunk(480, 960, 0.3F), MediaTrack::systemAudio, std::nullopt);
    mixer.ingest(chunk(480, 960, 0.5F), MediaTrack::systemAudio, std::nullopt);
    const auto blocks = mixer.drain(true);
    EXPECT_EQ(emittedFrames(blocks), 1440);
    EXPECT_FLOAT_EQ(frameValue(blocks, 479), 0.1F * 0.9F);
    EXPECT_FLOAT_EQ(frameValue(blocks, 480), 0.5F * 0.9F);
    EXPECT_FLOAT_EQ(frameValue(blocks, 1439), 0.5F * 0.9F);
}

TEST(RealtimeAudioMixer, GainsAndMutesApplyToChunksQueuedAfterTheChange) {
    RealtimeAudioMixer mixer(settingsWith(true, true));
    mixer.systemGain = -1;  // acts as 0
    mixer.ingest(chunk(0, 480, 0.5F), MediaTrack::systemAudio, std::nullopt);
    mixer.ingest(chunk(0, 240, 0.5F), MediaTrack::microphone, std::nullopt);
    mixer.microphoneMuted = true;
    const auto blocks = mixer.ingest(chunk(240, 240, 0.5F), MediaTrack::microphone, std::nullopt);
    EXPECT_FLOAT_EQ(frameValue(blocks, 0), 0.5F * 0.9F);  // microphone before the mute
    EXPECT_FLOAT_EQ(frameValue(blocks, 240), 0.0F);       // after it, and system at gain 0
}

TEST(RealtimeAudioMixer, ForcedDrainEmitsEverythingInSlicesOf512Blocks) {
    RealtimeAudioMixer mixer(settingsWith(true, true));
    const auto unforced = mixer.ingest(chunk(0, 600 * 480 + 100, 0.1F), MediaTrack::systemAudio, std::nullopt);
    EXPECT_EQ(unforced.size(), 512U);
    const auto waiting = mixer.drain(false);
    EXPECT_EQ(emittedFrames(waiting), (600 - 512 - 10) * 480);  // the last 4,800 frames wait for the microphone
    const auto forced = mixer.drain(true);
    EXPECT_EQ(emittedFrames(forced), 10 * 480 + 100);  // the last block is shorter
    EXPECT_TRUE(mixer.drain(true).empty());
}

TEST(RealtimeAudioMixer, UnusableChunksChangeNothing) {
    RealtimeAudioMixer mixer(settingsWith(true, false));
    const std::vector<std::pair<ConvertedAudioChunk, MediaTrack>> unusable{
        {{RationalTime::make(0, 48000), {0.5F}}, MediaTrack::systemAudio},
        {{RationalTime::invalid(), std::vector<float>(960, 0.5F)}, MediaTrack::systemAudio},
        {{RationalTime::infinity(), std::vector<float>(960, 0.5F)}, MediaTrack::systemAudio},
        {chunk(0, 480, 0.5F), MediaTrack::microphone},
        {chunk(0, 480, 0.5F), MediaTrack::mixedAudio},
    };
    for (const auto& [input, track] : unusable) {
        EXPECT_TRUE(mixer.ingest(input, track, std::nullopt).empty());
        EXPECT_TRUE(mixer.queues.empty() || mixer.queues.begin()->second.empty());
        EXPECT_FALSE(mixer.nextOutputFrame);
    }
}

TEST(RealtimeAudioMixer, BlocksCarryTheAuthorizationsOfTheirAudio) {
    const auto group = Uuid::random();
    auto always = [](std::uint64_t) { return true; };
    RealtimeAudioMixer mixer(settingsWith(true, true));
    mixer.ingest(chunk(0, 480, 0.1F), MediaTrack::microphone, ProtectedSampleAuthorization(3, group, always));
    mixer.ingest(chunk(0, 240, 0.1F), MediaTrack::systemAudio, ProtectedSampleAuthorization(1, group, always));
    const auto blocks =
        mixer.ingest(chunk(240, 240, 0.1F), MediaTrack::systemAudio, ProtectedSampleAuthorization(2, group, always));
    ASSERT_EQ(blocks.size(), 1U);
    std::vector<std::uint64_t> epochs;
    for (const auto& authorization : blocks[0].protectedAuthorizations) {
        epochs.push_back(authorization.epoch);
    }
    EXPECT_EQ(epochs, (std::vector<std::uint64_t>{1, 2, 3}));  // system first, then microphone
}

TEST(RealtimeAudioMixer, ResetForgetsQueuedAudioButKeepsSettings) {
    RealtimeAudioMixer mixer(settingsWith(true, true));
    mixer.microphoneMuted = true;
    mixer.ingest(chunk(0, 480, 0.1F), MediaTrack::systemAudio, std::nullopt);
    mixer.resetTimeline();
    EXPECT_FALSE(mixer.nextOutputFrame);
    EXPECT_TRUE(mixer.watermark.empty());
    EXPECT_TRUE(mixer.drain(true).empty());
    EXPECT_TRUE(mixer.microphoneMuted);
    EXPECT_EQ(mixer.activeTracks.size(), 2U);
}

TEST(ProtectedSampleAuthorization, RunsOnlyWhileEveryEpochOfOneGroupIsCurrent) {
    const auto group = Uuid::random();
    std::uint64_t current = 5;
    auto validator = [&](std::uint64_t epoch) { return epoch == current; };
    const ProtectedSampleAuthorization first(5, group, validator);
    const ProtectedSampleAuthorization second(5, group, validator);
    const ProtectedSampleAuthorization stranger(5, Uuid::random(), validator);
    int runs = 0;
    auto operation = [&] { ++runs; };
    EXPECT_TRUE(first.isValid());
    EXPECT_TRUE(first.performIfAllValid({first, second}, operation));
    EXPECT_FALSE(first.performIfAllValid({first, stranger}, operation));
    current = 6;
    EXPECT_FALSE(first.performIfValid(operation));
    EXPECT_TRUE(first.performIfAllValid({}, operation));  // its own epoch counts only when listed
    EXPECT_EQ(runs, 2);
}
