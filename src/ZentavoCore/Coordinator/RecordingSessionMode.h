#pragma once

#include "Foundation/EnumTable.h"

namespace zentavo::core {

// What a session produces: a file, the live window, or both. The order of the cases is the
// order of the session-output choices in the pickers.
enum class RecordingSessionMode { record, liveShare, recordAndLiveShare };

constexpr auto enumTable(RecordingSessionMode) {
    using M = RecordingSessionMode;
    return makeEnumTable<M>("RecordingSessionMode", {
        {M::record, "record"},
        {M::liveShare, "liveShare"},
        {M::recordAndLiveShare, "recordAndLiveShare"},
    });
}

[[nodiscard]] constexpr bool sharesLive(RecordingSessionMode mode) {
    return mode == RecordingSessionMode::liveShare || mode == RecordingSessionMode::recordAndLiveShare;
}

[[nodiscard]] constexpr bool recordsToDisk(RecordingSessionMode mode) {
    return mode == RecordingSessionMode::record || mode == RecordingSessionMode::recordAndLiveShare;
}

}  // namespace zentavo::core
