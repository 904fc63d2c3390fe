/*
 * Changes the source settings by copying them, editing the copy and passing it to setSettings,
 * which publishes it, saves it and hands the audio levels to the coordinator. Choices of displays,
 * applications and windows return early while a session is active; the microphone mute and
 * writeFixedDisplay do not share that rule. Two flags track the chosen window: whether it has been
 * observed, and whether it has since disappeared. The methods run on the main actor, which
 * protects this shared state without locks.
 */
#include "ZentavoApp/Model/SourceChoices.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/MainActor.h"
#include "ZentavoCore/Discovery/DisplayServerReads.h"
#include "ZentavoCore/Selection/DisplayGeometryMapper.h"

#include <algorithm>

namespace zentavo::app {

SourceChoices::~SourceChoices() {
    if (audioSettingsPropagationTask_) audioSettingsPropagationTask_->cancel();
}

// The old settings are copied before publishing overwrites them, since the follow-up compares the
// two.
void SourceChoices::setSettings(core::RecordingSettings settings) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    const core::RecordingSettings previous = c_.sources.settings_;
    c_.sources.publish(c_.sources.settings_, std::move(settings));
    recordingSettingsChanged(previous);
}

// Equal settings end here, with no save and no call. Otherwise the validated copy is stored and
// sent, while the model keeps the values as given. A failed save is presented, but the audio
// levels still go out.
void SourceChoices::recordingSettingsChanged(const core::RecordingSettings& previous) {
    if (c_.sources.settings_ == previous) return;
    const core::RecordingSettings validated = c_.sources.settings_.validated();
    try {
        c_.settingsStore->save(validated);
    } catch (const std::exception& error) {
        presentError(error.what());
    }
    pendingAudioSettingsUpdate_ =
        PendingAudioSettingsUpdate{validated.systemAudioGain, validated.microphoneGain, validated.microphoneMuted};
    // A running task picks up the pending levels itself, so a second one is not spawned and calls
    // to the coordinator do not overlap.
    if (isRunning(audioSettingsPropagationTask_)) return;
    const ModelLifetime lifetime = c_.lifetime;
    auto coordinator = c_.coordinator;
    // Changes made while a call is in flight coalesce: only the newest levels go next.
    audioSettingsPropagationTask_ = spawnOnMain([this, lifetime, coordinator]() -> asio::awaitable<void> {
        // If the gain goes to 0.5 and then to 0.6 and 0.7 while the call with 0.5 is in flight,
        // the next round sends 0.7 and 0.6 is never sent.
        for (;;) {
            if (!isAlive(lifetime) || co_await isCancelled()) co_return;
            // Taken and cleared before the call, so a change that arrives during the call is kept
            // for the next round.
            const auto pending = pendingAudioSettingsUpdate_;
            pendingAudioSettingsUpdate_.reset();
            if (!pending) {
                // Nothing is awaited between finding no update and this reset, so no change on the
                // main actor can slip in between and be left unsent.
                audioSettingsPropagationTask_.reset();
                co_return;
            }
            co_await coordinator->updateAudioSettings(pending->systemGain, pending->microphoneGain,
                                                      pending->microphoneMuted);
        }
    });
}

// A missing window is marked invalid only if it was observed before, so a stored choice that has
// not yet appeared in a catalog stays unmarked. A window that returns does not lift the mark;
// selectWindow and clearWindowSelection do.
void SourceChoices::windowCatalogDidRefresh() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (c_.sources.settings_.sourceMode == core::SourceMode::selectedWindow && c_.sources.settings_.selectedWindow && c_.sourcePreviews) {
        const auto& chosen = *c_.sources.settings_.selectedWindow;
        const auto windows = c_.sourcePreviews->windows();
        // All three parts must match, so a window of a restarted process does not pass for the
        // chosen one.
        const bool found = std::any_of(windows.begin(), windows.end(), [&chosen](const auto& window) {
            return window.reference.applicationIdentity.id() == chosen.applicationIdentity.id() &&
                   window.reference.processIdentifier == chosen.processIdentifier &&
                   window.reference.windowID == chosen.windowID;
        });
        if (found) {
            if (!c_.sources.selectedWindowInvalidated_) selectedWindowWasObserved_ = true;
        } else if (selectedWindowWasObserved_) {
            c_.sources.publish(c_.sources.selectedWindowInvalidated_, true);
        }
    }
    // The window list is part of what the sources show.
    Q_EMIT c_.sources.changed();
}

void SourceChoices::setDisplayAllowed(const std::string& persistentIdentifier, bool allowed) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (c_.session.isSessionActive()) return;
    core::RecordingSettings next = c_.sources.settings_;
    auto entry = std::find_if(next.displaySelections.begin(), next.displaySelections.end(),
                              [&](const auto& s) { return s.persistentIdentifier == persistentIdentifier; });
    if (entry == next.displaySelections.end()) return;
    // Counted before the change: with two displays allowed, one may be turned off; with one, the
    // request is refused.
    const auto allowedCount = std::count_if(next.displaySelections.begin(), next.displaySelections.end(),
                                            [](const auto& s) { return s.isAllowed; });
    if (!allowed && allowedCount < 2) {
        presentError("At least one display must remain allowed.");
        return;
    }
    entry->isAllowed = allowed;
    setSettings(std::move(next));
}

// The guarded entry for an ordinary choice; the recovery of a running session calls
// writeFixedDisplay directly.
void SourceChoices::setFixedDisplay(std::optional<std::uint32_t> displayID) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (c_.session.isSessionActive()) return;
    writeFixedDisplay(displayID);
}

// The ID and the persisted selection change together. The old selection is cleared first, so an ID
// that is not among the known displays is stored alone and not beside another display's
// description. An empty ID clears both.
void SourceChoices::writeFixedDisplay(std::optional<std::uint32_t> displayID) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    core::RecordingSettings next = c_.sources.settings_;
    next.fixedDisplayID = displayID;
    next.fixedDisplaySelection.reset();
    if (displayID) {
        for (const auto& display : c_.sources.displays_) {
            if (display.id == *displayID) {
                next.fixedDisplaySelection = core::PersistedDisplaySelection(display, true);
                break;
            }
        }
    }
    setSettings(std::move(next));
}

// An application without an entry in the list is ignored, not added.
void SourceChoices::setApplicationSelected(const std::string& applicationID, bool selected) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (c_.session.isSessionActive()) return;
    core::RecordingSettings next = c_.sources.settings_;
    auto entry = std::find_if(next.applicationSelections.begin(), next.applicationSelections.end(),
                              [&](const auto& s) { return s.id() == applicationID; });
    if (entry == next.applicationSelections.end()) return;
    entry->isSelected = selected;
    setSettings(std::move(next));
}

void SourceChoices::setApplicationVisibleInDisplayCapture(const std::string& applicationID, bool visible) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (c_.session.isSessionActive()) return;
    if (std::none_of(c_.sources.settings_.applicationSelections.begin(), c_.sources.settings_.applicationSelections.end(),
                     [&](const auto& s) { return s.id() == applicationID; })) {
        return;
    }
    core::RecordingSettings next = c_.sources.settings_;
    // The set holds the applications to keep out, so the sense is reversed: visible removes the
    // ID, hidden inserts it.
    if (visible) {
        next.protectedApplicationIDs.erase(applicationID);
    } else {
        next.protectedApplicationIDs.insert(applicationID);
    }
    setSettings(std::move(next));
}

// Only adds to the selection. With A selected in a list of A, B and C, passing B and X leaves A
// and B selected, and the unknown X is ignored.
void SourceChoices::selectApplications(const std::set<std::string>& applicationIDs) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (c_.session.isSessionActive()) return;
    core::RecordingSettings next = c_.sources.settings_;
    for (auto& selection : next.applicationSelections) {
        if (applicationIDs.contains(selection.id())) selection.isSelected = true;
    }
    setSettings(std::move(next));
}

void SourceChoices::clearApplicationSelection() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (c_.session.isSessionActive()) return;
    core::RecordingSettings next = c_.sources.settings_;
    // The entries stay in the list; only their marks are removed.
    for (auto& selection : next.applicationSelections) selection.isSelected = false;
    setSettings(std::move(next));
}

void SourceChoices::selectWindow(const core::SourcePreviewWindowDescriptor& descriptor) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (c_.session.isSessionActive()) return;
    c_.sources.publish(c_.sources.selectedWindowPresentation_, std::optional(descriptor));
    // A chosen window counts as observed at once, so the next catalog without it can mark it
    // invalid.
    selectedWindowWasObserved_ = true;
    c_.sources.publish(c_.sources.selectedWindowInvalidated_, false);
    core::RecordingSettings next = c_.sources.settings_;
    next.selectedWindow = descriptor.reference;
    setSettings(std::move(next));
}

void SourceChoices::clearWindowSelection() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (c_.session.isSessionActive()) return;
    c_.sources.publish(c_.sources.selectedWindowPresentation_, std::optional<core::SourcePreviewWindowDescriptor>());
    // Forgotten with the choice, so that a later selection from other settings starts as not yet
    // observed.
    selectedWindowWasObserved_ = false;
    c_.sources.publish(c_.sources.selectedWindowInvalidated_, false);
    core::RecordingSettings next = c_.sources.settings_;
    next.selectedWindow.reset();
    setSettings(std::move(next));
}

void SourceChoices::toggleMicrophoneMute() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    // A Live Share session captures no microphone.
    if (c_.session.isSessionActive() && c_.session.currentSessionMode() == core::RecordingSessionMode::liveShare) return;
    // Allowed during a session that records; setSettings passes the new state on to the
    // coordinator.
    core::RecordingSettings next = c_.sources.settings_;
    next.microphoneMuted = !next.microphoneMuted;
    setSettings(std::move(next));
}

// Without a provider the pointer's display stays as it was. The read owns its provider and does
// not touch this object, which may be gone when the answer comes.
asio::awaitable<void> SourceChoices::updateCurrentPointerDisplay() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (!c_.cursorPositionProvider) co_return;
    const ModelLifetime lifetime = c_.lifetime;
    auto read = [provider = c_.cursorPositionProvider] { return provider->positionWithBottomLeftOrigin(); };
    const core::Point location = co_await core::readDisplayServer(std::move(read));
    if (isAlive(lifetime)) showPointerAt(location);
}

void SourceChoices::showPointerAt(core::Point location) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    // The display shown so far goes to the mapper as the preferred one.
    std::optional<std::uint32_t> preferred;
    if (c_.sources.currentPointerDisplay_) preferred = c_.sources.currentPointerDisplay_->id;
    c_.sources.publishPointer(c_.sources.currentPointerDisplay_, core::DisplayGeometryMapper::display(location, c_.sources.displays_, preferred));
}
}  // namespace zentavo::app
