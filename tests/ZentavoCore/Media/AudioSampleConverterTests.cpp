/*
 * Feeds hand-built buffers to the audio converter and checks the interleaved 48 kHz float stereo
 * that comes back, the time stamp it carries and the message of each refusal. The converter keeps
 * state per track between calls, so a stream has to go through the same object block by block. The
 * opposite direction is covered too: the factory wraps a mixed chunk in a sample buffer again.
 * Both report failures as AudioPipelineError, whose texts are compared literally.
 */
#include "ZentavoCore/Media/AudioPipelineError.h"
#include "ZentavoCore/Media/AudioSampleBufferFactory.h"
#include "ZentavoCore/Media/AudioSampleConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace zentavo;
using namespace zentavo::core;
using platform::PcmFormat;
using platform::PcmSampleType;

namespace {

// Copies interleaved floats into a buffer with a fixed time of 123/48000. The vector counts single
// values across all channels, while sampleCount counts frames: 4 values in stereo make 2.
AudioSampleBuffer bufferOf(const std::vector<float>& samples, PcmFormat format) {
    AudioSampleBuffer buffer;
    buffer.format = format;
    buffer.data.resize(samples.size() * sizeof(float));
    std::memcpy(buffer.data.data(), samples.data(), buffer.data.size());
    // The lower bound of 1 keeps the division defined for the test case with 0 channels, where 4
    // values count as 4 frames.
    buffer.sampleCount = static_cast<std::int64_t>(samples.size()) / std::max(format.channels, 1);
    buffer.presentationTime = RationalTime::make(123, 48000);
    return buffer;
}

// Turns the outcome into text, so a call that wrongly succeeds shows up as "no error" in the
// comparison. Other exception types pass through and fail the test.
std::string failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const AudioPipelineError& error) {
        return error.message();
    }
    return "no error";
}

}  // namespace

TEST(AudioSampleConverter, MonoFeedsBothChannelsAndKeepsItsTime) {
    AudioSampleConverter converter;
    std::vector<float> mono(480);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        // A sine changes from sample to sample, so a shifted or repeated sample would show, which
        // a constant signal would hide.
        mono[i] = static_cast<float>(std::sin(static_cast<double>(i) / 10));
    }
    const auto converted = converter.convert(bufferOf(mono, {48000, 1, PcmSampleType::float32, true}),
                                             MediaTrack::microphone);
    EXPECT_EQ(converted.presentationTime, RationalTime::make(123, 48000));
    ASSERT_EQ(converted.interleavedStereo.size(), 960U);
    for (std::size_t i = 0; i < 480; ++i) {
        // The two channels must match exactly because both come from the same input sample;
        // against the input a small rounding error is allowed.
        ASSERT_EQ(converted.interleavedStereo[2 * i], converted.interleavedStereo[2 * i + 1]);
        ASSERT_NEAR(converted.interleavedStereo[2 * i], mono[i], 1e-6);
    }
    // Converters appear per track on first use: after a microphone buffer there is none for the
    // system audio.
    EXPECT_TRUE(converter.hasConverter(MediaTrack::microphone));
    EXPECT_FALSE(converter.hasConverter(MediaTrack::systemAudio));
}

TEST(AudioSampleConverter, ResamplesOtherRatesAcrossBuffers) {
    AudioSampleConverter converter;
    std::size_t produced = 0;
    for (int block = 0; block < 100; ++block) {  // one second of 44.1 kHz stereo in 10 ms buffers
        // 10 ms at 44.1 kHz are 441 frames, hence 882 values in stereo. One converter takes all
        // 100 blocks, so what the resampler carries over from one block counts towards the next.
        const auto converted = converter.convert(
            bufferOf(std::vector<float>(882, 0.25F), {44100, 2, PcmSampleType::float32, true}), MediaTrack::systemAudio);
        produced += converted.interleavedStereo.size() / 2;
    }
    // 44100 frames in should give about 48000 out. The slack of 64 frames is about 1.3 ms in
    // total; losing a single frame per block would already add up to 100 and fail.
    EXPECT_NEAR(static_cast<double>(produced), 48000, 64);
}

TEST(AudioSampleConverter, RefusesBuffersItCannotRead) {
    AudioSampleConverter converter;
    auto noFormat = bufferOf(std::vector<float>(4), {48000, 2, PcmSampleType::float32, true});
    noFormat.format.reset();
    auto shortData = bufferOf(std::vector<float>(4), {48000, 2, PcmSampleType::float32, true});
    // The 4 values hold 2 stereo frames, but 3 frames would need 6 values, so the count promises
    // more data than the buffer has.
    shortData.sampleCount = 3;
    // The refusals come from different stages: a missing format, a rate or channel count of zero,
    // too little data, and finally 65 channels, where the data fits (130 values, 2 frames) but the
    // converter cannot be created.
    const std::vector<std::pair<AudioSampleBuffer, std::string>> cases{
        {noFormat, "An audio sample is missing its format description."},
        {bufferOf(std::vector<float>(4), {0, 2, PcmSampleType::float32, true}), "The captured audio format is not supported."},
        {bufferOf(std::vector<float>(4), {48000, 0, PcmSampleType::float32, true}), "The captured audio format is not supported."},
        {shortData, "Cannot read captured audio data (0)."},
        {bufferOf(std::vector<float>(130), {48000, 65, PcmSampleType::float32, true}), "Cannot create the 48 kHz stereo audio converter."},
    };
    // The cases share one converter and one track, so a refusal must leave the object able to
    // judge the next buffer.
    for (const auto& [buffer, message] : cases) {
        EXPECT_EQ(failureOf([&] { (void)converter.convert(buffer, MediaTrack::systemAudio); }), message);
    }
}

TEST(AudioSampleConverter, ReadsCapturedSamplesInPlace) {
    AudioSampleConverter converter;
    const std::vector<std::int16_t> stereo{16384, -16384, 8192, -8192};
    platform::CaptureSampleBuffer sample;
    sample.presentationTime = RationalTime::make(5, 1);
    // The payload holds a begin and an end pointer into the vector above and owns nothing, so the
    // vector must outlive the conversion.
    sample.payload = platform::CaptureAudioData{PcmFormat{48000, 2, PcmSampleType::signed16, true},
                                                {reinterpret_cast<const std::uint8_t*>(stereo.data()),
                                                 reinterpret_cast<const std::uint8_t*>(stereo.data() + 4)},
                                                2};
    const auto converted = converter.convert(sample, MediaTrack::systemAudio);
    EXPECT_EQ(converted.presentationTime, RationalTime::make(5, 1));
    // Signed 16-bit values are divided by 32768: 16384 becomes 0.5 and -8192 becomes -0.25. These
    // fractions are exact in binary, so the vectors can be compared for equality.
    EXPECT_EQ(converted.interleavedStereo, (std::vector<float>{0.5F, -0.5F, 0.25F, -0.25F}));
    // A sample that carries a picture instead of audio is refused with the same message as a
    // buffer without a format.
    sample.payload = platform::PixelBuffer::allocate(2, 2);
    EXPECT_EQ(failureOf([&] { (void)converter.convert(sample, MediaTrack::systemAudio); }),
              "An audio sample is missing its format description.");
}

TEST(AudioSampleBufferFactory, WrapsMixedAudioAsInterleavedStereo) {
    const MixedAudioChunk mixed{RationalTime::make(480, 48000), {0.1F, 0.2F, 0.3F, 0.4F}, {}, {}};
    const auto buffer = AudioSampleBufferFactory::make(mixed, RationalTime::make(1, 100));
    EXPECT_EQ(buffer.format, (PcmFormat{48000, 2, PcmSampleType::float32, true}));
    // Four interleaved values are two stereo frames. The duration checked below is that of a
    // single frame, 1/48000, not of the whole buffer.
    EXPECT_EQ(buffer.sampleCount, 2);
    EXPECT_EQ(buffer.presentationTime, RationalTime::make(1, 100));
    EXPECT_EQ(buffer.sampleDuration, RationalTime::make(1, 48000));
    // A chunk without samples is refused rather than wrapped as an empty buffer.
    EXPECT_EQ(failureOf([] { (void)AudioSampleBufferFactory::make({}, RationalTime::zero()); }),
              "The converted audio buffer has no floating-point channel data.");
}

TEST(AudioPipelineError, Messages) {
    using E = AudioPipelineError;
    // Status codes appear in the text as given, including their sign, and a failed conversion
    // passes its own reason on.
    const std::vector<std::pair<E, std::string>> cases{
        {E(E::CannotReadBufferList{-12731}), "Cannot read captured audio data (-12731)."},
        {E(E::ConversionFailed{"bad input"}), "Audio conversion failed: bad input"},
        {E(E::CannotCreateBlockBuffer{-1}), "Cannot create an audio block buffer (-1)."},
        {E(E::CannotCreateFormatDescription{2}), "Cannot create the mixed audio format (2)."},
        {E(E::CannotCreateSampleBuffer{3}), "Cannot create a mixed audio sample buffer (3)."},
        {E(E::CannotAllocatePCMBuffer{}), "Cannot allocate an audio conversion buffer."},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.message(), message);
    }
}
