#pragma once

#include <cstddef>

namespace zentavo::platform {

enum class PcmSampleType { unsigned8, signed16, signed32, float32, float64 };

// The layout of a block of linear PCM as a capture source delivers it. Planar data holds the
// channels one after another, each `frames` samples long.
struct PcmFormat {
    double sampleRate = 0;
    int channels = 0;
    PcmSampleType sampleType = PcmSampleType::float32;
    bool interleaved = true;

    bool operator==(const PcmFormat&) const = default;

    [[nodiscard]] std::size_t bytesPerSample() const;
    [[nodiscard]] std::size_t bytesPerFrame() const { return bytesPerSample() * static_cast<std::size_t>(channels); }
};

}  // namespace zentavo::platform
