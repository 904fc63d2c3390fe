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

// Brackets one operation with a signpost interval, however it ends. `name` must outlive the
// interval (the names are string literals).
class SignpostInterval {
public:
    explicit SignpostInterval(std::string_view name) : name_(name), id_(RecordingSignposts::begin(name)) {}
    ~SignpostInterval() { RecordingSignposts::end(name_, id_); }
    SignpostInterval(const SignpostInterval&) = delete;
    SignpostInterval& operator=(const SignpostInterval&) = delete;

private:
    std::string_view name_;
    platform::SignpostID id_;
};

}  // namespace zentavo::core
