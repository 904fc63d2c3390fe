/*
 * Connects the application's observable models to the recording coordinator and the platform
 * services. The constructor loads the stored values, installs callbacks and then starts the
 * background tasks. From then on coordinator events pass through one loop into apply(), which
 * publishes them to the session, source and output models and drives the overlay and the live
 * window. Callbacks and tasks that may outlast the model hold a weak reference to a shared cell
 * with its address; the destructor clears that cell, so they look there before they touch the
 * model.
 */
#include "ZentavoApp/Model/AppModel.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoCore/Coordinator/LiveAudienceText.h"
#include "ZentavoApp/Previews/SourcePreviewStoreControl.h"

#include <asio/post.hpp>

namespace zentavo::app {

using core::RecordingCoordinatorEvent;
using core::RecordingPhase;

// The collaborators are moved into c_, and the initializers after it read them there, as
// `collaborators` is emptied by the move. Members are initialized in the order the class declares
// them, so c_ and lifetime_ have to stay declared before the helpers that take them.
AppModel::AppModel(AppModelCollaborators collaborators, QObject* parent)
    : QObject(parent),
      c_(std::move(collaborators)),
      lifetime_(std::make_shared<AppModel*>(this)),
      readiness_(session_, sources_, audio_, environment_, c_.sourcePreviews),
      sourceChoices_({sources_, session_, c_.settingsStore, c_.coordinator, c_.sourcePreviews, c_.cursorPositionProvider,
                      lifetime_}),
      environmentRefresh_({environment_, audio_, sources_, output_, sourceChoices_, c_.permissionManager,
                           c_.displayProvider, c_.cursorPositionProvider, c_.applicationDiscovery, c_.coordinator, c_.platform, lifetime_}),
      sessionCommands_({session_, liveShare_, sources_, readiness_, sourceChoices_, c_.coordinator, c_.sourcePreviews,
                        c_.liveOutputController, c_.discordAudioRelayController,
                        [this](WindowSharingType type) { applyWindowSharing(type); },
                        [this] { return refreshEnvironment(); }, lifetime_}),
      outputFolder_({output_, sources_, session_, [this](core::RecordingSettings next) { setSettings(std::move(next)); },
                     c_.platform, c_.defaults, c_.coordinator, lifetime_}),
      permissionActions_({environment_, session_, readiness_, c_.permissionManager, c_.permissionResetLauncher,
                          c_.sourcePreviews, c_.platform, c_.defaults, [this] { return refreshEnvironment(); },
                          lifetime_}) {
    if (c_.sessionClock) session_.useClock(c_.sessionClock);
    // Loading cannot fail: both stores fall back to their defaults.
    sources_.settings_ = c_.settingsStore->load();
    // Asked after load(), whose outcome it reports. Fields are assigned directly here, as nobody
    // can observe the model before its constructor ends.
    if (const auto& reset = c_.settingsStore->lastLoadReset()) output_.settingsResetNotice_ = reset->notice();
    observeSettingsWrites();
    environment_.shortcutSettings_ = ShortcutSettings::load(*c_.defaults);
    environment_.firstRunCompleted_ = c_.defaults->boolValue(PermissionActions::firstRunCompletedKey);

    // The collaborators are shared and can outlive the model, so what is installed in them gets
    // this weak reference and not `this`.
    const std::weak_ptr<AppModel*> weak = lifetime_;
    if (c_.liveOutputController) {
        auto coordinator = c_.coordinator;
        c_.liveOutputController->failureHandler = [weak, coordinator](std::string message) -> asio::awaitable<void> {
            if (auto self = weak.lock()) {
                (*self)->setPresentedError(message);
                // Uses the captured coordinator, not the model's: the model may be destroyed while
                // the stop is awaited.
                co_await coordinator->stop();
            }
        };
    }
    if (c_.discordAudioRelayController) {
        // Installed first, then the current state copied, so no change in between is missed.
        c_.discordAudioRelayController->stateHandler = [weak](const DiscordAudioRelayState& state) {
            if (auto self = weak.lock()) (*self)->liveShare_.publish((*self)->liveShare_.discordAudioRelayState_, state);
        };
        liveShare_.discordAudioRelayState_ = c_.discordAudioRelayController->state();
    }
    if (c_.sourcePreviews) {
        c_.sourcePreviews->observeWindowCatalog([weak](std::uint64_t) {
            if (auto self = weak.lock()) (*self)->sourceChoices_.windowCatalogDidRefresh();
        });
    }
    outputFolder_.restoreOutputFolderAccess();
    observeCoordinator();
    configureShortcuts();
    startStatusTasks();
    startApplicationFocusUpdates();
    {
        // The task holds the coordinator and not the model, so it can finish even if the model
        // goes first.
        auto coordinator = c_.coordinator;
        auto refresh = [coordinator]() -> asio::awaitable<void> { co_await coordinator->refreshTopDonorWatermark(); };
        Task<>::spawn(std::move(refresh), mainExecutor());
    }
    // A constructor cannot await, so the first refresh runs as a task of its own and the model
    // exists before its result is in.
    spawnOnMain([weak]() -> asio::awaitable<void> {
        if (auto self = weak.lock()) co_await (*self)->refreshEnvironment();
    });
}

// Turns the outcome of each settings write into a notice: a failure shows one, and the next
// successful write takes it away.
void AppModel::observeSettingsWrites() {
    // Writes land on a background thread: the outcome is handed to the GUI thread as it is.
    const std::weak_ptr<AppModel*> weak = lifetime_;
    const std::filesystem::path file = c_.defaults->file();
    // Taken now and captured, so that the handler has no need to touch the model from the writing
    // thread.
    auto executor = mainExecutor();
    auto show = [weak, file](const std::optional<std::string>& failure) {
        const auto self = weak.lock();
        // The lock fails once the cell is gone. The null check covers a cell that a suspended task
        // still holds after the model was destroyed.
        if (!self || *self == nullptr) return;
        auto& output = (*self)->output_;
        // Stays empty after a success, and publishing it empty removes an earlier notice.
        std::optional<std::string> notice;
        if (failure) notice = OutputModel::settingsWriteNotice(file, *failure);
        output.publish(output.settingsWriteNotice_, std::move(notice));
    };
    // Installed before lastWriteFailure() is read below, so a failure that falls between the two
    // steps is not lost.
    c_.defaults->setWriteOutcomeHandler([executor, show](const std::optional<std::string>& failure) {
        asio::post(executor, [show, failure] { show(failure); });
    });
    // A write that failed before the model existed (the store is older) is told as well.
    if (const auto failure = c_.defaults->lastWriteFailure()) {
        output_.settingsWriteNotice_ = OutputModel::settingsWriteNotice(file, *failure);
    }
}

// Cuts the links from outside first, then cancels the model's own tasks. The order matters because
// callbacks and tasks find the model through the lifetime cell.
AppModel::~AppModel() {
    // Before the lifetime ends: no write's outcome reaches a model being destroyed.
    c_.defaults->setWriteOutcomeHandler({});
    *lifetime_ = nullptr;
    // Releasing the cell would not be enough: a task that has locked it keeps it alive, and the
    // null written above is what tells that task the model is gone.
    lifetime_.reset();
    for (auto* task : {&eventTask_, &elapsedTask_, &diagnosticsTask_, &pointerTask_, &applicationFocusTask_,
                       &shortcutRegistrationTask_}) {
        // Cancelling only asks a task to end, so a task that resumes later still has to check the
        // cell.
        if (*task) (*task)->cancel();
    }
    if (c_.sourcePreviews) {
        auto previews = c_.sourcePreviews;
        // Stopping is posted rather than done inside the destructor; the captured reference keeps
        // the previews alive until then.
        asio::post(mainExecutor(), [previews] { previews->stop(); });
    }
    // These controllers may live on in other hands, so they must not keep handlers made for this
    // model.
    if (c_.liveOutputController) c_.liveOutputController->failureHandler = nullptr;
    if (c_.discordAudioRelayController) c_.discordAudioRelayController->stateHandler = nullptr;
    // The coordinator is not stopped: a running session is left to it.
}

asio::any_io_executor AppModel::mainExecutor() const { return MainActor::shared().executor(); }

// Gives null when there are no previews or when they are another implementation. The pointer is
// borrowed: ownership stays with the control.
SourcePreviewStore* AppModel::sourcePreviewStore() const {
    const auto* control = dynamic_cast<const SourcePreviewStoreControl*>(c_.sourcePreviews.get());
    return control != nullptr ? control->store().get() : nullptr;
}

// Creates the overlay on first use, so a caller that only wants to hide it should look at
// overlayController_ instead. Without a factory the result is null, which callers have to check.
OverlayPanelControlling* AppModel::overlayController() {
    if (!overlayController_ && c_.overlayControllerFactory) {
        overlayController_ = c_.overlayControllerFactory();
        if (overlayController_) overlayController_->setSharingType(WindowSharingType::readOnly);
    }
    return overlayController_.get();
}

// Events are read one at a time and each is applied completely (slate changes included)
// before the next one is taken.
void AppModel::observeCoordinator() {
    // Observing again replaces the earlier loop; two loops would compete for events or apply them
    // twice.
    if (eventTask_) eventTask_->cancel();
    const std::weak_ptr<AppModel*> weak = lifetime_;
    auto coordinator = c_.coordinator;
    auto loop = [weak, coordinator]() -> asio::awaitable<void> {
        auto events = coordinator->events();
        for (;;) {
            auto event = co_await events.next();
            // An empty result means that the stream has ended.
            if (!event) co_return;
            // Locked only once an event has arrived, and released before the next wait, so an idle
            // loop does not hold the cell. The lock keeps the cell alive, not the model, which can
            // still end during apply().
            auto self = weak.lock();
            if (!self || *self == nullptr) co_return;
            AppModel* model = *self;
            // Awaited before the next event is taken: a new session's state cannot overtake the
            // closing slate of the one before.
            co_await model->apply(std::move(*event));
        }
    };
    eventTask_ = spawnOnMain(std::move(loop));
}

void AppModel::applyWindowSharing(WindowSharingType type) {
    if (c_.updateMainWindowSharingType) c_.updateMainWindowSharingType(type);
    // Creates the overlay when there is none yet, so it already has the right sharing type when it
    // is first shown.
    if (auto* overlay = overlayController()) overlay->setSharingType(type);
}

// An event holds one alternative, so one branch at most runs. Only a state change can suspend; the
// others are applied without a break. The event is taken by value so that its parts stay valid
// while that branch waits.
asio::awaitable<void> AppModel::apply(RecordingCoordinatorEvent event) {
    if (auto* e1 = std::get_if<RecordingCoordinatorEvent::StateChanged>(&event.value)) {
        co_await applyState(e1->state, e1->liveAudienceMessage);
    } else if (auto* e2 = std::get_if<RecordingCoordinatorEvent::ActiveDisplayChanged>(&event.value)) {
        session_.publish(session_.activeDisplay_, std::optional(e2->display));
        if (auto* overlay = overlayController()) overlay->moveToDisplay(e2->display);
    } else if (auto* e3 = std::get_if<RecordingCoordinatorEvent::FrontmostApplicationChanged>(&event.value)) {
        sources_.publishPointer(sources_.frontmostApplication_, e3->application);
    } else if (auto* e4 = std::get_if<RecordingCoordinatorEvent::CapturedApplicationChanged>(&event.value)) {
        session_.publish(session_.capturedApplication_, e4->application);
    } else if (auto* e5 = std::get_if<RecordingCoordinatorEvent::ActiveContentChanged>(&event.value)) {
        session_.publish(session_.activeContentState_, std::optional(e5->state));
        const bool permitted =
            std::holds_alternative<core::ActiveCaptureContentState::CapturingDisplay>(e5->state.value) ||
            std::holds_alternative<core::ActiveCaptureContentState::CapturingApplication>(e5->state.value);
        // The elapsed clock starts when the output first shows permitted content.
        if (!session_.mediaTimelineHasStarted_ && permitted) {
            // Set once, so a later switch between a display and an application does not restart
            // the elapsed time.
            session_.mediaTimelineHasStarted_ = true;
            session_.resetElapsed();
        }
    } else if (auto* e6 = std::get_if<RecordingCoordinatorEvent::CaptureLockChanged>(&event.value)) {
        session_.publish(session_.captureLockState_, e6->state);
    } else if (auto* e7 = std::get_if<RecordingCoordinatorEvent::FixedDisplayRecoveryRequired>(&event.value)) {
        applyRecoveryRequired(*e7);
    } else if (auto* e8 = std::get_if<RecordingCoordinatorEvent::FixedDisplayRecoveryResolved>(&event.value)) {
        // The question is withdrawn before the new display is published, so the old choice is not
        // offered beside it.
        session_.publish(session_.fixedDisplayRecovery_, std::optional<FixedDisplayRecoveryContext>());
        session_.publish(session_.activeDisplay_, std::optional(e8->display));
        if (auto* overlay = overlayController()) overlay->moveToDisplay(e8->display);
    } else if (auto* e9 = std::get_if<RecordingCoordinatorEvent::Warning>(&event.value)) {
        setPresentedError(e9->message);
    } else if (auto* e10 = std::get_if<RecordingCoordinatorEvent::Completed>(&event.value)) {
        output_.publish(output_.lastRecordingURL_, std::optional(e10->file));
    }
    // liveShareCompleted: the state changes that come with it say everything.
}

// Asks the user for a replacement display and preselects one. The event can come again while the
// question is open, so a choice already made is kept as long as that display is still there. After
// it come the suggested display, the main one and the first in the list; an empty list leaves
// nothing selected.
void AppModel::applyRecoveryRequired(const RecordingCoordinatorEvent::FixedDisplayRecoveryRequired& event) {
    sources_.publish(sources_.displays_, event.available);
    const auto available = [&](std::uint32_t id) {
        return std::any_of(event.available.begin(), event.available.end(),
                           [id](const core::DisplayDescriptor& d) { return d.id == id; });
    };
    // With 3 chosen earlier, 1 (main) and 2 available and no suggestion, 3 is dropped and 1 is
    // selected.
    std::optional<std::uint32_t> chosen;
    if (session_.fixedDisplayRecovery_ && session_.fixedDisplayRecovery_->selectedDisplayID &&
        available(*session_.fixedDisplayRecovery_->selectedDisplayID)) {
        chosen = session_.fixedDisplayRecovery_->selectedDisplayID;
    } else if (event.suggested) {
        chosen = event.suggested->id;
    } else if (auto main = std::find_if(event.available.begin(), event.available.end(),
                                        [](const core::DisplayDescriptor& d) { return d.isMain; });
               main != event.available.end()) {
        chosen = main->id;
    } else if (!event.available.empty()) {
        chosen = event.available.front().id;
    }
    session_.publish(session_.fixedDisplayRecovery_,
            std::optional(FixedDisplayRecoveryContext{event.disconnected, event.available, chosen}));
}

// Publishes the state first, then reports its message, then sets the windows for the phase. Phases
// of a running session return from the switch; idle, completed and failed go on to the clean-up at
// the end.
asio::awaitable<void> AppModel::applyState(core::RecordingState state, std::optional<std::string> liveAudienceMessage) {
    const std::weak_ptr<AppModel*> weak = lifetime_;
    // The destructor can run while this coroutine is suspended, so each await is followed by this
    // check before a member is used again. It reads the local weak reference, because lifetime_
    // itself would be gone.
    const auto alive = [&weak] {
        auto self = weak.lock();
        return self && *self != nullptr;
    };
    session_.publish(session_.recordingState_, state);
    const RecordingPhase phase = state.phase;
    const bool lockCapable = sources_.settings_.sourceMode == core::SourceMode::followMouse ||
                             sources_.settings_.sourceMode == core::SourceMode::selectedApplications ||
                             sources_.settings_.sourceMode == core::SourceMode::selectedApplicationsAndDisplays;
    // A session in one of these modes starts with the lock available but open. The test for
    // unsupported leaves a lock the user has already set alone, for instance when recording goes
    // on after a pause.
    if (lockCapable && (phase == RecordingPhase::recording || phase == RecordingPhase::paused) &&
        session_.captureLockState_ == core::CaptureLockState::unsupported()) {
        session_.publish(session_.captureLockState_, core::CaptureLockState::unlocked());
    }
    // Read once before the first await, so the whole function goes by the same answer, and the
    // copied controller stays valid while it is awaited.
    const bool live = session_.isLiveMode();
    auto liveWindow = c_.liveOutputController;
    // The live window is seen by the meeting: it shows the failure without the paths the
    // message carries, and a failure that has no such form is not named there at all.
    const std::string liveText = liveAudienceMessage.value_or(std::string(core::liveAudienceFallbackText));
    if (state.message) {
        const std::string message = *state.message;
        if (phase == RecordingPhase::failed) {
            // The user gets the full message here, while the live window below gets only the text
            // meant for the audience.
            setPresentedError(message);
            if (live && liveWindow) {
                co_await liveWindow->presentFailure(liveText);
                if (!alive()) co_return;
            }
        } else if (phase == RecordingPhase::completed) {
            // The wording depends on whether the session wrote a file: only then can it promise
            // that a recording was saved.
            const bool records = session_.recordsToDisk();
            setPresentedError((records ? "The recording was saved after an interruption: "
                                       : "Live sharing ended after an interruption: ") +
                              message);
        } else if (phase == RecordingPhase::stopping && live && liveWindow) {
            // A message that arrives while stopping is shown to the audience at once, before the
            // session has reached its final phase.
            co_await liveWindow->presentFailure(liveText);
            if (!alive()) co_return;
        }
    }
    switch (phase) {
    case RecordingPhase::recording:
    case RecordingPhase::paused:
    case RecordingPhase::switchingDisplay:
    case RecordingPhase::stopping:
    case RecordingPhase::finalizing:
        if (auto* overlay = overlayController()) overlay->show();
        if (phase == RecordingPhase::stopping || phase == RecordingPhase::finalizing) {
            // A session that is ending no longer needs a replacement display, so an open question
            // is withdrawn.
            session_.publish(session_.fixedDisplayRecovery_, std::optional<FixedDisplayRecoveryContext>());
        }
        co_return;
    case RecordingPhase::preparing:
        // Uses the member directly: overlayController() would create an overlay just to hide it.
        if (overlayController_) overlayController_->hide();
        co_return;
    case RecordingPhase::idle:
    case RecordingPhase::completed:
    case RecordingPhase::failed:
        if (overlayController_) overlayController_->hide();
        session_.publish(session_.fixedDisplayRecovery_, std::optional<FixedDisplayRecoveryContext>());
        break;
    }
    // The session has ended.
    if (live && liveWindow) {
        // An idle state gets neither slate, as nothing was completed and nothing failed.
        if (phase == RecordingPhase::completed) {
            co_await liveWindow->presentEnded();
        } else if (phase == RecordingPhase::failed) {
            // Also covers a failure that came without a message, which the block above passes
            // over.
            co_await liveWindow->presentFailure(liveText);
        }
        if (!alive()) co_return;
    }
    // From here on the values of the finished session are put back, so that the next one does not
    // start with its display, application or content.
    applyWindowSharing(WindowSharingType::readOnly);
    session_.publish(session_.activeDisplay_, std::optional<core::DisplayDescriptor>());
    session_.publish(session_.capturedApplication_, std::optional<core::TrackedApplication>());
    session_.publish(session_.activeContentState_, std::optional<core::ActiveCaptureContentState>());
    // Unsupported is the value between sessions, and the check near the top turns it into unlocked
    // when a session that can lock begins to record.
    session_.publish(session_.captureLockState_, core::CaptureLockState::unsupported());
    if (c_.sourcePreviews) c_.sourcePreviews->resumeAfterSession();
    // What the user changed during the session goes to disk now rather than a moment later,
    // written off this thread; a failure is logged as any write's.
    if (c_.defaults != nullptr) c_.defaults->writeSoon();
}

// Must run on the main actor, like the setters below. An empty value removes the error shown.
void AppModel::setPresentedError(std::optional<std::string> text) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    session_.publish(session_.presentedError_, std::move(text));
}

void AppModel::setSelectedSessionMode(core::RecordingSessionMode mode) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    session_.publish(session_.selectedSessionMode_, mode);
}

void AppModel::setFixedDisplayRecoverySelection(std::optional<std::uint32_t> displayID) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    // The question may have been settled just before the user's choice arrives; there is then
    // nothing left to choose for.
    if (!session_.fixedDisplayRecovery_) return;
    auto context = *session_.fixedDisplayRecovery_;
    // Kept in the context, where applyRecoveryRequired() finds it if the set of displays changes
    // again before the user confirms.
    context.selectedDisplayID = displayID;
    session_.publish(session_.fixedDisplayRecovery_, std::optional(std::move(context)));
}

void AppModel::setShortcutSettings(ShortcutSettings settings) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    environment_.publish(environment_.shortcutSettings_, settings);
}

void AppModel::showLiveOutputWindow() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (c_.liveOutputController) c_.liveOutputController->showWindow();
    liveShare_.publish(liveShare_.isLiveOutputWindowVisible_, true);
}

}  // namespace zentavo::app
