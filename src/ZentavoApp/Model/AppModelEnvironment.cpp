#include "ZentavoApp/Model/AppModel.h"

#include "Foundation/Concurrency/Cancellation.h"

#include "ZentavoCore/Selection/ApplicationSelectionReconciler.h"
#include "ZentavoCore/Selection/DisplayGeometryMapper.h"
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
    updateCurrentPointerDisplay();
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
    if (!core::isGranted(environment_.permissions_.screenRecording)) {
        sources_.publish(sources_.applicationDiscoveryMessage_, std::optional<std::string>("Grant Screen Recording access to discover applications."));
        co_return;
    }
    const std::weak_ptr<AppModel*> weak = lifetime_;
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
    if (failure) {
        sources_.publish(sources_.applicationDiscoveryMessage_, std::optional("Application discovery failed: " + *failure));
        sources_.publish(sources_.isRefreshingApplications_, false);
        co_return;
    }
    sources_.publish(sources_.availableApplications_, applications);
    auto reconciled = core::ApplicationSelectionReconciler::reconcile(sources_.settings_.applicationSelections, applications);
    if (reconciled != sources_.settings_.applicationSelections) {
        core::RecordingSettings next = sources_.settings_;
        next.applicationSelections = std::move(reconciled);
        setSettings(std::move(next));
    }
    sources_.publishIcons(resolveApplicationIcons(applications));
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
        if (auto icon = c_.platform.applicationIcon(*bundle)) icons.emplace(id, std::move(*icon));
    };
    for (const auto& application : applications) add(application.id(), application.bundleIdentifier());
    for (const auto& selection : sources_.settings_.applicationSelections) add(selection.id(), selection.identity.bundleIdentifier);
    return icons;
}

void AppModel::setSettings(core::RecordingSettings settings) {
    const core::RecordingSettings previous = sources_.settings_;
    sources_.publish(sources_.settings_, std::move(settings));
    recordingSettingsChanged(previous);
}

void AppModel::recordingSettingsChanged(const core::RecordingSettings& previous) {
    if (sources_.settings_ == previous) return;
    const core::RecordingSettings validated = sources_.settings_.validated();
    try {
        c_.settingsStore->save(validated);
    } catch (const std::exception& error) {
        setPresentedError(std::string(error.what()));
    }
    pendingAudioSettingsUpdate_ =
        PendingAudioSettingsUpdate{validated.systemAudioGain, validated.microphoneGain, validated.microphoneMuted};
    if (isRunning(audioSettingsPropagationTask_)) return;
    const std::weak_ptr<AppModel*> weak = lifetime_;
    auto coordinator = c_.coordinator;
    // Changes made while a call is in flight coalesce: only the newest levels go next.
    audioSettingsPropagationTask_ = spawnOnMain([weak, coordinator]() -> asio::awaitable<void> {
        for (;;) {
            auto self = weak.lock();
            if (!self || *self == nullptr || co_await isCancelled()) co_return;
            AppModel* model = *self;
            const auto pending = model->pendingAudioSettingsUpdate_;
            model->pendingAudioSettingsUpdate_.reset();
            if (!pending) {
                model->audioSettingsPropagationTask_.reset();
                co_return;
            }
            self.reset();
            co_await coordinator->updateAudioSettings(pending->systemGain, pending->microphoneGain,
                                                      pending->microphoneMuted);
        }
    });
}

void AppModel::windowCatalogDidRefresh() {
    if (sources_.settings_.sourceMode == core::SourceMode::selectedWindow && sources_.settings_.selectedWindow && c_.sourcePreviews) {
        const auto& chosen = *sources_.settings_.selectedWindow;
        const auto windows = c_.sourcePreviews->windows();
        const bool found = std::any_of(windows.begin(), windows.end(), [&chosen](const auto& window) {
            return window.reference.applicationIdentity.id() == chosen.applicationIdentity.id() &&
                   window.reference.processIdentifier == chosen.processIdentifier &&
                   window.reference.windowID == chosen.windowID;
        });
        if (found) {
            if (!sources_.selectedWindowInvalidated_) selectedWindowWasObserved_ = true;
        } else if (selectedWindowWasObserved_) {
            sources_.publish(sources_.selectedWindowInvalidated_, true);
        }
    }
    // The window list is part of what the sources show.
    Q_EMIT sources_.changed();
}

void AppModel::setDisplayAllowed(const std::string& persistentIdentifier, bool allowed) {
    if (isSessionActive()) return;
    core::RecordingSettings next = sources_.settings_;
    auto entry = std::find_if(next.displaySelections.begin(), next.displaySelections.end(),
                              [&](const auto& s) { return s.persistentIdentifier == persistentIdentifier; });
    if (entry == next.displaySelections.end()) return;
    const auto allowedCount = std::count_if(next.displaySelections.begin(), next.displaySelections.end(),
                                            [](const auto& s) { return s.isAllowed; });
    if (!allowed && allowedCount < 2) {
        setPresentedError(std::string("At least one display must remain allowed."));
        return;
    }
    entry->isAllowed = allowed;
    setSettings(std::move(next));
}

void AppModel::setFixedDisplay(std::optional<std::uint32_t> displayID) {
    if (isSessionActive()) return;
    writeFixedDisplay(displayID);
}

void AppModel::writeFixedDisplay(std::optional<std::uint32_t> displayID) {
    core::RecordingSettings next = sources_.settings_;
    next.fixedDisplayID = displayID;
    next.fixedDisplaySelection.reset();
    if (displayID) {
        for (const auto& display : sources_.displays_) {
            if (display.id == *displayID) {
                next.fixedDisplaySelection = core::PersistedDisplaySelection(display, true);
                break;
            }
        }
    }
    setSettings(std::move(next));
}

void AppModel::setApplicationSelected(const std::string& applicationID, bool selected) {
    if (isSessionActive()) return;
    core::RecordingSettings next = sources_.settings_;
    auto entry = std::find_if(next.applicationSelections.begin(), next.applicationSelections.end(),
                              [&](const auto& s) { return s.id() == applicationID; });
    if (entry == next.applicationSelections.end()) return;
    entry->isSelected = selected;
    setSettings(std::move(next));
}

void AppModel::setApplicationVisibleInDisplayCapture(const std::string& applicationID, bool visible) {
    if (isSessionActive()) return;
    if (std::none_of(sources_.settings_.applicationSelections.begin(), sources_.settings_.applicationSelections.end(),
                     [&](const auto& s) { return s.id() == applicationID; })) {
        return;
    }
    core::RecordingSettings next = sources_.settings_;
    if (visible) {
        next.protectedApplicationIDs.erase(applicationID);
    } else {
        next.protectedApplicationIDs.insert(applicationID);
    }
    setSettings(std::move(next));
}

void AppModel::selectApplications(const std::set<std::string>& applicationIDs) {
    if (isSessionActive()) return;
    core::RecordingSettings next = sources_.settings_;
    for (auto& selection : next.applicationSelections) {
        if (applicationIDs.contains(selection.id())) selection.isSelected = true;
    }
    setSettings(std::move(next));
}

void AppModel::clearApplicationSelection() {
    if (isSessionActive()) return;
    core::RecordingSettings next = sources_.settings_;
    for (auto& selection : next.applicationSelections) selection.isSelected = false;
    setSettings(std::move(next));
}

void AppModel::selectWindow(const core::SourcePreviewWindowDescriptor& descriptor) {
    if (isSessionActive()) return;
    sources_.publish(sources_.selectedWindowPresentation_, std::optional(descriptor));
    selectedWindowWasObserved_ = true;
    sources_.publish(sources_.selectedWindowInvalidated_, false);
    core::RecordingSettings next = sources_.settings_;
    next.selectedWindow = descriptor.reference;
    setSettings(std::move(next));
}

void AppModel::clearWindowSelection() {
    if (isSessionActive()) return;
    sources_.publish(sources_.selectedWindowPresentation_, std::optional<core::SourcePreviewWindowDescriptor>());
    selectedWindowWasObserved_ = false;
    sources_.publish(sources_.selectedWindowInvalidated_, false);
    core::RecordingSettings next = sources_.settings_;
    next.selectedWindow.reset();
    setSettings(std::move(next));
}

void AppModel::setShowApplicationsWithoutWindows(bool show) {
    sources_.publish(sources_.showApplicationsWithoutWindows_, show);
    const std::weak_ptr<AppModel*> weak = lifetime_;
    spawnOnMain([weak]() -> asio::awaitable<void> {
        if (auto self = weak.lock(); self && *self) co_await (*self)->refreshApplications();
    });
}

void AppModel::showLiveOutputWindow() {
    if (c_.liveOutputController) c_.liveOutputController->showWindow();
    liveShare_.publish(liveShare_.isLiveOutputWindowVisible_, true);
}

void AppModel::toggleMicrophoneMute() {
    // A Live Share session captures no microphone.
    if (isSessionActive() && currentSessionMode() == core::RecordingSessionMode::liveShare) return;
    core::RecordingSettings next = sources_.settings_;
    next.microphoneMuted = !next.microphoneMuted;
    setSettings(std::move(next));
}

void AppModel::updateCurrentPointerDisplay() {
    if (!c_.cursorPositionProvider) return;
    const core::Point location = c_.cursorPositionProvider->positionWithBottomLeftOrigin();
    std::optional<std::uint32_t> preferred;
    if (sources_.currentPointerDisplay_) preferred = sources_.currentPointerDisplay_->id;
    sources_.publishPointer(sources_.currentPointerDisplay_, core::DisplayGeometryMapper::display(location, sources_.displays_, preferred));
}

}  // namespace zentavo::app
