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
    const RecordingSessionMode mode = session_.selectedSessionMode_;  // a later change of the picker does not count
    session_.publish(session_.isStartingSession_, true);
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
        session_.publish(session_.isStartingSession_, false);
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
    session_.resetElapsed();
    session_.mediaTimelineHasStarted_ = false;
    session_.publish(session_.activeSessionMode_, std::optional(mode));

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
        liveShare_.publish(liveShare_.isLiveOutputWindowVisible_, true);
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
        if (sources_.settings_.liveAudioRelayEnabled && c_.discordAudioRelayController) {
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
                liveShare_.publish(liveShare_.isLiveOutputWindowVisible_, false);
                session_.publish(session_.activeSessionMode_, std::optional<RecordingSessionMode>());
                applyWindowSharing(WindowSharingType::readOnly);
                if (previews) previews->resumeAfterSession();
                setPresentedError(*relayFailure +
                                  " Disable Experimental Discord Audio Relay to continue with video only.");
                finishStart();
                co_return;
            }
        }
    }
    co_await coordinator->start(sources_.settings_, mode, std::move(liveOutput), std::move(liveAudioOutput));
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
        const RecordingPhase phase = model->session_.recordingState_.phase;
        if (phase == RecordingPhase::paused) {
            if (model->session_.fixedDisplayRecovery_) {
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
        if (auto self = weak.lock(); self && *self) (*self)->session_.publish((*self)->session_.captureLockState_, state);
    });
}

void AppModel::continueFixedDisplayRecovery() {
    if (!session_.fixedDisplayRecovery_ || !session_.fixedDisplayRecovery_->selectedDisplayID) return;
    const std::uint32_t displayID = *session_.fixedDisplayRecovery_->selectedDisplayID;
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
            model->sourceChoices_.writeFixedDisplay(displayID);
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
    const bool records = model->session_.recordsToDisk();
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
        model.session_.tickElapsed();
        co_return;
    };
    auto coordinator = c_.coordinator;
    std::function<asio::awaitable<void>(AppModel&)> diagnostics =
        [weak, coordinator](AppModel&) -> asio::awaitable<void> {
        const core::DiagnosticsSnapshot snapshot = co_await coordinator->diagnosticsSnapshot();
        if (auto self = weak.lock(); self && *self) (*self)->session_.publishDiagnostics(snapshot);
    };
    std::function<asio::awaitable<void>(AppModel&)> pointer = [](AppModel& model) -> asio::awaitable<void> {
        model.sourceChoices_.updateCurrentPointerDisplay();
        co_return;
    };
    elapsedTask_ = spawnOnMain([loop, elapsed] { return loop(std::chrono::milliseconds(250), elapsed); });
    diagnosticsTask_ = spawnOnMain([loop, diagnostics] { return loop(std::chrono::milliseconds(1000), diagnostics); });
    pointerTask_ = spawnOnMain([loop, pointer] { return loop(std::chrono::milliseconds(250), pointer); });
}

void AppModel::startApplicationFocusUpdates() {
    if (!c_.applicationFocusProvider) return;
    sources_.publishPointer(sources_.frontmostApplication_, c_.applicationFocusProvider->currentFrontmostApplication());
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
                model->sources_.publishPointer(model->sources_.frontmostApplication_, std::optional(event->application));
                break;
            case core::ApplicationFocusEventKind::launched:
                refresh();
                break;
            case core::ApplicationFocusEventKind::terminated:
                if (model->sources_.frontmostApplication_ && model->sources_.frontmostApplication_->id() == event->application.id()) {
                    model->sources_.publishPointer(model->sources_.frontmostApplication_, provider->currentFrontmostApplication());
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
    environment_.publish(environment_.shortcutError_, c_.shortcutManager->registerShortcuts(environment_.shortcutSettings_, [weak](ShortcutAction action) {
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
