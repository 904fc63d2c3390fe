#pragma once

#include "Foundation/Time/RationalTime.h"
#include "Foundation/Uuid/Uuid.h"
#include "ZentavoCore/Capture/ProtectedApplicationFilterPolicy.h"
#include "ZentavoCore/Capture/ProtectedSampleAuthorization.h"
#include "ZentavoCore/Capture/WorkspaceApplicationLifecycle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace zentavo::core {

using ProcessIdentifierSet = std::set<std::int32_t>;

struct ProtectedSampleAccept {
    std::optional<ProtectedSampleAuthorization> authorization;  // absent without protected identities
};
struct ProtectedSampleReject {};
using ProtectedApplicationSampleAdmission = std::variant<ProtectedSampleAccept, ProtectedSampleReject>;

// Keeps one stream's samples honest about the protected applications its filter was built for.
// A filter excludes processes, so a protected application that launches while the stream runs
// is not excluded yet: its launch invalidates the binding at once, every later sample is
// rejected and every authorization issued before goes stale, until a filter transition binds
// the new process. After a rebinding that changed what is excluded, samples presented before
// the rebinding time are rejected, so frames composed under the old filter do not slip through.
//
// Shared between the stream's callback queues (admission), the thread that reports workspace
// changes, the engine and filter worker (binding), and the media pipeline (authorizations).
// One short, non-re-entrant lock guards the state; only the performer runs foreign code under
// it. Always owned by a shared_ptr: observers and authorizations refer to it weakly.
class ProtectedApplicationSampleGuard : public std::enable_shared_from_this<ProtectedApplicationSampleGuard> {
public:
    struct State {
        ApplicationIdentitySet protectedIdentities;
        ProcessIdentifierSet boundProcessIdentifiers;
        std::optional<RationalTime> minimumPresentationTime;
        bool invalidatedByLifecycleEvent = false;
        ProcessIdentifierSet pendingLaunchedProcessIdentifiers;
        std::uint64_t authorizationEpoch = 0;
    };

    // Registers nothing yet; the creator calls activateLifecycleObservers(). Without a
    // workspace (or when told not to observe) the guard never watches.
    [[nodiscard]] static std::shared_ptr<ProtectedApplicationSampleGuard> make(
        ApplicationIdentitySet protectedIdentities, ProcessIdentifierSet boundProcessIdentifiers,
        bool shouldObserveWorkspaceLifecycle, std::shared_ptr<WorkspaceApplicationLifecycle> workspace);

    ~ProtectedApplicationSampleGuard();
    ProtectedApplicationSampleGuard(const ProtectedApplicationSampleGuard&) = delete;
    ProtectedApplicationSampleGuard& operator=(const ProtectedApplicationSampleGuard&) = delete;

    // Starts watching launches and terminations (once, and only with protected identities),
    // then treats every protected application already running as just launched.
    void activateLifecycleObservers();

    // For every video frame and system-audio buffer of the stream.
    [[nodiscard]] ProtectedApplicationSampleAdmission admission(std::optional<RationalTime> presentationTime) const;

    // Binds the guard to a newly applied filter. The epoch moves (and the minimum time is set)
    // only when the binding changed or ends an invalidation, and only when every process
    // launched since the last binding is covered; otherwise the guard stays invalidated.
    void updateBinding(ApplicationIdentitySet protectedIdentities, ProcessIdentifierSet processIdentifiers,
                       std::optional<RationalTime> minimumPresentationTime);

    // The bound processes, or nothing while a launch has invalidated the binding.
    [[nodiscard]] std::optional<ProcessIdentifierSet> currentBinding() const;

    // The reaction to one workspace event.
    void invalidateBinding(const ApplicationIdentity& identity, std::int32_t processIdentifier, bool isLaunch);

    // Told after each invalidation caused by a launch, outside the lock, on the reporting thread.
    void setInvalidationHandler(std::function<void()> handler);

    [[nodiscard]] State state() const;
    [[nodiscard]] const Uuid& authorizationGroup() const { return authorizationGroup_; }
    [[nodiscard]] bool isObservingWorkspace() const;

private:
    struct Passkey {};

public:
    ProtectedApplicationSampleGuard(Passkey, ApplicationIdentitySet protectedIdentities,
                                    ProcessIdentifierSet boundProcessIdentifiers, bool shouldObserveWorkspaceLifecycle,
                                    std::shared_ptr<WorkspaceApplicationLifecycle> workspace);

private:
    void applicationLifecycleChanged(const ApplicationFocusEvent& event);
    [[nodiscard]] bool isCurrent(std::uint64_t epoch) const;  // lock held

    mutable std::mutex lock_;
    State state_;
    std::vector<std::unique_ptr<WorkspaceApplicationLifecycle::Observation>> workspaceObservers_;
    const bool shouldObserveWorkspaceLifecycle_;
    const Uuid authorizationGroup_;
    std::function<void()> invalidationHandler_;
    const std::shared_ptr<WorkspaceApplicationLifecycle> workspace_;
};

}  // namespace zentavo::core
