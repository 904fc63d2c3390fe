#pragma once

#include "Platform/Capture/CaptureSampleBuffer.h"
#include "Platform/Media/AudioResampler.h"
#include "ZentavoCore/Media/AudioChunks.h"
#include "ZentavoCore/Media/AudioSampleBuffer.h"
#include "ZentavoCore/Recording/MediaTrack.h"

#include <map>
#include <optional>
#include <span>

namespace zentavo::core {

// Turns captured PCM of any layout into 48 kHz interleaved stereo float. Each track keeps its
// own resampler while its input format stays the same, so the resampler's history carries
// across buffers; a change of format replaces that track's resampler.
class AudioSampleConverter {
public:
    static constexpr platform::PcmFormat outputFormat{48000, 2, platform::PcmSampleType::float32, false};

    AudioSampleConverter() = default;

    // Throws AudioPipelineError: missingFormatDescription, unsupportedInputFormat (no channels
    // or no positive rate), cannotReadBufferList (the data is shorter than its sample count),
    // cannotCreateConverter, conversionFailed.
    ConvertedAudioChunk convert(const AudioSampleBuffer& buffer, MediaTrack track);
    // A captured sample as the capture engine delivers it, read in place; a sample without
    // audio counts as one without a format description.
    ConvertedAudioChunk convert(const platform::CaptureSampleBuffer& sample, MediaTrack track);

    [[nodiscard]] bool hasConverter(MediaTrack track) const { return converters_.contains(track); }

private:
    ConvertedAudioChunk convertPcm(const std::optional<platform::PcmFormat>& format,
                                   std::span<const std::uint8_t> data, std::int64_t sampleCount,
                                   RationalTime presentationTime, MediaTrack track);

    std::map<MediaTrack, platform::AudioResampler> converters_;
};

}  // namespace zentavo::core
