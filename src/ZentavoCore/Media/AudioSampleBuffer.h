#pragma once

#include "Foundation/Time/RationalTime.h"
#include "Platform/Media/PcmFormat.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zentavo::core {

// A block of captured or mixed linear PCM with its presentation time on the host clock (or on
// the session timeline once the writer holds it). Planar data holds the channels one after
// another, each sampleCount samples long.
struct AudioSampleBuffer {
    std::optional<platform::PcmFormat> format;  // absent when the source gave no description
    std::vector<std::uint8_t> data;
    std::int64_t sampleCount = 0;  // frames: one sample of every channel
    RationalTime presentationTime;
    RationalTime sampleDuration;

    bool operator==(const AudioSampleBuffer&) const = default;
};

}  // namespace zentavo::core
