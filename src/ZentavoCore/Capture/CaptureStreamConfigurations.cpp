#include "ZentavoCore/Capture/CaptureStreamConfigurations.h"

#include <cmath>
#include <limits>

namespace zentavo::core {

namespace {

// Canvas sizes arrive whole, even and at least 2; anything else is held to a size the stream
// can honour rather than overflowing.
std::int64_t wholePixels(double length) {
    if (!std::isfinite(length) || length < 2) return 2;
    if (length > static_cast<double>(evenSideLimit)) return static_cast<std::int64_t>(evenSideLimit);
    return static_cast<std::int64_t>(length);
}

platform::CaptureStreamConfiguration tokenPictureConfiguration() {
    platform::CaptureStreamConfiguration configuration;
    configuration.width = 2;
    configuration.height = 2;
    configuration.minimumFrameInterval = RationalTime::make(1, 1);
    configuration.queueDepth = 2;
    configuration.showsCursor = false;
    configuration.sampleRate = 48000;
    configuration.channelCount = 2;
    configuration.excludesCurrentProcessAudio = true;
    return configuration;
}

}  // namespace

platform::CaptureStreamConfiguration CaptureStreamConfigurations::makeVisualConfiguration(
    Size canvasSize, const RecordingSettings& settings, bool separatesAudio) {
    platform::CaptureStreamConfiguration configuration;
    configuration.width = wholePixels(canvasSize.width);
    configuration.height = wholePixels(canvasSize.height);
    configuration.minimumFrameInterval =
        RationalTime::make(1, videoFramesPerSecond(settings.frameRate));
    configuration.queueDepth = 5;
    configuration.showsCursor = settings.showsCursor;
    configuration.scalesToFit = true;
    configuration.preservesAspectRatio = true;
    configuration.capturesAudio = settings.capturesSystemAudio && !separatesAudio;
    configuration.sampleRate = 48000;
    configuration.channelCount = 2;
    configuration.excludesCurrentProcessAudio = true;
    configuration.captureMicrophone = settings.capturesMicrophone && !separatesAudio;
    if (!separatesAudio) {
        configuration.microphoneCaptureDeviceID = settings.microphoneDeviceID;
    }
    configuration.includeChildWindows = settings.sourceMode != RecordingSettings::SourceMode::selectedWindow;
    configuration.streamName = std::string(visualStreamName);
    return configuration;
}

platform::CaptureStreamConfiguration CaptureStreamConfigurations::makeAudioConfiguration(
    const RecordingSettings& settings) {
    auto configuration = tokenPictureConfiguration();
    configuration.capturesAudio = settings.capturesSystemAudio;
    configuration.captureMicrophone = settings.capturesMicrophone;
    configuration.microphoneCaptureDeviceID = settings.microphoneDeviceID;
    configuration.streamName = std::string(stableAudioStreamName);
    return configuration;
}

platform::CaptureStreamConfiguration CaptureStreamConfigurations::makeLiveAudioConfiguration() {
    auto configuration = tokenPictureConfiguration();
    configuration.capturesAudio = true;
    configuration.captureMicrophone = false;
    configuration.streamName = std::string(liveAudioStreamName);
    return configuration;
}

}  // namespace zentavo::core
