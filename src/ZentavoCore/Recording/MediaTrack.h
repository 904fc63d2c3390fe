#pragma once

#include "Foundation/EnumTable.h"

namespace zentavo::core {

// The media streams of one recording. Keys per-track times, converters and queues in the media
// pipeline and the diagnostics' timestamp maps; logs and reports print the stored value.
enum class MediaTrack { video, systemAudio, microphone, mixedAudio };

constexpr auto enumTable(MediaTrack) {
    return makeEnumTable<MediaTrack>("MediaTrack", {
        {MediaTrack::video, "video"},
        {MediaTrack::systemAudio, "systemAudio"},
        {MediaTrack::microphone, "microphone"},
        {MediaTrack::mixedAudio, "mixedAudio"},
    });
}

}  // namespace zentavo::core
