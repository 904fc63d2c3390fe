#pragma once

#include "ZentavoCore/Media/AudioChunks.h"
#include "ZentavoCore/Media/AudioSampleBuffer.h"

namespace zentavo::core::AudioSampleBufferFactory {

// A 48 kHz interleaved stereo float buffer holding the chunk's samples at `presentationTime`,
// one sample per stereo frame. Throws AudioPipelineError malformedPCMBuffer for an empty chunk.
[[nodiscard]] AudioSampleBuffer make(const MixedAudioChunk& chunk, RationalTime presentationTime);

}  // namespace zentavo::core::AudioSampleBufferFactory
