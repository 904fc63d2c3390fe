/*
 * Judges each sample when it arrives and again when it is written, using an epoch number that
 * moves when the binding is invalidated or renewed. admission() rejects a sample or hands out an
 * authorization stamped with the current epoch, which comes back through weak callbacks to be
 * checked at write time. Launch reports and a lost launch feed set the invalidated flag and move
 * the epoch; updateBinding() clears the flag once the new process list covers the reported
 * launches. The invalidation handler is called after the guard's locks are released, so it can
 * call back into the guard.
 */
#include "ZentavoCore/Capture/ProtectedApplicationSampleGuard.h"

#include <algorithm>

namespace zentavo::core {

std::shared_ptr<ProtectedApplicationSampleGuard> ProtectedApplicationSampleGuard::make(
    ApplicationIdentitySet protectedIdentities, ProcessIdentifierSet boundProcessIdentifiers,
    bool shouldObserveWorkspaceLifecycle, std::shared_ptr<WorkspaceApplicationLifecycle> workspace) {
    return std::make_shared<ProtectedApplicationSampleGuard>(Passkey{}, std::move(protectedIdentities),
                                                             std::move(boundProcessIdentifiers),
                                                             shouldObserveWorkspaceLifecycle, std::move(workspace));
}

ProtectedApplicationSampleGuard::ProtectedApplicationSampleGuard(Passkey, ApplicationIdentitySet protectedIdentities,
                                                                 ProcessIdentifierSet boundProcessIdentifiers,
                                                                 bool shouldObserveWorkspaceLifecycle,
                                                                 std::shared_ptr<WorkspaceApplicationLifecycle> workspace)
    : shouldObserveWorkspaceLifecycle_(shouldObserveWorkspaceLifecycle),
      authorizationGroup_(Uuid::random()),
      workspace_(std::move(workspace)) {
    // The epoch starts at 0 with no minimum time, so until the first rebinding or invalidation
    // samples are accepted whatever their presentation time.
    guarded_.with([&](Guarded& g) {
        g.state.protectedIdentities = std::move(protectedIdentities);
        g.state.boundProcessIdentifiers = std::move(boundProcessIdentifiers);
    });
}

ProtectedApplicationSampleGuard::~ProtectedApplicationSampleGuard() {
    // Observations unregister as they go; an observer already running finds the guard gone.
    auto observers = guarded_.with([](Guarded& g) { return std::move(g.workspaceObservers); });
    // Moved out of the state first, so that unregistering, which reaches into the workspace, runs
    // without the state lock held.
    observers.clear();
}

void ProtectedApplicationSampleGuard::activateLifecycleObservers() {
    const bool claimed = guarded_.with([this](Guarded& g) {
        if (g.state.protectedIdentities.empty() || g.observing || !shouldObserveWorkspaceLifecycle_ || !workspace_) {
            return false;
        }
        // Claimed in the same locked step as the test, so of two concurrent calls one registers
        // and the other returns. The flag is not reset, so the guard registers at most once in its
        // life.
        g.observing = true;
        return true;
    });
    if (!claimed) {
        return;
    }
    // The workspace takes its own lock to register an observer: that happens outside ours.
    const std::weak_ptr<ProtectedApplicationSampleGuard> weak = weak_from_this();
    // Holds the guard weakly: the guard owns the observations, and a strong reference in their
    // callbacks could keep it alive for good.
    auto observer = [weak](const ApplicationFocusEvent& event) {
        if (auto self = weak.lock()) {
            self->applicationLifecycleChanged(event);
        }
    };
    std::vector<std::unique_ptr<WorkspaceApplicationLifecycle::Observation>> observers;
    observers.push_back(workspace_->observe(ApplicationFocusEventKind::launched, observer));
    observers.push_back(workspace_->observe(ApplicationFocusEventKind::terminated, observer));
    if (auto following = workspace_->observeLaunchFollowing([weak] {
            if (auto self = weak.lock()) self->launchFollowingChanged();
        })) {
        observers.push_back(std::move(following));
    }
    guarded_.with([&](Guarded& g) {
        for (auto& observation : observers) g.workspaceObservers.push_back(std::move(observation));
    });
    // A feed lost before the observer was there is told by nobody else.
    launchFollowingChanged();
    // Runs after the observers are registered, so an application launching in between is met by
    // the scan, by its report or by both. Meeting it twice is harmless: the epoch moves once more
    // and the process set keeps one entry. Unprotected applications are passed on too;
    // invalidateBinding() filters them out.
    for (const auto& application : workspace_->runningApplications()) {
        if (application.isRunning && application.processIdentifier && *application.processIdentifier > 0) {
            invalidateBinding(application.identity, *application.processIdentifier, true);
        }
    }
}

bool ProtectedApplicationSampleGuard::isObservingWorkspace() const {
    // Becomes true when the observations are stored, which is later than the claim made in
    // activateLifecycleObservers().
    return guarded_.with([](const Guarded& g) { return !g.workspaceObservers.empty(); });
}

void ProtectedApplicationSampleGuard::applicationLifecycleChanged(const ApplicationFocusEvent& event) {
    if (event.kind == ApplicationFocusEventKind::activated) {
        return;
    }
    // A missing process identifier becomes 0: such a launch still invalidates the binding but adds
    // no process that a rebinding would have to cover.
    const std::int32_t processIdentifier = event.application.processIdentifier.value_or(0);
    invalidateBinding(event.application.identity, processIdentifier, event.kind == ApplicationFocusEventKind::launched);
}

void ProtectedApplicationSampleGuard::invalidateBinding(const ApplicationIdentity& identity,
                                                        std::int32_t processIdentifier, bool isLaunch) {
    // A launch moves the epoch: it waits for the writes in progress, and none starts meanwhile.
    std::unique_lock<std::shared_mutex> gate(writeGate_, std::defer_lock);
    // Taken before the identity is checked, because the gate must come before the state lock; a
    // launch of an unprotected application therefore waits for running writes as well. A
    // termination leaves the epoch alone and needs no gate.
    if (isLaunch) {
        gate.lock();
    }
    auto handler = guarded_.with([&](Guarded& g) -> std::function<void()> {
        State& state = g.state;
        if (!ProtectedApplicationFilterPolicy::shouldExclude(identity, state.protectedIdentities)) {
            return {};
        }
        if (!isLaunch) {
            // The process is gone, so no rebinding has to cover it any more. An invalidation
            // already in force stays until updateBinding() ends it. With 10 and 11 bound, the end
            // of 11 leaves 10, and a rebinding to just 10 then counts as unchanged.
            state.boundProcessIdentifiers.erase(processIdentifier);
            state.pendingLaunchedProcessIdentifiers.erase(processIdentifier);
            return {};
        }
        state.invalidatedByLifecycleEvent = true;
        ++state.authorizationEpoch;
        if (processIdentifier > 0) {
            state.boundProcessIdentifiers.erase(processIdentifier);
            // Remembered until a rebinding lists it, so a filter built before this launch cannot
            // end the invalidation.
            state.pendingLaunchedProcessIdentifiers.insert(processIdentifier);
        }
        return g.invalidationHandler;
    });
    // Released before the handler runs: a handler that rebinds through updateBinding() takes this
    // gate itself and would otherwise wait for its own thread.
    if (gate.owns_lock()) {
        gate.unlock();
    }
    if (handler) {
        handler();
    }
}

void ProtectedApplicationSampleGuard::launchFollowingChanged() {
    std::function<void()> handler;
    {
        // Covers both the question and the reaction, so a thread holding an older answer cannot
        // overwrite the effect of a newer one. It is released before the handler is called.
        const std::lock_guard following(followingMutex_);
        if (workspace_->followsLaunches()) {
            // Back: what launched meanwhile is reported as the feed finds it, and a rebinding that
            // covers it ends the invalidation.
            guarded_.with([](Guarded& g) { g.state.launchesUnfollowed = false; });
            return;
        }
        // As for a protected launch: writes in progress finish first, and none of the old epoch follows.
        const std::unique_lock<std::shared_mutex> gate(writeGate_);
        handler = guarded_.with([](Guarded& g) -> std::function<void()> {
            State& state = g.state;
            // One loss moves the epoch and calls the handler once; repeated reports of the same
            // loss change nothing.
            if (state.protectedIdentities.empty() || state.launchesUnfollowed) return {};
            state.launchesUnfollowed = true;
            state.invalidatedByLifecycleEvent = true;
            ++state.authorizationEpoch;
            return g.invalidationHandler;
        });
    }
    if (handler) {
        handler();
    }
}

bool ProtectedApplicationSampleGuard::admitsShownApplication(const ApplicationIdentity& identity) {
    return guarded_.with(
        [&](const Guarded& g) { return !ProtectedApplicationFilterPolicy::shouldExclude(identity, g.state.protectedIdentities); });
}

bool ProtectedApplicationSampleGuard::protectsAnyApplication() const {
    return guarded_.with([](const Guarded& g) { return !g.state.protectedIdentities.empty(); });
}

void ProtectedApplicationSampleGuard::updateBinding(ApplicationIdentitySet protectedIdentities,
                                                    ProcessIdentifierSet processIdentifiers,
                                                    std::optional<RationalTime> minimumPresentationTime) {
    const std::unique_lock<std::shared_mutex> gate(writeGate_);
    guarded_.with([&](Guarded& g) {
        State& state = g.state;
        // Compared before the new sets are moved in, since afterwards the old binding is gone.
        const bool changed =
            state.protectedIdentities != protectedIdentities || state.boundProcessIdentifiers != processIdentifiers;
        const bool wasInvalidated = state.invalidatedByLifecycleEvent;
        state.protectedIdentities = std::move(protectedIdentities);
        state.boundProcessIdentifiers = std::move(processIdentifiers);
        // Works because both sets are sorted. With 12 and 15 pending, a binding of 10 and 12 falls
        // short and one of 10, 12 and 15 covers them; with nothing pending the test holds.
        const bool coversEveryLaunch =
            std::includes(state.boundProcessIdentifiers.begin(), state.boundProcessIdentifiers.end(),
                          state.pendingLaunchedProcessIdentifiers.begin(), state.pendingLaunchedProcessIdentifiers.end());
        if (!coversEveryLaunch || (state.launchesUnfollowed && !state.protectedIdentities.empty())) {
            // The new sets are kept, but the pending launches and the epoch stay as they are. A
            // later rebinding that does cover them sees the invalidation and moves the epoch even
            // if its sets are the same.
            state.invalidatedByLifecycleEvent = true;
            return;
        }
        // An identical rebinding of a valid guard keeps the epoch and the old minimum time, so
        // authorizations already handed out stay usable.
        if (changed || wasInvalidated) {
            ++state.authorizationEpoch;
            state.minimumPresentationTime = state.protectedIdentities.empty() ? std::nullopt : minimumPresentationTime;
        }
        state.pendingLaunchedProcessIdentifiers.clear();
        state.invalidatedByLifecycleEvent = false;
    });
}

std::optional<ProcessIdentifierSet> ProtectedApplicationSampleGuard::currentBinding() const {
    // An empty set means a valid binding without processes, which differs from no value, the
    // invalidated state.
    return guarded_.with([](const Guarded& g) -> std::optional<ProcessIdentifierSet> {
        if (g.state.invalidatedByLifecycleEvent) {
            return std::nullopt;
        }
        return g.state.boundProcessIdentifiers;
    });
}

void ProtectedApplicationSampleGuard::setInvalidationHandler(std::function<void()> handler) {
    guarded_.with([&](Guarded& g) { g.invalidationHandler = std::move(handler); });
}

ProtectedApplicationSampleGuard::State ProtectedApplicationSampleGuard::state() const {
    return guarded_.with([](const Guarded& g) { return g.state; });
}

// The flag is tested besides the number because updateBinding() can leave the guard invalidated
// without moving the epoch.
bool ProtectedApplicationSampleGuard::isCurrent(const State& state, std::uint64_t epoch) {
    return !state.invalidatedByLifecycleEvent && epoch == state.authorizationEpoch;
}

ProtectedApplicationSampleAdmission ProtectedApplicationSampleGuard::admission(
    std::optional<RationalTime> presentationTime) const {
    struct Snapshot {
        bool hasProtection = false;
        bool invalidated = false;
        std::optional<RationalTime> minimum;
        std::uint64_t epoch = 0;
    };
    // Copied in one locked step, so the epoch belongs to the same moment as the flag and the
    // minimum. If a launch follows right after, the authorization carries the old epoch and fails
    // when it is used.
    const Snapshot snapshot = guarded_.with([](const Guarded& g) {
        return Snapshot{!g.state.protectedIdentities.empty(), g.state.invalidatedByLifecycleEvent,
                        g.state.minimumPresentationTime, g.state.authorizationEpoch};
    });
    if (!snapshot.hasProtection) {
        return ProtectedSampleAccept{};
    }
    if (snapshot.invalidated) {
        return ProtectedSampleReject{};
    }
    const auto& minimum = snapshot.minimum;
    // Once a minimum is set, a sample without a usable time is rejected, as its side of the
    // boundary is unknown. The boundary itself passes: with a minimum of 10 s, 9.9 s is rejected
    // and 10 s accepted.
    if (minimum && (!presentationTime || !presentationTime->isNumeric() || *presentationTime < *minimum)) {
        return ProtectedSampleReject{};
    }
    const std::weak_ptr<const ProtectedApplicationSampleGuard> weak = weak_from_this();
    auto validator = [weak](std::uint64_t candidate) {
        const auto self = weak.lock();
        if (!self) return false;
        return self->guarded_.with([candidate](const Guarded& g) { return isCurrent(g.state, candidate); });
    };
    auto performer = [weak](const std::vector<std::uint64_t>& epochs, const ProtectedSampleAuthorization::Operation& operation) {
        // Keeps the guard alive during the write. Declared before the gate, it is released after
        // it, so the mutex is never destroyed while still locked here.
        const auto self = weak.lock();
        if (!self) return false;
        // Shared: writes run side by side; an epoch change waits until they are done.
        const std::shared_lock<std::shared_mutex> gate(self->writeGate_);
        // The gate is already held, so the epoch cannot move between this check and the operation.
        // Every epoch must match: at epoch 3 the list 3, 3 runs and 2, 3 does not. An empty list
        // runs whenever the guard is not invalidated.
        const bool current = self->guarded_.with([&epochs](const Guarded& g) {
            if (g.state.invalidatedByLifecycleEvent) return false;
            return std::all_of(epochs.begin(), epochs.end(), [&g](std::uint64_t candidate) { return isCurrent(g.state, candidate); });
        });
        if (!current) return false;
        // Runs under the shared gate but outside the state lock, so admission() goes on during a
        // long write while launches and rebindings wait.
        operation();
        return true;
    };
    return ProtectedSampleAccept{ProtectedSampleAuthorization(snapshot.epoch, authorizationGroup_, validator, performer)};
}

}  // namespace zentavo::core
