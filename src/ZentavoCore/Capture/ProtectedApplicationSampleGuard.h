#pragma once

#include "Foundation/Concurrency/Locked.h"
#include "Foundation/Time/RationalTime.h"
#include "Foundation/Uuid/Uuid.h"
#include "ZentavoCore/Capture/ProtectedApplicationFilterPolicy.h"
#include "ZentavoCore/Capture/ProtectedSampleAuthorization.h"
#include "ZentavoCore/Capture/WorkspaceApplicationLifecycle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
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
// A filter lists the processes that showed a protected application when it was built; the frame
// judges each of their windows on its own, and the list binds this guard. A protected
// application that launches while the stream runs (reported when a process ID new to the window
// list shows a window) is not listed yet: its launch invalidates the binding at once, every
// later sample is rejected and every authorization issued before goes stale, until a filter
// transition binds the new process. A process already running that comes to show a protected
// application is no launch: its windows are kept out by their own verdicts. After a rebinding
// that changed what is listed, samples presented before the rebinding time are rejected, so
// frames composed under the old filter do not slip through. While the workspace does not follow
// launches (its feed was lost), any application may have launched unreported: the guard reacts as
// to a protected launch, and no rebinding ends that until the feed is back; then the next rebinding
// that covers what was reported meanwhile does.
//
// Shared between the stream's callback queues (admission), the thread that reports workspace
// changes, the engine and filter worker (binding), and the media pipeline (authorizations).
// Two locks, always taken in this order and never the other way round:
//   1. the write gate: an authorized write (the performer's operation) holds it shared for as
//      long as the write runs; a launch and a rebinding hold it exclusively while they move the
//      epoch, so they wait for writes in progress and no write of the old epoch follows them;
//   2. the state's own short lock, held only to read or change the state, never across a call.
// Admission takes only the state lock, so captured samples never wait behind a write. An
// authorized operation must not touch the guard that issued it. Always owned by a shared_ptr:
// observers and authorizations refer to it weakly.
class ProtectedApplicationSampleGuard : public std::enable_shared_from_this<ProtectedApplicationSampleGuard> {
public:
    struct State {
        ApplicationIdentitySet protectedIdentities;
        ProcessIdentifierSet boundProcessIdentifiers;
        std::optional<RationalTime> minimumPresentationTime;
        bool invalidatedByLifecycleEvent = false;
        ProcessIdentifierSet pendingLaunchedProcessIdentifiers;
        std::uint64_t authorizationEpoch = 0;
        // The workspace does not follow launches now.
        bool launchesUnfollowed = false;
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

    // The reaction to the workspace saying it follows launches, or that it no longer does: a
    // feed lost invalidates the binding as a protected launch does, and keeps it invalidated
    // until the feed is back. Asks the workspace, so that calls in any order leave its last word.
    void launchFollowingChanged();

    // A frame is about to show, in one window, an application its stream's filter does not name.
    // A protected one is not admitted, and the frame keeps that window out before any pixel of
    // it exists; that is all. A window can be protected while its process is not (one process
    // showing an ordinary and a protected window, a protected program started from a terminal),
    // so no filter would ever exclude its process: treating it as a launch would hold every later
    // sample back for good. The workspace's own launch report still binds a protected process.
    [[nodiscard]] bool admitsShownApplication(const ApplicationIdentity& identity);

    // Whether any application is protected: without one, nothing needs admitting.
    [[nodiscard]] bool protectsAnyApplication() const;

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
    struct Guarded {
        State state;
        std::function<void()> invalidationHandler;
        bool observing = false;  // claimed before the observations are made, outside the lock
        std::vector<std::unique_ptr<WorkspaceApplicationLifecycle::Observation>> workspaceObservers;
    };

    void applicationLifecycleChanged(const ApplicationFocusEvent& event);
    [[nodiscard]] static bool isCurrent(const State& state, std::uint64_t epoch);

    // Held while launchFollowingChanged() asks the workspace and acts, before the write gate.
    std::mutex followingMutex_;
    mutable std::shared_mutex writeGate_;
    Locked<Guarded> guarded_;
    const bool shouldObserveWorkspaceLifecycle_;
    const Uuid authorizationGroup_;
    std::function<void()> invalidationHandler_;
    const std::shared_ptr<WorkspaceApplicationLifecycle> workspace_;
};

}  // namespace zentavo::core
