#pragma once

#include "Platform/Capture/CaptureStreamConfiguration.h"
#include "ZentavoCore/Selection/Geometry.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

#include <string_view>

namespace zentavo::core {

// The three stream configurations of a session and the labels of the serial queues their
// outputs arrive on. Built once per session; nothing changes a configuration afterwards.
struct CaptureStreamConfigurations {
    CaptureStreamConfigurations() = delete;

    static constexpr std::string_view visualStreamName = "Zentavo";
    static constexpr std::string_view stableAudioStreamName = "Zentavo Stable Audio";
    static constexpr std::string_view liveAudioStreamName = "Zentavo Discord Audio Relay";

    static constexpr std::string_view videoQueueLabel = "com.zentavo.capture.video";
    static constexpr std::string_view systemAudioQueueLabel = "com.zentavo.capture.system-audio";
    static constexpr std::string_view microphoneQueueLabel = "com.zentavo.capture.microphone";
    static constexpr std::string_view stableSystemAudioQueueLabel = "com.zentavo.capture.stable-system-audio";
    static constexpr std::string_view stableMicrophoneQueueLabel = "com.zentavo.capture.stable-microphone";
    static constexpr std::string_view relayQueueLabel = "com.zentavo.capture.discord-audio-relay";
    static constexpr std::string_view unusedVideoIngressQueueLabel = "com.zentavo.capture.unused-video-ingress";

    // The screen at the canvas size (fractions dropped), paced by the session's frame rate; the
    // session's audio too unless the stable-audio stream carries it (`separatesAudio`).
    [[nodiscard]] static platform::CaptureStreamConfiguration makeVisualConfiguration(Size canvasSize,
                                                                                      const RecordingSettings& settings,
                                                                                      bool separatesAudio);
    // A 2 by 2 token picture at one frame a second that carries the session's audio.
    [[nodiscard]] static platform::CaptureStreamConfiguration makeAudioConfiguration(const RecordingSettings& settings);
    // System audio only, for the live relay; never the microphone.
    [[nodiscard]] static platform::CaptureStreamConfiguration makeLiveAudioConfiguration();
};

}  // namespace zentavo::core
