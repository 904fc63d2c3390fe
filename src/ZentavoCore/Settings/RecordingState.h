/*
 * Pairs the phase of a recording with an optional message and output path, as one value that can
 * be copied and compared. Any combination can be built here; which phase may follow another is
 * decided by RecordingStateMachine, which replaces the whole value at each change.
 */
#pragma once

#include "Foundation/EnumTable.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zentavo::core {

enum class RecordingPhase {
    idle,
    preparing,
    recording,
    paused,
    switchingDisplay,
    stopping,
    finalizing,
    completed,
    failed,
};

// The stored value of a phase is its case name; it has no user-facing title.
constexpr auto enumTable(RecordingPhase) {
    using P = RecordingPhase;
    return makeEnumTable<P>("RecordingPhase", {
        {P::idle, "idle"},
        {P::preparing, "preparing"},
        {P::recording, "recording"},
        {P::paused, "paused"},
        {P::switchingDisplay, "switchingDisplay"},
        {P::stopping, "stopping"},
        {P::finalizing, "finalizing"},
        {P::completed, "completed"},
        {P::failed, "failed"},
    });
}

struct RecordingState {
    RecordingPhase phase = RecordingPhase::idle;
    std::optional<std::string> message;
    std::optional<std::filesystem::path> outputURL;

    RecordingState() = default;
    // Explicit, so a bare phase never converts to a state unnoticed. A message or path left out is
    // absent, which differs from an empty one.
    explicit RecordingState(RecordingPhase phase_, std::optional<std::string> message_ = std::nullopt,
                            std::optional<std::filesystem::path> outputURL_ = std::nullopt)
        : phase(phase_), message(std::move(message_)), outputURL(std::move(outputURL_)) {}

    static RecordingState idle() { return RecordingState(RecordingPhase::idle); }

    // Compares message and path too: two failed states with different messages are unequal.
    bool operator==(const RecordingState&) const = default;
};

}  // namespace zentavo::core
