#pragma once

#include "ZentavoCore/ApplicationPolicies/PermissionPresentation.h"
#include "ZentavoCore/Recording/PermissionStatus.h"

#include <optional>

namespace zentavo::core {

// Progress of the first-run setup. Only complete() and reset() change whether it is done.
class FirstRunState {
public:
    FirstRunState(bool completed, PermissionStatus screen, PermissionStatus mic, bool micRequired)
        : screenRecording(screen), microphone(mic), requiresMicrophone(micRequired), isCompleted_(completed) {}

    PermissionStatus screenRecording;
    PermissionStatus microphone;
    bool requiresMicrophone;

    [[nodiscard]] bool isCompleted() const { return isCompleted_; }
    [[nodiscard]] bool shouldPresent() const { return !isCompleted_; }
    [[nodiscard]] bool prerequisitesSatisfied() const;
    [[nodiscard]] std::optional<PermissionKind> nextRequiredPermission() const;
    // True when the prerequisites hold and the state is now completed.
    bool complete();
    void reset() { isCompleted_ = false; }

    friend bool operator==(const FirstRunState&, const FirstRunState&) = default;

private:
    bool isCompleted_;
};

enum class FirstRunAutomaticAction { requestScreenRecording, requestMicrophone, complete, waitForUser };

// What the automatic first-run flow does next: each permission is asked for at most once,
// then the user takes over.
struct FirstRunAutomaticPermissionPolicy {
    [[nodiscard]] FirstRunAutomaticAction nextAction(const FirstRunState& state, bool screenRequestAttempted,
                                                     bool microphoneRequestAttempted,
                                                     bool screenRestartPending) const;
    friend bool operator==(const FirstRunAutomaticPermissionPolicy&, const FirstRunAutomaticPermissionPolicy&) = default;
};

}  // namespace zentavo::core
