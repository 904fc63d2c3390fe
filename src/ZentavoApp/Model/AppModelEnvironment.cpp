/*
 * Brings the published permissions, devices, applications and abandoned recordings up to date and
 * fits the remembered display and application selections to what is found. refreshEnvironment
 * first runs the part that does not wait, because the permission published there decides whether
 * applications are discovered. Changed selections go into a copy of the settings that is handed to
 * setSettings. The model may be destroyed while a coroutine waits, so each takes a weak
 * `lifetime_` handle beforehand and checks it after the wait before touching a member.
 */
#include "ZentavoApp/Model/AppModel.h"

#include "Foundation/Concurrency/Cancellation.h"

#include "ZentavoCore/Selection/ApplicationSelectionReconciler.h"
#include "ZentavoCore/Selection/DisplaySelectionReconciler.h"

#include <algorithm>

namespace zentavo::app {

// The part of the refresh that does not wait: permissions, microphones, displays and the
// display selections matched to them.
void AppModel::refreshDisplaysAndPermissions() {
    environment_.publish(environment_.permissions_, c_.permissionManager->status());
    if (core::isGranted(environment_.permissions_.screenRecording)) environment_.publish(environment_.screenPermissionNeedsRestart_, false);
    audio_.publish(audio_.microphones_, c_.permissionManager->microphoneDevices());
    const std::vector<core::DisplayDescriptor> connected = c_.displayProvider->displays();
    sources_.publish(sources_.displays_, connected);

    std::optional<core::PersistedDisplaySelection> fixed = sources_.settings_.fixedDisplaySelection;
    // Settings may hold just a numeric id. It becomes a full selection only if exactly one
    // remembered display last had it: with id 5 on two of them, fixed stays empty rather than
    // picking one by chance.
    if (!fixed && sources_.settings_.fixedDisplayID) {
        std::vector<core::PersistedDisplaySelection> matches;
        for (const auto& selection : sources_.settings_.displaySelections) {
            if (selection.lastKnownDisplayID == sources_.settings_.fixedDisplayID) matches.push_back(selection);
        }
        if (matches.size() == 1) {
            fixed = matches.front();
            fixed->isAllowed = true;
        }
    }
    if (fixed) {
        // The loop below finds the display again by isAllowed, so the flag must be set before
        // reconciling. If no returned entry is allowed, fixed stays empty, and the comparison
        // further down then clears the stored selection too.
        fixed->isAllowed = true;
        const std::vector<core::PersistedDisplaySelection> one{*fixed};
        const auto reconciled = core::DisplaySelectionReconciler::reconcile(one, connected, true, false);
        fixed.reset();
        for (const auto& selection : reconciled.selections) {
            if (selection.isAllowed) {
                fixed = selection;
                break;
            }
        }
    }
    const auto reconciled = core::DisplaySelectionReconciler::reconcile(
        sources_.settings_.displaySelections, connected, sources_.settings_.displaySelectionInitialized,
        sources_.settings_.sourceMode == core::SourceMode::followMouse);
    // A disconnected display does not make the stored id stale. If a connected one now has id 7
    // while the settings say 3, this is false and 7 is written below, even when nothing else
    // differs.
    const bool fixedIDCurrent = !fixed || !fixed->isConnected || sources_.settings_.fixedDisplayID == fixed->lastKnownDisplayID;
    if (reconciled.selections != sources_.settings_.displaySelections ||
        reconciled.selectionInitialized != sources_.settings_.displaySelectionInitialized ||
        fixed != sources_.settings_.fixedDisplaySelection || !fixedIDCurrent) {
        core::RecordingSettings next = sources_.settings_;
        next.displaySelections = reconciled.selections;
        next.displaySelectionInitialized = reconciled.selectionInitialized;
        next.fixedDisplaySelection = fixed;
        if (fixed && fixed->isConnected) next.fixedDisplayID = fixed->lastKnownDisplayID;
        setSettings(std::move(next));
    }
    sourceChoices_.updateCurrentPointerDisplay();
}

asio::awaitable<void> AppModel::refreshEnvironment() {
    const std::weak_ptr<AppModel*> weak = lifetime_;
    refreshDisplaysAndPermissions();
    if (!core::isGranted(environment_.permissions_.screenRecording)) {
        sources_.publish(sources_.applicationDiscoveryMessage_, std::optional<std::string>("Grant Screen Recording access to discover applications."));
    } else {
        co_await refreshApplications();
        auto self = weak.lock();
        if (!self || *self == nullptr) co_return;
    }
    auto coordinator = c_.coordinator;
    auto abandoned = co_await coordinator->abandonedRecordings();
    if (auto self = weak.lock(); self && *self) (*self)->output_.publish((*self)->output_.abandonedRecordings_, std::move(abandoned));
}

asio::awaitable<void> AppModel::refreshApplications() {
    // Checked here as well because setShowApplicationsWithoutWindows starts a discovery directly.
    // Returning before the busy flag is raised leaves nothing to lower.
    if (!core::isGranted(environment_.permissions_.screenRecording)) {
        sources_.publish(sources_.applicationDiscoveryMessage_, std::optional<std::string>("Grant Screen Recording access to discover applications."));
        co_return;
    }
    const std::weak_ptr<AppModel*> weak = lifetime_;
    // Calls may overlap, and the newest wins. If one call takes 1 and a second takes 2 during its
    // wait, the first finds 2 afterwards and leaves without publishing; the busy flag stays up for
    // the second to lower.
    const std::uint64_t generation = ++applicationRefreshGeneration_;
    sources_.publish(sources_.isRefreshingApplications_, true);
    auto discovery = c_.applicationDiscovery;
    std::vector<core::TrackedApplication> applications;
    std::optional<std::string> failure;
    try {
        applications = co_await discovery->discoverApplications(true);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    auto self = weak.lock();
    if (!self || *self == nullptr) co_return;
    if (applicationRefreshGeneration_ != generation) co_return;  // a later discovery owns the result
    // The failure is reported here, not in the handler, because the lifetime and generation checks
    // must come first. The previous application list and the selections stay.
    if (failure) {
        sources_.publish(sources_.applicationDiscoveryMessage_, std::optional("Application discovery failed: " + *failure));
        sources_.publish(sources_.isRefreshingApplications_, false);
        co_return;
    }
    sources_.publish(sources_.availableApplications_, applications);
    // Reads the selections after the wait, so choices made during the discovery are kept.
    auto reconciled = core::ApplicationSelectionReconciler::reconcile(sources_.settings_.applicationSelections, applications);
    if (reconciled != sources_.settings_.applicationSelections) {
        core::RecordingSettings next = sources_.settings_;
        next.applicationSelections = std::move(reconciled);
        setSettings(std::move(next));
    }
    sources_.publishIcons(resolveApplicationIcons(applications));
    // publish deduces one type from field and value, so a bare nullopt would not compile here.
    sources_.publish(sources_.applicationDiscoveryMessage_, std::optional<std::string>());
    sources_.publish(sources_.isRefreshingApplications_, false);
}

// Icons come from the applications' desktop entries: the discovered ones first, then the
// remembered selections that are not running. An application known only by name has none.
std::map<std::string, QIcon> AppModel::resolveApplicationIcons(const std::vector<core::TrackedApplication>& applications) const {
    std::map<std::string, QIcon> icons;
    if (!c_.platform.applicationIcon) return icons;
    const auto add = [&](const std::string& id, const std::optional<std::string>& bundle) {
        if (!bundle || icons.contains(id)) return;
        // An id without a found icon stays open, so a remembered selection with the same id gets a
        // second lookup.
        if (auto icon = c_.platform.applicationIcon(*bundle)) icons.emplace(id, std::move(*icon));
    };
    for (const auto& application : applications) add(application.id(), application.bundleIdentifier());
    for (const auto& selection : sources_.settings_.applicationSelections) add(selection.id(), selection.identity.bundleIdentifier);
    return icons;
}

void AppModel::setShowApplicationsWithoutWindows(bool show) {
    sources_.publish(sources_.showApplicationsWithoutWindows_, show);
    const std::weak_ptr<AppModel*> weak = lifetime_;
    // Captures the weak handle instead of `this`, since the model may be gone when the coroutine
    // runs.
    spawnOnMain([weak]() -> asio::awaitable<void> {
        if (auto self = weak.lock(); self && *self) co_await (*self)->refreshApplications();
    });
}

void AppModel::showLiveOutputWindow() {
    if (c_.liveOutputController) c_.liveOutputController->showWindow();
    liveShare_.publish(liveShare_.isLiveOutputWindowVisible_, true);
}

}  // namespace zentavo::app
