#pragma once

#include "Platform/Capture/CaptureSampleBuffer.h"
#include "ZentavoCore/Capture/CapturedMediaType.h"
#include "ZentavoCore/Capture/ProtectedSampleAuthorization.h"

#include <cstdint>
#include <optional>

namespace zentavo::core {

// One frame or audio buffer that passed the engine's admission, on its way to the consumer.
// The buffer is shared and never modified after delivery.
struct CapturedSample {
    platform::CaptureSampleBufferRef sampleBuffer;
    CapturedMediaType type = CapturedMediaType::video;
    // Video: the filter generation the ingress gate had accepted when the frame arrived.
    // Audio: 0.
    std::uint64_t contentGeneration = 0;
    // Absent for microphone audio and when the guard had no protected applications to check.
    std::optional<ProtectedSampleAuthorization> protectedAuthorization;
};

}  // namespace zentavo::core
