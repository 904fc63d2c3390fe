#include "ZentavoApp/Model/AppModel.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/MainActor.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace zentavo::app {

using core::RecordingPhase;
using core::RecordingSessionMode;

void AppModel::startSession() {
    if (isRunning(startRecordingTask_) || !canStart()) return;
    const RecordingSessionMode mode = selectedSessionMode_;  // a later change of the picker does not count
    publish(isStartingSession_, true);
    const std::weak_ptr<AppModel*> weak = lifetime_;
    auto body = [weak, mode]() -> asio::awaitable<void> {
        auto self = weak.lock();
        if (!self || *self == nullptr) co_return;
        AppModel* model = *self;
        self.reset();
        co_await model->runStart(mode);
    };
    startRecordingTask_ = spawnOnMain(std::move(body));
}

asio::awaitable<void> AppModel::runStart(RecordingSessionMode mode) {
    const std::weak_ptr<AppModel*> weak = lifetime_;
    const auto alive = [&weak] {
        auto self = weak.lock();
        return self && *self != nullptr;
    };
    const auto finishStart = [this] {
        startRecordingTask_.reset();
        publish(isStartingSession_, false);
    };
    auto previews = c_.sourcePreviews;
    auto coordinator = c_.coordinator;
    if (previews) co_await previews->suspendForSession();
    if (!alive()) co_return;
    co_await refreshEnvironment();
    if (!alive()) co_return;
    if (const auto reason = startDisabledReason()) {
        setPresentedError(*reason);
        if (previews) previews->resumeAfterSession();
        finishStart();
        co_return;
    }
    resetElapsed();
    mediaTimelineHasStarted_ = false;
    publish(activeSessionMode_, std::optional(mode));

    std::optional<core::LiveOutputDestination> liveOutput;
    std::optional<core::LiveAudioOutputDestination> liveAudioOutput;
    if (mode == RecordingSessionMode::record) {
        applyWindowSharing(WindowSharingType::readOnly);
    } else {
        liveOutputEpoch_ =
            liveOutputEpoch_ == std::numeric_limits<std::uint64_t>::max() ? 1 : liveOutputEpoch_ + 1;
        const std::uint64_t epoch = liveOutputEpoch_;
        auto liveWindow = c_.liveOutputController;
        if (liveWindow) {
            co_await liveWindow->beginSession(epoch);
            if (!alive()) co_return;
        }
        publish(isLiveOutputWindowVisible_, true);
        applyWindowSharing(WindowSharingType::none);
        if (liveWindow) {
            const std::weak_ptr<LiveOutputWindowControlling> weakWindow = liveWindow;
            core::LiveOutputDestination destination;
            destination.sink = liveWindow->sink();
            destination.epoch = epoch;
            // The coordinator calls the barriers from its own actor; each hops to the main actor.
            destination.pauseBarrier = [weakWindow]() -> asio::awaitable<void> {
                auto op = [weakWindow]() -> asio::awaitable<void> {
                    if (auto window = weakWindow.lock()) co_await window->presentPaused();
                };
                co_await MainActor::shared().call(std::move(op));
            };
            destination.resumeBarrier = [weakWindow](RationalTime notBefore) -> asio::awaitable<void> {
                auto op = [weakWindow, notBefore]() -> asio::awaitable<void> {
                    if (auto window = weakWindow.lock()) co_await window->presentResuming(notBefore);
                };
                co_await MainActor::shared().call(std::move(op));
            };
            destination.terminalBarrier = [weakWindow](std::optional<std::string> message) -> asio::awaitable<void> {
                auto op = [weakWindow, message]() -> asio::awaitable<void> {
                    auto window = weakWindow.lock();
                    if (!window) co_return;
                    if (message) {
                        co_await window->presentFailure(*message);
                    } else {
                        co_await window->presentEnded();
                    }
                };
                co_await MainActor::shared().call(std::move(op));
            };
            liveOutput = std::move(destination);
        }
        if (settings_.liveAudioRelayEnabled && c_.discordAudioRelayController) {
            std::optional<std::string> relayFailure;
            try {
                liveAudioOutput = c_.discordAudioRelayController->prepareSession();
            } catch (const Error& error) {
                relayFailure = error.message();
            } catch (const std::exception& error) {
                relayFailure = error.what();
            }
            if (relayFailure) {
                if (liveWindow) {
                    co_await liveWindow->presentEnded();
                    if (!alive()) co_return;
                }
                publish(isLiveOutputWindowVisible_, false);
                publish(activeSessionMode_, std::optional<RecordingSessionMode>());
                applyWindowSharing(WindowSharingType::readOnly);
                if (previews) previews->resumeAfterSession();
                setPresentedError(*relayFailure +
                                  " Disable Experimental Discord Audio Relay to continue with video only.");
                finishStart();
                co_return;
            }
        }
    }
    co_await coordinator->start(settings_, mode, std::move(liveOutput), std::move(liveAudioOutput));
    if (!alive()) co_return;
    finishStart();
}

void AppModel::stopSession() {
    auto coordinator = c_.coordinator;
    spawnOnMain([coordinator]() -> asio::awaitable<void> { co_await coordinator->stop(); });
}

void AppModel::pauseOrResume() {
    const std::weak_ptr<AppModel*> weak = lifetime_;
    auto coordinator = c_.coordinator;
    spawnOnMain([weak, coordinator]() -> asio::awaitable<void> {
        auto self = weak.lock();
        if (!self || *self == nullptr) co_return;
        AppModel* model = *self;
        const RecordingPhase phase = model->recordingState_.phase;
        if (phase == RecordingPhase::paused) {
            if (model->fixedDisplayRecovery_) {
                model->setPresentedError("Choose a replacement display before resuming the session.");
                co_return;
            }
            self.reset();
            co_await coordinator->resume();
        } else if (phase == RecordingPhase::recording) {
            self.reset();
            co_await coordinator->pause();
        }
    });
}

void AppModel::toggleCaptureLock() {
    const std::weak_ptr<AppModel*> weak = lifetime_;
    auto coordinator = c_.coordinator;
    spawnOnMain([weak, coordinator]() -> asio::awaitable<void> {
        const core::CaptureLockState state = co_await coordinator->toggleCaptureLock();
        if (auto self = weak.lock(); self && *self) (*self)->publish((*self)->captureLockState_, state);
    });
}

void AppModel::continueFixedDisplayRecovery() {
    if (!fixedDisplayRecovery_ || !fixedDisplayRecovery_->selectedDisplayID) return;
    const std::uint32_t displayID = *fixedDisplayRecovery_->selectedDisplayID;
    const std::weak_ptr<AppModel*> weak = lifetime_;
    auto coordinator = c_.coordinator;
    spawnOnMain([weak, coordinator, displayID]() -> asio::awaitable<void> {
        const bool recovered = co_await coordinator->recoverFixedDisplay(displayID);
        auto self = weak.lock();
        if (!self || *self == nullptr) co_return;
        AppModel* model = *self;
        if (recovered) {
            // Written even though the session is active: the source-selection command would
            // drop it, and the next start would go back to the lost display.
            model->writeFixedDisplay(displayID);
        } else {
            model->setPresentedError(
                "Zentavo could not continue on the selected display. Recheck the connected displays and try again.");
            self.reset();
            co_await model->refreshEnvironment();
        }
    });
}

asio::awaitable<bool> AppModel::stopForTermination() {
    const std::weak_ptr<AppModel*> weak = lifetime_;
    auto coordinator = c_.coordinator;
    co_await coordinator->stop();
    const auto deadline = std::chrono::steady_clock::now() + terminationTimeout_;
    while (std::chrono::steady_clock::now() < deadline) {
        const core::RecordingState state = co_await coordinator->currentState();
        if (state.phase == RecordingPhase::idle || state.phase == RecordingPhase::completed ||
            state.phase == RecordingPhase::failed) {
            co_return true;
        }
        try {
            co_await sleep(std::chrono::milliseconds(50));
        } catch (const CancellationError&) {
        }
    }
    auto self = weak.lock();
    if (!self || *self == nullptr) co_return false;
    AppModel* model = *self;
    const bool records = model->activeSessionMode_ && core::recordsToDisk(*model->activeSessionMode_);
    model->setPresentedError(records ? "Zentavo is still finalizing the recording. Quit was cancelled to protect the file."
                                     : "Zentavo is still ending the live share. Quit was cancelled so the shared "
                                       "output can close safely.");
    co_return false;
}

// Loops: a fixed interval after each pass's work, first work one interval after the start.
void AppModel::startStatusTasks() {
    const std::weak_ptr<AppModel*> weak = lifetime_;
    auto loop = [weak](std::chrono::milliseconds interval,
                       std::function<asio::awaitable<void>(AppModel&)> work) -> asio::awaitable<void> {
        for (;;) {
            if (co_await isCancelled()) co_return;
            try {
                co_await sleep(interval);
            } catch (const CancellationError&) {
            }
            auto self = weak.lock();
            if (!self || *self == nullptr) co_return;
            if (co_await isCancelled()) co_return;
            AppModel* model = *self;
            self.reset();
            co_await work(*model);
        }
    };
    std::function<asio::awaitable<void>(AppModel&)> elapsed = [](AppModel& model) -> asio::awaitable<void> {
        model.tickElapsed();
        co_return;
    };
    auto coordinator = c_.coordinator;
    std::function<asio::awaitable<void>(AppModel&)> diagnostics =
        [weak, coordinator](AppModel&) -> asio::awaitable<void> {
        const core::DiagnosticsSnapshot snapshot = co_await coordinator->diagnosticsSnapshot();
        if (auto self = weak.lock(); self && *self) (*self)->publishDiagnostics(snapshot);
    };
    std::function<asio::awaitable<void>(AppModel&)> pointer = [](AppModel& model) -> asio::awaitable<void> {
        model.updateCurrentPointerDisplay();
        co_return;
    };
    elapsedTask_ = spawnOnMain([loop, elapsed] { return loop(std::chrono::milliseconds(250), elapsed); });
    diagnosticsTask_ = spawnOnMain([loop, diagnostics] { return loop(std::chrono::milliseconds(1000), diagnostics); });
    pointerTask_ = spawnOnMain([loop, pointer] { return loop(std::chrono::milliseconds(250), pointer); });
}

void AppModel::resetElapsed() {
    elapsedTickedAt_ = std::chrono::steady_clock::now();
    if (elapsedSeconds_ == 0.0) return;
    elapsedSeconds_ = 0.0;
    Q_EMIT elapsedChanged();
}

void AppModel::tickElapsed() {
    const auto now = std::chrono::steady_clock::now();
    const double since = std::chrono::duration<double>(now - elapsedTickedAt_).count();
    elapsedTickedAt_ = now;
    if (!mediaTimelineHasStarted_ || (recordingState_.phase != RecordingPhase::recording &&
                                      recordingState_.phase != RecordingPhase::switchingDisplay)) {
        return;
    }
    const double before = elapsedSeconds_;
    elapsedSeconds_ += since;
    // The views show whole seconds: they hear only of a change they would show.
    if (std::trunc(elapsedSeconds_) != std::trunc(before)) Q_EMIT elapsedChanged();
}

void AppModel::startApplicationFocusUpdates() {
    if (!c_.applicationFocusProvider) return;
    publish(frontmostApplication_, c_.applicationFocusProvider->currentFrontmostApplication());
    auto stream = std::make_shared<AsyncStream<core::ApplicationFocusEvent>>(c_.applicationFocusProvider->events());
    const std::weak_ptr<AppModel*> weak = lifetime_;
    auto provider = c_.applicationFocusProvider;
    applicationFocusTask_ = spawnOnMain([weak, stream, provider]() -> asio::awaitable<void> {
        for (;;) {
            auto event = co_await stream->next();
            if (!event) co_return;
            auto self = weak.lock();
            if (!self || *self == nullptr) co_return;
            AppModel* model = *self;
            const auto refresh = [weak] {
                Task<>::spawn(
                    [weak]() -> asio::awaitable<void> {
                        if (auto s = weak.lock(); s && *s) co_await (*s)->refreshApplications();
                    },
                    MainActor::shared().executor());
            };
            switch (event->kind) {
            case core::ApplicationFocusEventKind::activated:
                model->publish(model->frontmostApplication_, std::optional(event->application));
                break;
            case core::ApplicationFocusEventKind::launched:
                refresh();
                break;
            case core::ApplicationFocusEventKind::terminated:
                if (model->frontmostApplication_ && model->frontmostApplication_->id() == event->application.id()) {
                    model->publish(model->frontmostApplication_, provider->currentFrontmostApplication());
                }
                refresh();
                break;
            }
        }
    });
}

void AppModel::configureShortcuts() {
    if (!c_.shortcutManager) return;
    const std::weak_ptr<AppModel*> weak = lifetime_;
    publish(shortcutError_, c_.shortcutManager->registerShortcuts(shortcutSettings_, [weak](ShortcutAction action) {
        if (auto self = weak.lock(); self && *self) (*self)->handleShortcut(action);
    }));
}

void AppModel::handleShortcut(ShortcutAction action) {
    switch (action) {
    case ShortcutAction::startStop:
        if (canOfferStart()) {
            startSession();
        } else if (canStop()) {
            stopSession();
        }
        break;
    case ShortcutAction::pauseResume:
        pauseOrResume();
        break;
    case ShortcutAction::toggleMicrophone:
        toggleMicrophoneMute();
        break;
    case ShortcutAction::toggleCaptureLock:
        if (canToggleCaptureLock()) toggleCaptureLock();
        break;
    }
}

}  // namespace zentavo::app
