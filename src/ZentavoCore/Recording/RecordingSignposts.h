#pragma once

#include "Platform/System/Signposter.h"

#include <string_view>

namespace zentavo::core {

// The recorder's performance intervals ("Frame Processing", "Writer Video Append",
// "Writer Audio Append", "Writer Finalization", "Audio Mixing", "Display Switching"), written
// as trace-level timings under the subsystem "com.zentavo.recorder".
struct RecordingSignposts {
    RecordingSignposts() = delete;

    static platform::SignpostID begin(std::string_view name);
    static void end(std::string_view name, platform::SignpostID identifier);
};

}  // namespace zentavo::core
