#include "Platform/Media/AudioResampler.h"

#include "Platform/Media/MediaError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace zentavo::platform {

namespace {

// Keeps the capacity arithmetic far from overflow; no capture device comes near it.
constexpr double maximumSampleRate = 1'536'000;
// Output frames one call of libswresample may produce: its buffers for 64 channels then hold
// 2 MB. A block of 48 kHz capture (1,024 frames) fits in one call.
constexpr int outputWindowFrames = 8192;
// The most output frames reserved up front; a longer result grows as it is produced.
constexpr std::int64_t maximumReservedFrames = 1 << 16;

AVSampleFormat sampleFormatFor(const PcmFormat& format) {
    const bool planar = !format.interleaved && format.channels > 1;
    switch (format.sampleType) {
    case PcmSampleType::unsigned8:
        return planar ? AV_SAMPLE_FMT_U8P : AV_SAMPLE_FMT_U8;
    case PcmSampleType::signed16:
        return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
    case PcmSampleType::signed32:
        return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
    case PcmSampleType::float32:
        return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    case PcmSampleType::float64:
        return planar ? AV_SAMPLE_FMT_DBLP : AV_SAMPLE_FMT_DBL;
    }
    return AV_SAMPLE_FMT_NONE;
}

struct ChannelLayout {
    AVChannelLayout layout{};
    explicit ChannelLayout(int channels) { av_channel_layout_default(&layout, channels); }
    ~ChannelLayout() { av_channel_layout_uninit(&layout); }
    ChannelLayout(const ChannelLayout&) = delete;
    ChannelLayout& operator=(const ChannelLayout&) = delete;
};

}  // namespace

void AudioResampler::SwrFree::operator()(SwrContext* context) const { swr_free(&context); }

AudioResampler::AudioResampler(const PcmFormat& input) : input_(input) {
    if (input.channels <= 0 || input.channels > maximumInputChannels) {
        throw MediaError(MediaError::Category::invalidInput,
                         "Unsupported channel count " + std::to_string(input.channels) + ".");
    }
    if (!std::isfinite(input.sampleRate) || input.sampleRate < 1 || input.sampleRate > maximumSampleRate) {
        throw MediaError(MediaError::Category::invalidInput, "Unsupported sample rate.");
    }
    ChannelLayout inLayout(input.channels);
    ChannelLayout outLayout(outputChannels);
    SwrContext* raw = nullptr;
    int status = swr_alloc_set_opts2(&raw, &outLayout.layout, AV_SAMPLE_FMT_FLT, outputSampleRate, &inLayout.layout,
                                     sampleFormatFor(input), static_cast<int>(std::lround(input.sampleRate)), 0,
                                     nullptr);
    context_.reset(raw);
    if (status < 0) {
        throw MediaError::fromFFmpeg("Cannot configure the audio resampler", status);
    }
    // Row per output channel, column per input channel. The default matrix would pan mono at
    // -3 dB and fold surround channels into the front; captured audio must keep its level.
    std::vector<double> matrix(static_cast<std::size_t>(outputChannels * input.channels), 0.0);
    matrix[0] = 1.0;
    matrix[static_cast<std::size_t>(input.channels) + (input.channels > 1 ? 1 : 0)] = 1.0;
    status = swr_set_matrix(context_.get(), matrix.data(), input.channels);
    if (status < 0) {
        throw MediaError::fromFFmpeg("Cannot set the audio channel matrix", status);
    }
    status = swr_init(context_.get());
    if (status < 0) {
        throw MediaError::fromFFmpeg("Cannot start the audio resampler", status);
    }
}

AudioResampler::~AudioResampler() = default;
AudioResampler::AudioResampler(AudioResampler&&) noexcept = default;
AudioResampler& AudioResampler::operator=(AudioResampler&&) noexcept = default;

std::vector<float> AudioResampler::convert(std::span<const std::uint8_t> data, std::int64_t frames) {
    if (frames <= 0) {
        return {};
    }
    const auto bytesPerSample = input_.bytesPerSample();
    const auto channels = static_cast<std::size_t>(input_.channels);
    if (static_cast<std::uint64_t>(frames) > data.size() / (bytesPerSample * channels) ||
        frames > std::numeric_limits<int>::max()) {
        throw MediaError(MediaError::Category::invalidInput, "The audio data is shorter than its frame count.");
    }
    std::vector<const std::uint8_t*> planes;
    if (input_.interleaved || channels == 1) {
        planes.push_back(data.data());
    } else {
        const std::size_t planeBytes = static_cast<std::size_t>(frames) * bytesPerSample;
        for (std::size_t channel = 0; channel < channels; ++channel) {
            planes.push_back(data.data() + channel * planeBytes);
        }
    }
    // libswresample sizes its working buffers by the output room it is given, for every input
    // channel when it resamples before mixing down (as it does for a large rise in rate): room
    // for all a block yields would cost rate ratio × channels × block, and its own upper bound
    // counts the filter's whole history at that ratio (gigabytes for a 64-channel track of one
    // sample a second). It is given a small window instead and drained window by window: input
    // that finds no room waits in the resampler, which takes it up when called with none.
    const double ratio = outputSampleRate / input_.sampleRate;
    const auto estimate = static_cast<std::int64_t>(std::ceil(ratio * static_cast<double>(frames))) + 64;
    std::vector<float> output;
    output.reserve(static_cast<std::size_t>(std::min<std::int64_t>(estimate, maximumReservedFrames) + outputWindowFrames) *
                   outputChannels);
    int inFrames = static_cast<int>(frames);
    while (true) {
        const std::size_t filled = output.size();
        output.resize(filled + static_cast<std::size_t>(outputWindowFrames) * outputChannels);
        auto* outPlane = reinterpret_cast<std::uint8_t*>(output.data() + filled);
        // The input pointers stay set when no frames are left: a null input would flush the
        // filter, ending the track here.
        const int produced = swr_convert(context_.get(), &outPlane, outputWindowFrames, planes.data(), inFrames);
        if (produced < 0) {
            throw MediaError::fromFFmpeg("Audio conversion failed", produced);
        }
        output.resize(filled + static_cast<std::size_t>(produced) * outputChannels);
        inFrames = 0;
        if (produced < outputWindowFrames) break;
    }
    return output;
}

}  // namespace zentavo::platform
