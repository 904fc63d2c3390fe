#pragma once

#include "Foundation/Time/RationalTime.h"
#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Media/PcmFormat.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace zentavo::platform {

// Linear PCM as a capture stream delivered it.
struct CaptureAudioData {
    std::optional<PcmFormat> format;  // absent when the source gave no description
    std::vector<std::uint8_t> data;
    std::int64_t sampleCount = 0;  // frames: one sample of every channel

    bool operator==(const CaptureAudioData&) const = default;
};

// One captured video frame or audio buffer, stamped on the host clock. Streams hand it on as
// a shared, immutable object (CaptureSampleBufferRef), so every copy of a sample that carries
// it keeps the pixels or the PCM alive without copying them.
struct CaptureSampleBuffer {
    RationalTime presentationTime;  // invalid when the source gave none
    RationalTime duration;
    std::variant<std::monostate, PixelBuffer, CaptureAudioData> payload;

    [[nodiscard]] const PixelBuffer* pixelBuffer() const { return std::get_if<PixelBuffer>(&payload); }
    [[nodiscard]] const CaptureAudioData* audio() const { return std::get_if<CaptureAudioData>(&payload); }
};

using CaptureSampleBufferRef = std::shared_ptr<const CaptureSampleBuffer>;

}  // namespace zentavo::platform
