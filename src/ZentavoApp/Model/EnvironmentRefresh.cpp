/*
 * Reads the desktop's state off the main actor and applies it on the main actor to the published
 * environment, audio, source and output values. A full refresh goes in order: permissions and
 * displays, then applications if screen recording is granted, then abandoned recordings. Saved
 * settings are matched to what is present and written back only when that changes them. Coroutines
 * test the lifetime handle after an await before they touch a member, and a generation counter
 * lets only the newest application discovery publish its list.
 */
#include "ZentavoApp/Model/EnvironmentRefresh.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/MainActor.h"

#include "ZentavoCore/Selection/ApplicationSelectionReconciler.h"
#include "ZentavoCore/Selection/DisplaySelectionReconciler.h"

#include <algorithm>

namespace zentavo::app {

// The read captures the providers and not this object, because it may still be running when this
// object is gone. Members initialise in declaration order, so c_ must stay declared ahead of
// reads_, whose captures are taken from it. Without a pointer provider the position stays unset
// and apply skips that step.
EnvironmentRefresh::EnvironmentRefresh(Context context)
    : c_(std::move(context)),
      reads_([permissions = c_.permissionManager, displays = c_.displayProvider, pointer = c_.cursorPositionProvider] {
          Reading reading;
          reading.permissions = permissions->status();
          reading.microphones = permissions->microphoneDevices();
          reading.displays = displays->displays();
          if (pointer) reading.pointer = pointer->positionWithBottomLeftOrigin();
          return reading;
      }) {}

// Permissions, microphones, displays, the display selections matched to them, and the
// pointer's display: read off the main actor, applied in one step.
asio::awaitable<void> EnvironmentRefresh::refreshDisplaysAndPermissions() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    const ModelLifetime lifetime = c_.lifetime;
    const Reading reading = co_await reads_.next();
    if (isAlive(lifetime)) apply(reading);
}

// Contains no await, so no other main-actor task can run between these publishes and see new
// displays beside old permissions.
void EnvironmentRefresh::apply(const Reading& reading) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    c_.environment.publish(c_.environment.permissions_, reading.permissions);
    // Only lowers the flag: once the status itself shows the grant, no restart is needed. AppModel
    // raises it when a request is granted but the status does not show it yet.
    if (core::isGranted(c_.environment.permissions_.screenRecording)) c_.environment.publish(c_.environment.screenPermissionNeedsRestart_, false);
    c_.audio.publish(c_.audio.microphones_, reading.microphones);
    const std::vector<core::DisplayDescriptor>& connected = reading.displays;
    c_.sources.publish(c_.sources.displays_, connected);

    std::optional<core::PersistedDisplaySelection> fixed = c_.sources.settings_.fixedDisplaySelection;
    // Settings may hold a fixed display ID without a saved selection. The ID is then looked up
    // among the remembered selections and accepted only if exactly one carries it: with IDs 1, 2
    // and 2, a fixed ID of 1 is adopted, while 2 is ambiguous and leaves fixed empty.
    if (!fixed && c_.sources.settings_.fixedDisplayID) {
        std::vector<core::PersistedDisplaySelection> matches;
        for (const auto& selection : c_.sources.settings_.displaySelections) {
            if (selection.lastKnownDisplayID == c_.sources.settings_.fixedDisplayID) matches.push_back(selection);
        }
        if (matches.size() == 1) {
            fixed = matches.front();
            fixed->isAllowed = true;
        }
    }
    // The fixed display is reconciled alone, as a list of one marked allowed. The first allowed
    // entry that comes back replaces it, and if there is none the fixed selection becomes empty.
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
        c_.sources.settings_.displaySelections, connected, c_.sources.settings_.displaySelectionInitialized,
        c_.sources.settings_.sourceMode == core::SourceMode::followMouse);
    // The saved ID is out of date only when the fixed display is connected under another one: a
    // saved 3 against a last known 5 must be rewritten. An absent or disconnected display leaves
    // the ID as it is.
    const bool fixedIDCurrent = !fixed || !fixed->isConnected || c_.sources.settings_.fixedDisplayID == fixed->lastKnownDisplayID;
    // Settings are written only if one of these parts differs, so a refresh that finds nothing new
    // does not set them again.
    if (reconciled.selections != c_.sources.settings_.displaySelections ||
        reconciled.selectionInitialized != c_.sources.settings_.displaySelectionInitialized ||
        fixed != c_.sources.settings_.fixedDisplaySelection || !fixedIDCurrent) {
        core::RecordingSettings next = c_.sources.settings_;
        next.displaySelections = reconciled.selections;
        next.displaySelectionInitialized = reconciled.selectionInitialized;
        next.fixedDisplaySelection = fixed;
        if (fixed && fixed->isConnected) next.fixedDisplayID = fixed->lastKnownDisplayID;
        c_.sourceChoices.setSettings(std::move(next));
    }
    if (reading.pointer) c_.sourceChoices.showPointerAt(*reading.pointer);
}

asio::awaitable<void> EnvironmentRefresh::refreshEnvironment() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    const ModelLifetime lifetime = c_.lifetime;
    co_await refreshDisplaysAndPermissions();
    if (!isAlive(lifetime)) co_return;
    // Tested after the refresh above, which has just published the current status. Abandoned
    // recordings are looked up with or without the grant.
    if (!core::isGranted(c_.environment.permissions_.screenRecording)) {
        c_.sources.publish(c_.sources.applicationDiscoveryMessage_, std::optional<std::string>("Grant Screen Recording access to discover applications."));
    } else {
        co_await refreshApplications();
        if (!isAlive(lifetime)) co_return;
    }
    auto coordinator = c_.coordinator;
    auto abandoned = co_await coordinator->abandonedRecordings();
    if (isAlive(lifetime)) c_.output.publish(c_.output.abandonedRecordings_, std::move(abandoned));
}

asio::awaitable<void> EnvironmentRefresh::refreshApplications() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    // Tested here as well because this method is also started without a full refresh, as
    // setShowApplicationsWithoutWindows does.
    if (!core::isGranted(c_.environment.permissions_.screenRecording)) {
        c_.sources.publish(c_.sources.applicationDiscoveryMessage_, std::optional<std::string>("Grant Screen Recording access to discover applications."));
        co_return;
    }
    const ModelLifetime lifetime = c_.lifetime;
    // Numbers this discovery so that overlapping ones can be told apart. If the first takes 7 and
    // a second takes 8, the first finds 8 on its return and leaves without publishing; the busy
    // flag stays up until the second lowers it.
    const std::uint64_t generation = ++applicationRefreshGeneration_;
    c_.sources.publish(c_.sources.isRefreshingApplications_, true);
    auto discovery = c_.applicationDiscovery;
    std::vector<core::TrackedApplication> applications;
    std::optional<std::string> failure;
    try {
        applications = co_await discovery->discoverApplications(true);
    } catch (const std::exception& error) {
        // Kept until the lifetime and generation checks have passed, so the error of an overtaken
        // discovery is dropped along with its result.
        failure = error.what();
    }
    if (!isAlive(lifetime)) co_return;
    if (applicationRefreshGeneration_ != generation) co_return;  // a later discovery owns the result
    if (failure) {
        // The earlier application list stays published after a failure; only the message and the
        // busy flag change.
        c_.sources.publish(c_.sources.applicationDiscoveryMessage_, std::optional("Application discovery failed: " + *failure));
        c_.sources.publish(c_.sources.isRefreshingApplications_, false);
        co_return;
    }
    c_.sources.publish(c_.sources.availableApplications_, applications);
    auto reconciled = core::ApplicationSelectionReconciler::reconcile(c_.sources.settings_.applicationSelections, applications);
    if (reconciled != c_.sources.settings_.applicationSelections) {
        core::RecordingSettings next = c_.sources.settings_;
        next.applicationSelections = std::move(reconciled);
        c_.sourceChoices.setSettings(std::move(next));
    }
    c_.sources.publish(c_.sources.applicationDiscoveryMessage_, std::optional<std::string>());
    c_.sources.publish(c_.sources.isRefreshingApplications_, false);
    // Icons read earlier appear with the new list at once; those still unread follow from the task
    // below.
    publishKnownIcons();
    // Not awaited: what waits for this refresh (the abandoned recordings' look) need not wait
    // for icon files too.
    spawnOnMain([this, lifetime, generation]() -> asio::awaitable<void> {
        if (isAlive(lifetime)) co_await refreshApplicationIcons(generation);
    });
}

// Icons come from the applications' desktop entries: the discovered ones first, then the
// remembered selections that are not running. An application known only by name has none.
std::vector<std::pair<std::string, std::string>> EnvironmentRefresh::iconSources() const {
    std::vector<std::pair<std::string, std::string>> sources;
    const auto add = [&](const std::string& id, const std::optional<std::string>& bundle) {
        if (!bundle) return;
        // The first entry for an id wins, so an application that is both running and remembered is
        // listed once, with its discovered bundle.
        if (std::any_of(sources.begin(), sources.end(), [&](const auto& source) { return source.first == id; })) return;
        sources.emplace_back(id, *bundle);
    };
    for (const auto& application : c_.sources.availableApplications_) add(application.id(), application.bundleIdentifier());
    for (const auto& selection : c_.sources.settings_.applicationSelections) add(selection.id(), selection.identity.bundleIdentifier);
    return sources;
}

// The cache has three cases: no key means the entry was not read yet, a key without an image means
// it was read and has no icon, and a key with an image is the one case published. The cache is
// keyed by desktop entry, the published map by application id.
void EnvironmentRefresh::publishKnownIcons() {
    std::map<std::string, QImage> icons;
    for (const auto& [id, entry] : iconSources()) {
        const auto found = iconsByEntry_.find(entry);
        if (found != iconsByEntry_.end() && found->second) icons.emplace(id, *found->second);
    }
    c_.sources.publishIcons(std::move(icons));
}

asio::awaitable<void> EnvironmentRefresh::refreshApplicationIcons(std::uint64_t generation) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (!c_.platform.applicationIcon) co_return;
    std::vector<std::string> unread;
    // Gathers each entry missing from the cache once, so two ids that share an entry cost one
    // read. An entry known to have no icon is in the cache already and is not read again.
    for (const auto& [id, entry] : iconSources()) {
        if (!iconsByEntry_.contains(entry) && std::find(unread.begin(), unread.end(), entry) == unread.end()) {
            unread.push_back(entry);
        }
    }
    if (unread.empty()) co_return;
    const ModelLifetime lifetime = c_.lifetime;
    // Desktop entries, theme folders and icon files: all on the disk, so off the GUI thread.
    auto read = [reader = c_.platform.applicationIcon, unread](std::stop_token stop) {
        std::vector<std::optional<QImage>> images;
        for (const auto& entry : unread) {
            // Checked before each icon, so a stop request waits for at most the reader call in
            // progress; the images read so far are discarded.
            if (stop.stop_requested()) throw CancellationError();
            images.push_back(reader(entry));
        }
        return images;
    };
    const std::vector<std::optional<QImage>> images = co_await runBlocking(std::move(read));
    if (!isAlive(lifetime)) co_return;
    // The indexes match because the read adds exactly one result per entry or throws. Results are
    // cached even if a newer refresh has begun, since they belong to the entry and not to one
    // application list.
    for (std::size_t index = 0; index < unread.size(); ++index) {
        std::optional<QImage> icon = images[index];
        // A null image counts as no icon, so the entry is cached as empty and not published.
        if (icon && icon->isNull()) icon.reset();
        iconsByEntry_.insert_or_assign(unread[index], std::move(icon));
    }
    // A later refresh publishes its own list with these icons once its reads are done.
    if (applicationRefreshGeneration_ == generation) publishKnownIcons();
}

// Publishes the choice at once and refreshes the applications in a separate task, so the caller
// does not wait for discovery. That task tests the lifetime before it uses this, which may be gone
// by then.
void EnvironmentRefresh::setShowApplicationsWithoutWindows(bool show) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    c_.sources.publish(c_.sources.showApplicationsWithoutWindows_, show);
    const ModelLifetime lifetime = c_.lifetime;
    spawnOnMain([this, lifetime]() -> asio::awaitable<void> {
        if (isAlive(lifetime)) co_await refreshApplications();
    });
}

}  // namespace zentavo::app
