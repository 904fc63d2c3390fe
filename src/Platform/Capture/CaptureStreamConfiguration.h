#pragma once

#include "Foundation/Time/RationalTime.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zentavo::platform {

// How a capture stream samples. An absent optional leaves the stream's own default in force.
struct CaptureStreamConfiguration {
    // The four-character code of 32-bit BGRA, the one pixel layout of captured frames.
    static constexpr std::uint32_t pixelFormatBGRA = 0x42475241;  // 'BGRA'

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t pixelFormat = pixelFormatBGRA;
    RationalTime minimumFrameInterval = RationalTime::invalid();
    int queueDepth = 0;
    bool showsCursor = false;
    std::optional<bool> scalesToFit;
    std::optional<bool> preservesAspectRatio;
    bool capturesAudio = false;
    int sampleRate = 0;
    int channelCount = 0;
    bool excludesCurrentProcessAudio = false;
    bool captureMicrophone = false;
    std::optional<std::string> microphoneCaptureDeviceID;  // absent: the default microphone
    std::optional<bool> includeChildWindows;
    std::string streamName;

    bool operator==(const CaptureStreamConfiguration&) const = default;
};

}  // namespace zentavo::platform
