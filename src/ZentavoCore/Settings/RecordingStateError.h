#pragma once

#include "Foundation/Error.h"
#include "ZentavoCore/Settings/RecordingState.h"

namespace zentavo::core {

// A transition the phase table does not allow; the state it was asked of is left unchanged.
class RecordingStateError final : public Error {
public:
    struct IllegalTransition {
        RecordingPhase from;
        RecordingPhase to;
        bool operator==(const IllegalTransition&) const = default;
    };

    static RecordingStateError illegalTransition(RecordingPhase from, RecordingPhase to) {
        return RecordingStateError(IllegalTransition{from, to});
    }

    [[nodiscard]] const IllegalTransition& transition() const { return transition_; }
    [[nodiscard]] std::string message() const override;

    bool operator==(const RecordingStateError& other) const { return transition_ == other.transition_; }

private:
    explicit RecordingStateError(IllegalTransition transition) : transition_(transition) {}
    IllegalTransition transition_;
};

}  // namespace zentavo::core
