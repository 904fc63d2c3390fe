/*
 * Turns X server application events into focus events and hands each to the observers registered
 * for its kind. Observers live in a registry shared by the event callback and the registration
 * handles, guarded by its mutex. Running applications are not tracked from these events: they are
 * asked of the discovery source on each call.
 */
#include "ZentavoApp/Shell/SystemWorkspaceLifecycle.h"

#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11EventSource.h"
#include "ZentavoCore/Selection/SystemApplicationDiscoverySource.h"
#include "ZentavoCore/Selection/WorkspaceApplicationFocusTracker.h"

#include <map>

namespace zentavo::app {

// Held by shared pointer, so a registration handle that outlives the lifecycle object can still
// remove its entry. Ids start at 1 and rise, so the map also keeps the observers in the order they
// registered.
struct SystemWorkspaceLifecycle::Registry {
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::pair<core::ApplicationFocusEventKind, Observer>> observers;
};

class SystemWorkspaceLifecycle::Registration final : public Observation {
public:
    Registration(std::shared_ptr<Registry> registry, std::uint64_t id) : registry_(std::move(registry)), id_(id) {}
    ~Registration() override {
        std::lock_guard guard(registry_->mutex);
        registry_->observers.erase(id_);
    }

private:
    std::shared_ptr<Registry> registry_;
    std::uint64_t id_;
};

SystemWorkspaceLifecycle::SystemWorkspaceLifecycle(std::shared_ptr<core::SystemApplicationDiscoverySource> source)
    : source_(std::move(source)), registry_(std::make_shared<Registry>()) {
    try {
        events_ = std::make_unique<platform::X11EventSource>(
            std::string(), std::make_shared<platform::DesktopEntryIndex>(platform::DesktopEntryIndex::standardFolders()),
            [registry = registry_](const platform::X11ApplicationEvent& event) {
                const core::ApplicationFocusEvent focusEvent = core::WorkspaceApplicationFocusTracker::focusEvent(event);
                // Matching observers are copied under the lock and called after it is released. An
                // observer may therefore register another or drop its own handle without
                // deadlocking on the mutex, which is not recursive. A copy taken just before its
                // handle is destroyed can still be called once.
                std::vector<Observer> observers;
                {
                    std::lock_guard guard(registry->mutex);
                    for (const auto& [id, entry] : registry->observers) {
                        if (entry.first == focusEvent.kind) observers.push_back(entry.second);
                    }
                }
                for (const auto& observer : observers) observer(focusEvent);
            });
    } catch (const std::exception&) {
        // Without a server there is nothing to watch; the engine's own start then fails first.
    }
}

SystemWorkspaceLifecycle::~SystemWorkspaceLifecycle() = default;

std::vector<core::TrackedApplication> SystemWorkspaceLifecycle::runningApplications() {
    std::vector<core::TrackedApplication> running;
    for (const auto& application : source_->shareableContent().applications) {
        // An empty bundle identifier is passed as no identifier, so the identity is then made from
        // the name alone.
        running.emplace_back(core::ApplicationIdentity(application.bundleIdentifier.empty()
                                                           ? std::nullopt
                                                           : std::optional<std::string_view>(application.bundleIdentifier),
                                                       application.applicationName),
                             application.applicationName, application.processID, true, 0, false, false);
    }
    return running;
}

// The observer stays registered only while the returned handle lives; a caller that discards it is
// unregistered at once. Without an X server this still succeeds, but no event reaches the
// observer.
std::unique_ptr<SystemWorkspaceLifecycle::Observation> SystemWorkspaceLifecycle::observe(core::ApplicationFocusEventKind kind,
                                                                                          Observer observer) {
    std::lock_guard guard(registry_->mutex);
    const std::uint64_t id = registry_->nextId++;
    registry_->observers.emplace(id, std::make_pair(kind, std::move(observer)));
    return std::make_unique<Registration>(registry_, id);
}

}  // namespace zentavo::app
