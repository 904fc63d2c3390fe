/*
 * Keeps the model up to date while it runs: timed loops for elapsed time, diagnostics and the
 * pointer's display, a listener for application focus events, and the registration and handling of
 * shortcuts. The work runs in main-actor tasks stored in members, and these look the model up
 * again through its lifetime handle after waiting, so they stop once it is gone. A shortcut press
 * comes back through handleShortcut, which turns it into a session call.
 */
#include "ZentavoApp/Model/AppModel.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/MainActor.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace zentavo::app {

using core::RecordingPhase;
using core::RecordingSessionMode;

// Loops: a fixed interval after each pass's work, first work one interval after the start.
void AppModel::startStatusTasks() {
    const std::weak_ptr<AppModel*> weak = lifetime_;
    // The loop owns the timing and the lifetime check, and the caller supplies one pass of work.
    // With an interval of 250 ms and a pass that takes 40 ms, passes start about 290 ms apart.
    auto loop = [weak](std::chrono::milliseconds interval,
                       std::function<asio::awaitable<void>(AppModel&)> work) -> asio::awaitable<void> {
        for (;;) {
            if (co_await isCancelled()) co_return;
            try {
                // A cancelled sleep is swallowed here; the cancellation check after the lifetime
                // test then ends the loop before another pass.
                co_await sleep(interval);
            } catch (const CancellationError&) {
            }
            auto self = weak.lock();
            if (!self || *self == nullptr) co_return;
            if (co_await isCancelled()) co_return;
            AppModel* model = *self;
            // Released before the work so that a slow pass does not hold the lifetime handle.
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
        // The model can go away during this await, so the snapshot is published through a fresh
        // lock and not through the reference passed in.
        const core::DiagnosticsSnapshot snapshot = co_await coordinator->diagnosticsSnapshot();
        if (auto self = weak.lock(); self && *self) (*self)->session_.publishDiagnostics(snapshot);
    };
    std::function<asio::awaitable<void>(AppModel&)> pointer = [](AppModel& model) -> asio::awaitable<void> {
        co_await model.sourceChoices_.updateCurrentPointerDisplay();
    };
    // A lambda coroutine reads its captures from the closure object, not from its own frame, so
    // the closure that holds loop has to live as long as the task.
    elapsedTask_ = spawnOnMain([loop, elapsed] { return loop(std::chrono::milliseconds(250), elapsed); });
    diagnosticsTask_ = spawnOnMain([loop, diagnostics] { return loop(std::chrono::milliseconds(1000), diagnostics); });
    pointerTask_ = spawnOnMain([loop, pointer] { return loop(std::chrono::milliseconds(250), pointer); });
}

void AppModel::startApplicationFocusUpdates() {
    if (!c_.applicationFocusProvider) return;
    // Published before the task starts, so there is a frontmost application to show before the
    // first event arrives.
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
            // Discovery is spawned as a task of its own so that it does not hold back the next
            // focus event.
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
                // The frontmost application is asked for again only when the one that quit is the
                // one published; other exits just refresh the list.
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
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (!c_.shortcutManager) return;
    // Raised before the running check, which is how a change reaches a registration already in
    // progress: its loop sees the flag and registers again with the newest settings. Three calls
    // during one registration cost one further pass, not three.
    shortcutRegistrationPending_ = true;
    if (isRunning(shortcutRegistrationTask_)) return;
    const ModelLifetime lifetime = lifetime_;
    auto manager = c_.shortcutManager;
    auto body = [this, lifetime, manager]() -> asio::awaitable<void> {
        while (isAlive(lifetime) && shortcutRegistrationPending_) {
            // Lowered before the settings are read, so a change that arrives during the await
            // raises it again and is not lost.
            shortcutRegistrationPending_ = false;
            const ShortcutSettings settings = environment_.shortcutSettings_;
            // The handler holds only the weak handle, so a press that comes after the model is
            // gone does nothing.
            auto handler = [lifetime](ShortcutAction action) {
                if (auto self = lifetime.lock(); self && *self) (*self)->handleShortcut(action);
            };
            // Runs on a blocking-work thread, so it captures copies and never touches the model.
            auto grab = [manager, settings, handler](std::stop_token) {
                return manager->registerShortcuts(settings, handler);
            };
            std::optional<std::string> error = co_await runBlocking(std::move(grab));
            if (!isAlive(lifetime)) co_return;
            // A newer registration replaces this one's outcome with its own.
            if (!shortcutRegistrationPending_) environment_.publish(environment_.shortcutError_, std::move(error));
        }
        if (isAlive(lifetime)) shortcutRegistrationTask_.reset();
    };
    shortcutRegistrationTask_ = spawnOnMain(std::move(body));
}

void AppModel::handleShortcut(ShortcutAction action) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    switch (action) {
    case ShortcutAction::startStop:
        // One shortcut both starts and stops: starting is tried first, then stopping, and a press
        // in a state that allows neither is ignored.
        if (session_.canOfferStart()) {
            startSession();
        } else if (session_.canStop()) {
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
        if (session_.canToggleCaptureLock(sources_.settings().sourceMode)) toggleCaptureLock();
        break;
    }
}

}  // namespace zentavo::app
