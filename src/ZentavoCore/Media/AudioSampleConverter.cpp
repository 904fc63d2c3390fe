#include "ZentavoCore/Media/AudioSampleConverter.h"

#include "Platform/Media/MediaError.h"
#include "ZentavoCore/Media/AudioPipelineError.h"

#include <cmath>
#include <span>

namespace zentavo::core {

ConvertedAudioChunk AudioSampleConverter::convert(const AudioSampleBuffer& buffer, MediaTrack track) {
    if (!buffer.format) {
        throw AudioPipelineError(AudioPipelineError::MissingFormatDescription{});
    }
    const auto& format = *buffer.format;
    if (!(format.sampleRate > 0) || !std::isfinite(format.sampleRate) || format.channels <= 0) {
        throw AudioPipelineError(AudioPipelineError::UnsupportedInputFormat{});
    }
    const std::int64_t frames = std::max<std::int64_t>(buffer.sampleCount, 0);
    if (static_cast<std::uint64_t>(frames) > buffer.data.size() / format.bytesPerFrame()) {
        throw AudioPipelineError(AudioPipelineError::CannotReadBufferList{0});
    }
    auto found = converters_.find(track);
    if (found == converters_.end() || !(found->second.inputFormat() == format)) {
        try {
            found = converters_.insert_or_assign(track, platform::AudioResampler(format)).first;
        } catch (const platform::MediaError&) {
            throw AudioPipelineError(AudioPipelineError::CannotCreateConverter{});
        }
    }
    try {
        return {buffer.presentationTime, found->second.convert(std::span(buffer.data), frames)};
    } catch (const platform::MediaError& error) {
        throw AudioPipelineError(AudioPipelineError::ConversionFailed{error.message()});
    }
}

}  // namespace zentavo::core
