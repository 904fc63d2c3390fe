/*
 * Packs a mixed block into a byte buffer with its format and timing, copying the samples so the
 * result does not depend on the chunk afterwards.
 */
#include "ZentavoCore/Media/AudioSampleBufferFactory.h"

#include "ZentavoCore/Media/AudioPipelineError.h"

#include <cstring>

namespace zentavo::core {

AudioSampleBuffer AudioSampleBufferFactory::make(const MixedAudioChunk& chunk, RationalTime presentationTime) {
    if (chunk.interleavedStereo.empty()) {
        throw AudioPipelineError(AudioPipelineError::MalformedPCMBuffer{});
    }
    AudioSampleBuffer buffer;
    buffer.format = platform::PcmFormat{48000, 2, platform::PcmSampleType::float32, true};
    buffer.data.resize(chunk.interleavedStereo.size() * sizeof(float));
    std::memcpy(buffer.data.data(), chunk.interleavedStereo.data(), buffer.data.size());
    // Two floats make one frame: a full block of 960 floats becomes 3840 bytes and 480 frames.
    buffer.sampleCount = static_cast<std::int64_t>(chunk.interleavedStereo.size() / 2);
    // The caller's time is used, and the chunk's own presentationTime is not read.
    buffer.presentationTime = presentationTime;
    buffer.sampleDuration = RationalTime::make(1, 48000);
    return buffer;
}

}  // namespace zentavo::core
