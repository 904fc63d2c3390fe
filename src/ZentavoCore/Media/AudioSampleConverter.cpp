/*
 * Both convert overloads reduce their input to a format, a byte span and a sample count, and
 * convertPcm does the rest: it validates them, finds or replaces the track's resampler in
 * converters_, and resamples. The checks run before the map is touched, so a rejected buffer
 * leaves the track's resampler and its history as they were. A platform::MediaError is translated
 * to AudioPipelineError on the way out.
 */
#include "ZentavoCore/Media/AudioSampleConverter.h"

#include "Platform/Media/MediaError.h"
#include "ZentavoCore/Media/AudioPipelineError.h"

#include <cmath>
#include <span>

namespace zentavo::core {

ConvertedAudioChunk AudioSampleConverter::convert(const AudioSampleBuffer& buffer, MediaTrack track) {
    return convertPcm(buffer.format, buffer.data, buffer.sampleCount, buffer.presentationTime, track);
}

ConvertedAudioChunk AudioSampleConverter::convert(const platform::CaptureSampleBuffer& sample, MediaTrack track) {
    const auto* audio = sample.audio();
    if (audio == nullptr) {
        throw AudioPipelineError(AudioPipelineError::MissingFormatDescription{});
    }
    return convertPcm(audio->format, audio->data, audio->sampleCount, sample.presentationTime, track);
}

ConvertedAudioChunk AudioSampleConverter::convertPcm(const std::optional<platform::PcmFormat>& pcmFormat,
                                                     std::span<const std::uint8_t> data, std::int64_t sampleCount,
                                                     RationalTime presentationTime, MediaTrack track) {
    if (!pcmFormat) {
        throw AudioPipelineError(AudioPipelineError::MissingFormatDescription{});
    }
    const auto& format = *pcmFormat;
    // The negated comparison refuses a NaN rate as well as zero and negative ones; infinity would
    // pass it and needs isfinite.
    if (!(format.sampleRate > 0) || !std::isfinite(format.sampleRate) || format.channels <= 0) {
        throw AudioPipelineError(AudioPipelineError::UnsupportedInputFormat{});
    }
    const std::int64_t frames = std::max<std::int64_t>(sampleCount, 0);
    // Dividing the size instead of multiplying the frames avoids overflow for a huge count. At 8
    // bytes per frame, 4096 bytes hold 512 frames, so a count of 513 throws; a negative count was
    // already raised to 0 and passes.
    if (static_cast<std::uint64_t>(frames) > data.size() / format.bytesPerFrame()) {
        throw AudioPipelineError(AudioPipelineError::CannotReadBufferList{0});
    }
    auto found = converters_.find(track);
    if (found == converters_.end() || !(found->second.inputFormat() == format)) {
        try {
            // The new resampler is constructed before the map is changed, so if that throws, the
            // track's earlier entry stays in place.
            found = converters_.insert_or_assign(track, platform::AudioResampler(format)).first;
        } catch (const platform::MediaError&) {
            throw AudioPipelineError(AudioPipelineError::CannotCreateConverter{});
        }
    }
    try {
        return {presentationTime, found->second.convert(data, frames)};
    } catch (const platform::MediaError& error) {
        throw AudioPipelineError(AudioPipelineError::ConversionFailed{error.message()});
    }
}

}  // namespace zentavo::core
