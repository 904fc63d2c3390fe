#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "ZentavoCore/Settings/RecordingState.h"
#include "ZentavoCore/Settings/RecordingStateError.h"

namespace zentavo::core {

// The one session's phase, guarded by the transition table. Every operation checks and
// changes the state under one lock, so a check and the change that follows it cannot
// interleave with another caller's. None of them waits, so the lock is only held for a few
// field accesses and the machine can be driven from any thread or coroutine.
class RecordingStateMachine {
public:
    RecordingStateMachine() = default;
    RecordingStateMachine(const RecordingStateMachine&) = delete;
    RecordingStateMachine& operator=(const RecordingStateMachine&) = delete;

    // The phases that may follow `from` through transition(); never `from` itself.
    static std::span<const RecordingPhase> allowedTransitions(RecordingPhase from);
    static bool isAllowed(RecordingPhase from, RecordingPhase to);

    [[nodiscard]] RecordingState state() const;

    // Throws RecordingStateError when the table refuses the step; the state is then unchanged.
    // The new state carries exactly the given message and URL, clearing the previous ones.
    RecordingState transition(RecordingPhase to, std::optional<std::string> message = std::nullopt,
                              std::optional<std::filesystem::path> outputURL = std::nullopt);

    // Leaves switchingDisplay for the phase it was entered from (paused or recording).
    // Throws RecordingStateError from any other phase, naming the remembered phase as target.
    RecordingState finishDisplaySwitch(std::optional<std::string> message = std::nullopt);

    // Enters failed from any phase, failed included; never refused.
    RecordingState fail(std::string message, std::optional<std::filesystem::path> outputURL = std::nullopt);

private:
    mutable std::mutex mutex_;
    RecordingState currentState_ = RecordingState::idle();
    RecordingPhase phaseBeforeSwitch_ = RecordingPhase::recording;
};

}  // namespace zentavo::core
