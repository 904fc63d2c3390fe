#include "Adapters/X11/SystemWorkspaceApplicationLifecycle.h"

#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11Log.h"
#include "Adapters/X11/WorkspaceApplicationFocusTracker.h"

#include <algorithm>

namespace zentavo::platform {

// One observer. Its lock is held while it runs, so removing it waits for a call in flight; it is
// recursive so that an observer may drop its own registration.
struct SystemWorkspaceApplicationLifecycle::Entry {
    core::ApplicationFocusEventKind kind;
    Observer observer;
    std::recursive_mutex mutex;
    bool active = true;
};

class SystemWorkspaceApplicationLifecycle::Registration final : public Observation {
public:
    Registration(std::weak_ptr<Registry> registry, std::shared_ptr<Entry> entry)
        : registry_(std::move(registry)), entry_(std::move(entry)) {}
    ~Registration() override {
        {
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
    try {
        source_ = std::make_unique<platform::X11EventSource>(
            displayName, std::move(entries), [this](const platform::X11ApplicationEvent& event) {
                if (event.kind == platform::X11ApplicationEvent::Kind::activated) return;
                report(WorkspaceApplicationFocusTracker::focusEvent(event));
            });
    } catch (const platform::X11Error& error) {
        platform::logX11Fault("application launches and terminations are unavailable: " + error.message());
    }
}

SystemWorkspaceApplicationLifecycle::~SystemWorkspaceApplicationLifecycle() { source_.reset(); }

std::vector<core::TrackedApplication> SystemWorkspaceApplicationLifecycle::runningApplications() {
    return running_ ? running_() : std::vector<core::TrackedApplication>{};
}

std::unique_ptr<core::WorkspaceApplicationLifecycle::Observation> SystemWorkspaceApplicationLifecycle::observe(
    core::ApplicationFocusEventKind kind, Observer observer) {
    auto entry = std::make_shared<Entry>();
    entry->kind = kind;
    entry->observer = std::move(observer);
    {
        const std::lock_guard lock(registry_->mutex);
        registry_->entries.push_back(entry);
    }
    return std::make_unique<Registration>(registry_, std::move(entry));
}

void SystemWorkspaceApplicationLifecycle::report(const core::ApplicationFocusEvent& event) {
    std::vector<std::shared_ptr<Entry>> targets;
    {
        const std::lock_guard lock(registry_->mutex);
        for (const auto& entry : registry_->entries) {
            if (entry->kind == event.kind) targets.push_back(entry);
        }
    }
    for (const auto& entry : targets) {
        const std::lock_guard lock(entry->mutex);
        if (entry->active) entry->observer(event);
    }
}

}  // namespace zentavo::platform
