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
    state_.protectedIdentities = std::move(protectedIdentities);
    state_.boundProcessIdentifiers = std::move(boundProcessIdentifiers);
}

ProtectedApplicationSampleGuard::~ProtectedApplicationSampleGuard() {
    // Observations unregister as they go; an observer already running finds the guard gone.
    std::vector<std::unique_ptr<WorkspaceApplicationLifecycle::Observation>> observers;
    {
        std::lock_guard lock(lock_);
        observers.swap(workspaceObservers_);
    }
    observers.clear();
}

void ProtectedApplicationSampleGuard::activateLifecycleObservers() {
    {
        std::lock_guard lock(lock_);
        if (state_.protectedIdentities.empty() || !workspaceObservers_.empty() || !shouldObserveWorkspaceLifecycle_ ||
            !workspace_) {
            return;
        }
        const std::weak_ptr<ProtectedApplicationSampleGuard> weak = weak_from_this();
        auto observer = [weak](const ApplicationFocusEvent& event) {
            if (auto self = weak.lock()) {
                self->applicationLifecycleChanged(event);
            }
        };
        workspaceObservers_.push_back(workspace_->observe(ApplicationFocusEventKind::launched, observer));
        workspaceObservers_.push_back(workspace_->observe(ApplicationFocusEventKind::terminated, observer));
    }
    for (const auto& application : workspace_->runningApplications()) {
        if (application.isRunning && application.processIdentifier && *application.processIdentifier > 0) {
            invalidateBinding(application.identity, *application.processIdentifier, true);
        }
    }
}

bool ProtectedApplicationSampleGuard::isObservingWorkspace() const {
    std::lock_guard lock(lock_);
    return !workspaceObservers_.empty();
}

void ProtectedApplicationSampleGuard::applicationLifecycleChanged(const ApplicationFocusEvent& event) {
    if (event.kind == ApplicationFocusEventKind::activated) {
        return;
    }
    const std::int32_t processIdentifier = event.application.processIdentifier.value_or(0);
    invalidateBinding(event.application.identity, processIdentifier, event.kind == ApplicationFocusEventKind::launched);
}

void ProtectedApplicationSampleGuard::invalidateBinding(const ApplicationIdentity& identity,
                                                        std::int32_t processIdentifier, bool isLaunch) {
    std::function<void()> handler;
    {
        std::lock_guard lock(lock_);
        if (!ProtectedApplicationFilterPolicy::shouldExclude(identity, state_.protectedIdentities)) {
            return;
        }
        if (!isLaunch) {
            state_.boundProcessIdentifiers.erase(processIdentifier);
            state_.pendingLaunchedProcessIdentifiers.erase(processIdentifier);
            return;
        }
        state_.invalidatedByLifecycleEvent = true;
        ++state_.authorizationEpoch;
        if (processIdentifier > 0) {
            state_.boundProcessIdentifiers.erase(processIdentifier);
            state_.pendingLaunchedProcessIdentifiers.insert(processIdentifier);
        }
        handler = invalidationHandler_;
    }
    if (handler) {
        handler();
    }
}

void ProtectedApplicationSampleGuard::updateBinding(ApplicationIdentitySet protectedIdentities,
                                                    ProcessIdentifierSet processIdentifiers,
                                                    std::optional<RationalTime> minimumPresentationTime) {
    std::lock_guard lock(lock_);
    const bool changed =
        state_.protectedIdentities != protectedIdentities || state_.boundProcessIdentifiers != processIdentifiers;
    const bool wasInvalidated = state_.invalidatedByLifecycleEvent;
    state_.protectedIdentities = std::move(protectedIdentities);
    state_.boundProcessIdentifiers = std::move(processIdentifiers);
    const bool coversEveryLaunch =
        std::includes(state_.boundProcessIdentifiers.begin(), state_.boundProcessIdentifiers.end(),
                      state_.pendingLaunchedProcessIdentifiers.begin(), state_.pendingLaunchedProcessIdentifiers.end());
    if (!coversEveryLaunch) {
        state_.invalidatedByLifecycleEvent = true;
        return;
    }
    if (changed || wasInvalidated) {
        ++state_.authorizationEpoch;
        state_.minimumPresentationTime =
            state_.protectedIdentities.empty() ? std::nullopt : minimumPresentationTime;
    }
    state_.pendingLaunchedProcessIdentifiers.clear();
    state_.invalidatedByLifecycleEvent = false;
}

std::optional<ProcessIdentifierSet> ProtectedApplicationSampleGuard::currentBinding() const {
    std::lock_guard lock(lock_);
    if (state_.invalidatedByLifecycleEvent) {
        return std::nullopt;
    }
    return state_.boundProcessIdentifiers;
}

void ProtectedApplicationSampleGuard::setInvalidationHandler(std::function<void()> handler) {
    std::lock_guard lock(lock_);
    invalidationHandler_ = std::move(handler);
}

ProtectedApplicationSampleGuard::State ProtectedApplicationSampleGuard::state() const {
    std::lock_guard lock(lock_);
    return state_;
}

bool ProtectedApplicationSampleGuard::isCurrent(std::uint64_t epoch) const {
    return !state_.invalidatedByLifecycleEvent && epoch == state_.authorizationEpoch;
}

ProtectedApplicationSampleAdmission ProtectedApplicationSampleGuard::admission(
    std::optional<RationalTime> presentationTime) const {
    bool hasProtection = false;
    bool invalidated = false;
    std::optional<RationalTime> minimum;
    std::uint64_t epoch = 0;
    {
        std::lock_guard lock(lock_);
        hasProtection = !state_.protectedIdentities.empty();
        invalidated = state_.invalidatedByLifecycleEvent;
        minimum = state_.minimumPresentationTime;
        epoch = state_.authorizationEpoch;
    }
    if (!hasProtection) {
        return ProtectedSampleAccept{};
    }
    if (invalidated) {
        return ProtectedSampleReject{};
    }
    if (minimum && (!presentationTime || !presentationTime->isNumeric() || *presentationTime < *minimum)) {
        return ProtectedSampleReject{};
    }
    const std::weak_ptr<const ProtectedApplicationSampleGuard> weak = weak_from_this();
    auto validator = [weak](std::uint64_t candidate) {
        const auto self = weak.lock();
        if (!self) return false;
        std::lock_guard lock(self->lock_);
        return self->isCurrent(candidate);
    };
    auto performer = [weak](const std::vector<std::uint64_t>& epochs, const ProtectedSampleAuthorization::Operation& operation) {
        const auto self = weak.lock();
        if (!self) return false;
        std::lock_guard lock(self->lock_);
        for (const auto candidate : epochs) {
            if (!self->isCurrent(candidate)) return false;
        }
        if (self->state_.invalidatedByLifecycleEvent) return false;
        operation();
        return true;
    };
    return ProtectedSampleAccept{ProtectedSampleAuthorization(epoch, authorizationGroup_, validator, performer)};
}

}  // namespace zentavo::core
