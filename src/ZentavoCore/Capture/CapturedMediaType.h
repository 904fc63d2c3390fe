#pragma once

#include "Foundation/EnumTable.h"

namespace zentavo::core {

// What a captured sample holds: a frame of the visual stream, system audio for the recording,
// system audio of the live relay, or microphone audio.
enum class CapturedMediaType { video, systemAudio, liveSystemAudio, microphone };

constexpr auto enumTable(CapturedMediaType) {
    return makeEnumTable<CapturedMediaType>("CapturedMediaType", {
        {CapturedMediaType::video, "video"},
        {CapturedMediaType::systemAudio, "systemAudio"},
        {CapturedMediaType::liveSystemAudio, "liveSystemAudio"},
        {CapturedMediaType::microphone, "microphone"},
    });
}

}  // namespace zentavo::core
