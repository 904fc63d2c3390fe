/*
 * Feeds hand-made sample data to the audio converter and checks the floats that come back: 48 kHz
 * stereo, left and right interleaved. Each test builds its samples in a vector, hands them over as
 * raw bytes together with a frame count, and compares the output with the input, with silence or
 * with a second converter. A converter carries filter state from one call to the next, so every
 * signal or format gets its own instance and blocks go in playing order.
 */
#include "Platform/Media/AudioResampler.h"
#include "Platform/Media/MediaError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

using namespace zentavo::platform;

namespace {

// Views the vector's own storage as bytes without copying, so the vector has to stay alive and
// unresized while the span is in use.
template <typename T>
std::span<const std::uint8_t> bytes(const std::vector<T>& values) {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)};
}

// A 1 kHz tone at half of full scale; at 48000 Hz one cycle spans 48 samples.
std::vector<float> sine(int frames, double rate, int offset = 0) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        samples[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * (i + offset) / rate));
    }
    return samples;
}

}  // namespace

TEST(AudioResampler, MonoFeedsBothChannelsAtFullLevel) {
    AudioResampler resampler({48000, 1, PcmSampleType::float32, true});
    const auto input = sine(4800, 48000);
    const auto output = resampler.convert(bytes(input), 4800);
    // Input and output rates are equal here, so no frames are held back: 4800 frames times two
    // channels gives 9600 floats.
    ASSERT_EQ(output.size(), 9600U);
    for (std::size_t i = 0; i < 4800; ++i) {
        ASSERT_EQ(output[2 * i], output[2 * i + 1]);
        ASSERT_NEAR(output[2 * i], input[i], 1e-6);  // no -3 dB pan law
    }
}

TEST(AudioResampler, ConvertsEveryLayoutTo48kStereo) {
    struct Case {
        PcmFormat format;
        const char* name;
    };
    const std::vector<Case> cases{
        {{44100, 2, PcmSampleType::signed16, true}, "44.1 kHz int16 interleaved"},
        {{48000, 2, PcmSampleType::float32, false}, "48 kHz float planar"},
        {{16000, 1, PcmSampleType::signed32, true}, "16 kHz int32 mono"},
        {{96000, 6, PcmSampleType::float64, false}, "96 kHz double 5.1 planar"},
        {{22050, 2, PcmSampleType::unsigned8, true}, "22.05 kHz uint8"},
    };
    for (const auto& c : cases) {
        AudioResampler resampler(c.format);
        const auto frames = static_cast<std::int64_t>(c.format.sampleRate);  // one second
        // Unsigned 8-bit audio is centred on 128, so zero bytes there would be a full negative
        // level and fail the near-zero check below.
        std::vector<std::uint8_t> silence(static_cast<std::size_t>(frames) * c.format.bytesPerFrame(),
                                          c.format.sampleType == PcmSampleType::unsigned8 ? 128 : 0);
        std::size_t produced = 0;
        // In 10 blocks, so the resampler's delay is carried from block to block.
        const auto blockFrames = frames / 10;
        // Every rate in the table divides by 10, so the blocks cover the whole second: 22050 Hz
        // gives 2205 frames a block, or 4410 bytes in 8-bit stereo.
        for (int block = 0; block < 10; ++block) {
            const auto part = std::span(silence).subspan(static_cast<std::size_t>(block * blockFrames) * c.format.bytesPerFrame(),
                                                         static_cast<std::size_t>(blockFrames) * c.format.bytesPerFrame());
            if (!c.format.interleaved) {
                // Planar blocks hold whole channels; silence makes the split irrelevant.
            }
            const auto output = resampler.convert(part, blockFrames);
            ASSERT_EQ(output.size() % 2, 0U) << c.name;
            for (const float sample : output) {
                ASSERT_NEAR(sample, 0.0F, 1e-6) << c.name;
            }
            produced += output.size() / 2;
        }
        // Everything but the filter's delay comes out (at most a few dozen frames held back).
        EXPECT_LE(produced, 48000U) << c.name;
        EXPECT_GE(produced, 48000U - 64) << c.name;
    }
}

// Converts one tone whole and again in 100 blocks of 441 frames (10 ms each). A converter that
// restarted its filter at each call would differ around the block edges.
TEST(AudioResampler, KeepsFilterHistoryAcrossBlocks) {
    const auto input = sine(44100, 44100);
    AudioResampler whole({44100, 1, PcmSampleType::float32, true});
    const auto reference = whole.convert(bytes(input), 44100);
    AudioResampler blocks({44100, 1, PcmSampleType::float32, true});
    std::vector<float> joined;
    for (int start = 0; start < 44100; start += 441) {
        const std::vector<float> part(input.begin() + start, input.begin() + start + 441);
        const auto output = blocks.convert(bytes(part), 441);
        joined.insert(joined.end(), output.begin(), output.end());
    }
    const auto compared = std::min(reference.size(), joined.size());
    // One second should give nearly 96,000 floats; this floor keeps the loop from passing on a
    // short or empty overlap.
    ASSERT_GT(compared, 90000U);
    for (std::size_t i = 0; i < compared; ++i) {
        ASSERT_NEAR(joined[i], reference[i], 1e-4) << "sample " << i;
    }
}

// A track of a few samples a second in many channels: each input frame becomes thousands of
// output frames, far more than one window of the conversion holds. Whether fed a frame at a
// time or all at once, every frame comes out, the first channel's as from a mono converter.
TEST(AudioResampler, ALargeRiseOfRateYieldsEveryFrameWhateverTheChannels) {
    constexpr int frames = 64;
    constexpr int channels = 64;
    std::vector<float> mono(frames);
    std::vector<float> wide(static_cast<std::size_t>(frames) * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        mono[i] = 0.01F * static_cast<float>(i) - 0.3F;
        wide[i * channels] = mono[i];
        // Odd channels hold 0.9 and even ones -0.9, so any of them leaking into the left output
        // would pull it off the ramp in channel 0.
        for (std::size_t channel = 1; channel < channels; ++channel) wide[i * channels + channel] = channel % 2 ? 0.9F : -0.9F;
    }
    AudioResampler narrow({8, 1, PcmSampleType::float32, true});
    const auto reference = narrow.convert(bytes(mono), frames);
    AudioResampler many({8, channels, PcmSampleType::float32, true});
    std::vector<float> joined;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::vector<float> frame(wide.begin() + static_cast<std::ptrdiff_t>(i * channels),
                                       wide.begin() + static_cast<std::ptrdiff_t>((i + 1) * channels));
        const auto output = many.convert(bytes(frame), 1);
        joined.insert(joined.end(), output.begin(), output.end());
    }
    // 6,000 output frames an input frame, less the filter's delay of some sixteen input frames.
    EXPECT_GE(reference.size() / 2, (frames - 20) * 6000U);
    // Equal lengths show that feeding single frames loses nothing, and keep the indexing below in
    // range.
    ASSERT_EQ(joined.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); i += 2) {
        ASSERT_NEAR(joined[i], reference[i], 1e-5) << "frame " << i / 2;
        // The right output is the second input channel, a constant 0.9.
        ASSERT_NEAR(joined[i + 1], 0.9F, 0.05F) << "frame " << i / 2;
    }
}

TEST(AudioResampler, RefusesFormatsAndDataItCannotConvert) {
    const std::vector<PcmFormat> refused{
        {48000, 0, PcmSampleType::float32, true},
        {0, 2, PcmSampleType::float32, true},
        {-44100, 2, PcmSampleType::float32, true},
        {NAN, 2, PcmSampleType::float32, true},
        {48000, 65, PcmSampleType::float32, true},
    };
    // NaN compares false with everything, so a plain "not above zero" test on the rate would not
    // catch it. The 65 channels are one more than the previous test converts.
    for (const auto& format : refused) {
        // The braces matter: with parentheses the statement would declare a variable named format
        // instead of converting this one.
        EXPECT_THROW(AudioResampler{format}, MediaError) << format.channels << " channels at " << format.sampleRate;
    }
    AudioResampler resampler({48000, 2, PcmSampleType::signed16, true});
    // Ten 16-bit values are 20 bytes, while six stereo frames need 24.
    const std::vector<std::int16_t> shortData(10);
    try {
        (void)resampler.convert(bytes(shortData), 6);
        FAIL() << "short data accepted";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.category(), MediaError::Category::invalidInput);
        EXPECT_EQ(error.message(), "The audio data is shorter than its frame count.");
    }
    // No data with a count of zero is valid input, even after the refused call on the same
    // converter.
    EXPECT_TRUE(resampler.convert({}, 0).empty());
}
