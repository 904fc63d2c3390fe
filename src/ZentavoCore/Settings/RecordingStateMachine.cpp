/*
 * Moves a recording from phase to phase along a fixed table of allowed successors. transition()
 * consults the table and throws before anything changes, finishDisplaySwitch() goes back to the
 * phase the switch began from, and fail() bypasses the table. Each holds the mutex from its first
 * read to the replacement of the state, so no concurrent call can slip in between.
 */
#include "ZentavoCore/Settings/RecordingStateMachine.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zentavo::core {

namespace {

using P = RecordingPhase;

struct Row {
    P from;
    std::span<const P> next;
};

constexpr std::array fromIdle{P::preparing};
constexpr std::array fromPreparing{P::recording, P::stopping, P::failed};
constexpr std::array fromRecording{P::paused, P::switchingDisplay, P::stopping, P::failed};
constexpr std::array fromPaused{P::recording, P::switchingDisplay, P::stopping, P::failed};
// Both recording and paused lead here and may follow, so the table alone cannot tell which to
// resume; phaseBeforeSwitch_ remembers it.
constexpr std::array fromSwitching{P::recording, P::paused, P::stopping, P::failed};
constexpr std::array fromStopping{P::idle, P::finalizing, P::failed};
constexpr std::array fromFinalizing{P::completed, P::failed};
constexpr std::array fromCompleted{P::idle, P::preparing};
constexpr std::array fromFailed{P::idle, P::preparing};

constexpr std::array<Row, 9> table{{
    {P::idle, fromIdle},
    {P::preparing, fromPreparing},
    {P::recording, fromRecording},
    {P::paused, fromPaused},
    {P::switchingDisplay, fromSwitching},
    {P::stopping, fromStopping},
    {P::finalizing, fromFinalizing},
    {P::completed, fromCompleted},
    {P::failed, fromFailed},
}};

}  // namespace

std::span<const RecordingPhase> RecordingStateMachine::allowedTransitions(RecordingPhase from) {
    for (const Row& row : table) {
        if (row.from == from) return row.next;
    }
    // Reached only by a phase without a row, which then allows no transition at all.
    return {};
}

bool RecordingStateMachine::isAllowed(RecordingPhase from, RecordingPhase to) {
    const auto next = allowedTransitions(from);
    return std::find(next.begin(), next.end(), to) != next.end();
}

RecordingState RecordingStateMachine::state() const {
    std::lock_guard lock(mutex_);
    return currentState_;
}

RecordingState RecordingStateMachine::transition(RecordingPhase to, std::optional<std::string> message,
                                                 std::optional<std::filesystem::path> outputURL) {
    std::lock_guard lock(mutex_);
    if (!isAllowed(currentState_.phase, to)) {
        throw RecordingStateError::illegalTransition(currentState_.phase, to);
    }
    // Must come before currentState_ is replaced, or it would remember switchingDisplay itself.
    // After paused to switchingDisplay it holds paused, and finishDisplaySwitch() resumes there.
    if (to == RecordingPhase::switchingDisplay) phaseBeforeSwitch_ = currentState_.phase;
    // Message and path are replaced, not merged: an argument left out clears the earlier value.
    currentState_ = RecordingState(to, std::move(message), std::move(outputURL));
    return currentState_;
}

RecordingState RecordingStateMachine::finishDisplaySwitch(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    if (currentState_.phase != RecordingPhase::switchingDisplay) {
        throw RecordingStateError::illegalTransition(currentState_.phase, phaseBeforeSwitch_);
    }
    const auto resumed =
        phaseBeforeSwitch_ == RecordingPhase::paused ? RecordingPhase::paused : RecordingPhase::recording;
    currentState_ = RecordingState(resumed, std::move(message), std::nullopt);
    return currentState_;
}

// Succeeds from every phase, including idle and completed, where transition() to failed throws.
// Failing again replaces the earlier message and path.
RecordingState RecordingStateMachine::fail(std::string message, std::optional<std::filesystem::path> outputURL) {
    std::lock_guard lock(mutex_);
    currentState_ = RecordingState(RecordingPhase::failed, std::move(message), std::move(outputURL));
    return currentState_;
}

}  // namespace zentavo::core
