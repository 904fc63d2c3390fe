/*
 * Relays application launches and terminations, and changes in whether launches can be followed,
 * from an X event source to registered observers. Both sorts of observer share one registry, told
 * apart by whether an entry has an event kind. A delivery copies the matching entries under the
 * registry's lock, releases it, then calls each under that entry's own lock. Observers can
 * therefore register or unregister from inside a callback. Dropping the returned handle ends the
 * registration.
 */
#include "Adapters/X11/SystemWorkspaceApplicationLifecycle.h"

#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11Log.h"
#include "Adapters/X11/WorkspaceApplicationFocusTracker.h"

#include <algorithm>
#include <optional>

namespace zentavo::platform {

// One observer. Its lock is held while it runs, so removing it waits for a call in flight; it is
// recursive so that an observer may drop its own registration.
struct SystemWorkspaceApplicationLifecycle::Entry {
    std::optional<core::ApplicationFocusEventKind> kind;  // none: a following observer
    Observer observer;
    FollowingObserver followingChanged;
    std::recursive_mutex mutex;
    // Read and written under the entry's lock. It stops a delivery that copied this entry before
    // it was removed from the registry.
    bool active = true;
};

class SystemWorkspaceApplicationLifecycle::Registration final : public Observation {
public:
    // The registry is held weakly so that a handle may outlive the lifecycle object; its
    // destructor then has nothing to remove.
    Registration(std::weak_ptr<Registry> registry, std::shared_ptr<Entry> entry)
        : registry_(std::move(registry)), entry_(std::move(entry)) {}
    ~Registration() override {
        {
            // Deactivation comes first and this lock is released before the registry's is taken.
            // Once the destructor returns, a delivery that still holds a copy of the entry finds
            // it inactive and skips it.
            const std::lock_guard lock(entry_->mutex);
            entry_->active = false;
        }
        if (auto registry = registry_.lock()) {
            const std::lock_guard lock(registry->mutex);
            std::erase(registry->entries, entry_);
        }
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    std::weak_ptr<Registry> registry_;
    std::shared_ptr<Entry> entry_;
};

SystemWorkspaceApplicationLifecycle::SystemWorkspaceApplicationLifecycle(const std::string& displayName,
                                                                         RunningApplications running)
    : running_(std::move(running)) {
    auto entries = platform::DesktopEntryIndex::shared();
    // The destructor ends the source, joining its thread, before anything the handler uses goes.
    // Followed from the start unless the source says otherwise while it subscribes.
    following_.store(true);
    try {
        source_ = std::make_unique<platform::X11EventSource>(
            displayName, std::move(entries),
            [this](const platform::X11ApplicationEvent& event) {
                // Activations are left out here, so an observer registered for that kind hears
                // nothing from the source, only from a direct call to report().
                if (event.kind == platform::X11ApplicationEvent::Kind::activated) return;
                report(WorkspaceApplicationFocusTracker::focusEvent(event));
            },
            [this](bool following) { reportFollowing(following); });
    } catch (const platform::X11Error& error) {
        platform::logX11Fault("application launches and terminations are unavailable: " + error.message());
        // With no source there is nobody to correct the optimistic value set above, so it has to
        // be taken back here.
        following_.store(false);
    }
}

SystemWorkspaceApplicationLifecycle::~SystemWorkspaceApplicationLifecycle() { source_.reset(); }

std::vector<core::TrackedApplication> SystemWorkspaceApplicationLifecycle::runningApplications() {
    return running_ ? running_() : std::vector<core::TrackedApplication>{};
}

std::unique_ptr<core::WorkspaceApplicationLifecycle::Observation> SystemWorkspaceApplicationLifecycle::registered(std::shared_ptr<Entry> entry) {
    {
        const std::lock_guard lock(registry_->mutex);
        // Once the entry is in the list, another thread may call the observer even before the
        // caller has received its handle.
        registry_->entries.push_back(entry);
    }
    return std::make_unique<Registration>(registry_, std::move(entry));
}

void SystemWorkspaceApplicationLifecycle::deliver(const std::function<bool(const Entry&)>& chosen, const std::function<void(Entry&)>& call) {
    // Shared ownership keeps an entry alive through its call even if it is unregistered meanwhile.
    // Observers registered after the copy is made miss this delivery.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        const std::lock_guard lock(registry_->mutex);
        for (const auto& entry : registry_->entries) {
            // The predicate runs without the entry's lock. That works because it looks only at the
            // kind, which is set before registration and not changed afterwards.
            if (chosen(*entry)) targets.push_back(entry);
        }
    }
    for (const auto& entry : targets) {
        const std::lock_guard lock(entry->mutex);
        // Checked just before the call, since an earlier observer in this same round may have
        // dropped this registration.
        if (entry->active) call(*entry);
    }
}

std::unique_ptr<core::WorkspaceApplicationLifecycle::Observation> SystemWorkspaceApplicationLifecycle::observe(
    core::ApplicationFocusEventKind kind, Observer observer) {
    auto entry = std::make_shared<Entry>();
    entry->kind = kind;
    entry->observer = std::move(observer);
    return registered(std::move(entry));
}

bool SystemWorkspaceApplicationLifecycle::followsLaunches() { return following_.load(); }

std::unique_ptr<core::WorkspaceApplicationLifecycle::Observation> SystemWorkspaceApplicationLifecycle::observeLaunchFollowing(
    FollowingObserver observer) {
    // The kind stays empty, which is what marks this entry as a following observer.
    auto entry = std::make_shared<Entry>();
    entry->followingChanged = std::move(observer);
    return registered(std::move(entry));
}

void SystemWorkspaceApplicationLifecycle::reportFollowing(bool following) {
    // Stored before anyone is told: the callback carries no value, so an observer has to ask
    // followsLaunches() and must find the new state there.
    following_.store(following);
    deliver([](const Entry& entry) { return !entry.kind; }, [](Entry& entry) { entry.followingChanged(); });
}

void SystemWorkspaceApplicationLifecycle::report(const core::ApplicationFocusEvent& event) {
    // An entry without a kind compares unequal to every event kind, so following observers, whose
    // event callback is empty, are not called here.
    deliver([&](const Entry& entry) { return entry.kind == event.kind; }, [&](Entry& entry) { entry.observer(event); });
}

}  // namespace zentavo::platform
