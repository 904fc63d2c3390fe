#pragma once

// An application model over doubles, driven through its real paths: coordinator events for the
// session's state, the settings and selection setters, the permission probes for permissions.
// Header-only; needs the QtTestApplication environment (the GUI thread is the main actor).

#include "Foundation/Concurrency/AsyncStream.h"
#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Concurrency/Task.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Support/QtTestApplication.h"
#include "ZentavoCore/Coordinator/RecordingCoordinating.h"
#include "ZentavoCore/Recording/PermissionManager.h"
#include "ZentavoCore/Discovery/ApplicationDiscovering.h"
#include "ZentavoCore/Discovery/DisplayProviding.h"
#include "ZentavoCore/Settings/RecordingSettingsStore.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zentavo::test {

// Records the commands it is given and answers at once with fixed values. No command emits an
// event, so after `start()` the model sees no new phase until a test sends one through the
// fixture.
class FakeCoordinator final : public core::RecordingCoordinating {
public:
    FakeCoordinator() {
        auto [stream, continuation] =
            AsyncStream<core::RecordingCoordinatorEvent>::make(BufferingPolicy::bufferingNewest(64));
        stream_ = std::make_unique<AsyncStream<core::RecordingCoordinatorEvent>>(std::move(stream));
        continuation_ = std::make_unique<AsyncStream<core::RecordingCoordinatorEvent>::Continuation>(std::move(continuation));
    }

    // Moves the stream out, so it can be handed over once per fake; one model takes it. `send()`
    // goes on working afterwards because the continuation is kept apart from the stream.
    AsyncStream<core::RecordingCoordinatorEvent> events() override { return std::move(*stream_); }
    void send(core::RecordingCoordinatorEvent event) { continuation_->yield(std::move(event)); }

    asio::awaitable<void> start(core::RecordingSettings, core::RecordingSessionMode mode,
                                std::optional<core::LiveOutputDestination> live,
                                std::optional<core::LiveAudioOutputDestination>) override {
        lastMode = mode;
        liveOutput = std::move(live);
        // Raised last: a test that has seen `starts` go up can read the mode and live destination
        // of that same start, though neither of those fields is atomic.
        ++starts;
        co_return;
    }
    asio::awaitable<void> pause() override {
        ++pauses;
        co_return;
    }
    asio::awaitable<void> resume() override {
        ++resumes;
        co_return;
    }
    asio::awaitable<void> stop() override {
        ++stops;
        co_return;
    }
    asio::awaitable<core::CaptureLockState> toggleCaptureLock() override {
        ++lockToggles;
        co_return core::CaptureLockState::unlocked();
    }
    asio::awaitable<bool> recoverFixedDisplay(std::uint32_t) override { co_return false; }
    asio::awaitable<void> updateAudioSettings(float, float, bool) override { co_return; }
    asio::awaitable<core::RecordingState> currentState() override { co_return core::RecordingState::idle(); }
    asio::awaitable<core::DiagnosticsSnapshot> diagnosticsSnapshot() override { co_return core::DiagnosticsSnapshot(); }
    asio::awaitable<std::string> diagnosticsReport() override { co_return std::string(); }
    asio::awaitable<std::vector<std::filesystem::path>> abandonedRecordings() override {
        co_return std::vector<std::filesystem::path>();
    }
    asio::awaitable<void> refreshTopDonorWatermark() override { co_return; }

    std::atomic<int> starts = 0, pauses = 0, resumes = 0, stops = 0, lockToggles = 0;
    std::optional<core::RecordingSessionMode> lastMode;
    std::optional<core::LiveOutputDestination> liveOutput;

private:
    std::unique_ptr<AsyncStream<core::RecordingCoordinatorEvent>> stream_;
    std::unique_ptr<AsyncStream<core::RecordingCoordinatorEvent>::Continuation> continuation_;
};

class FakeDisplays final : public core::DisplayProviding {
public:
    // Returns a copy of the current list, so a test that edits `list` changes what the next query
    // sees, not what the model already holds.
    std::vector<core::DisplayDescriptor> displays() override { return list; }
    std::vector<core::DisplayDescriptor> list;
};

class NoApplications final : public core::ApplicationDiscovering {
public:
    asio::awaitable<std::vector<core::TrackedApplication>> discoverApplications(bool) override {
        co_return std::vector<core::TrackedApplication>();
    }
    asio::awaitable<std::optional<core::ApplicationCaptureSnapshot>> captureSnapshot(
        core::ApplicationIdentity, std::optional<std::int32_t>, std::optional<std::uint32_t>,
        std::optional<std::uint32_t>) override {
        co_return std::nullopt;
    }
};

// The displays are 1080 high with their top edge at 0, and the last flag is true only at x 0. For
// example, `display(2, "Side Display", 1920, 1280)` covers x 1920 to 3200, gets the identifier
// "display-2" and has that flag false.
inline core::DisplayDescriptor display(std::uint32_t id, std::string name, double x = 0, double width = 1920) {
    return core::DisplayDescriptor(id, std::move(name), core::Rect(x, 0, width, 1080), std::nullopt,
                                   core::Size{width, 1080}, 1.0, "display-" + std::to_string(id), 0, x == 0);
}

inline core::TrackedApplication application(std::string id, std::string name) {
    return core::TrackedApplication(core::ApplicationIdentity(std::optional<std::string_view>(id), name), name, 100, true, 1,
                                    false, false);
}

// One model per test. Screen recording is granted unless a test says otherwise; one microphone
// exists.
class ModelFixture {
public:
    explicit ModelFixture(bool screenGranted = true) : screenGranted_(std::make_shared<std::atomic<bool>>(screenGranted)) {
        static int counter = 0;
        // The process id keeps test binaries running side by side apart, and the counter keeps
        // fixtures within one process apart: the second fixture of process 4242 uses
        // "zentavo-model-4242-2.json". The removal that follows clears a file left by an earlier
        // process with the same id.
        defaultsFile_ = std::filesystem::path(::testing::TempDir()) /
                        ("zentavo-model-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".json");
        std::filesystem::remove(defaultsFile_);
        // Written behind, as the application's: the GUI thread never waits on the disk. Read
        // once here, as the application reads its defaults at launch before any window shows.
        {
            const ScopedAllowBlocking launch("the defaults are read at launch, before any window shows");
            defaults = std::make_unique<platform::UserDefaults>(defaultsFile_,
                                                                platform::UserDefaults::Persistence::writtenBehind);
        }
        displays->list = {display(1, "Studio Display"), display(2, "Side Display", 1920, 1280)};
        // The probe holds its own share of the flag rather than the fixture's `this`, so it reads
        // the current value at each call and stays valid even if the permission manager outlives
        // the fixture.
        auto granted = screenGranted_;
        core::PermissionManager::Probes probes;
        probes.displayOpens = [granted] { return granted->load(); };
        probes.soundSources = [] {
            return std::optional(std::vector<core::PermissionManager::Probes::Source>{{"mic-1", "Desk Microphone", false, true}});
        };
        probes.soundServerAnswers = [] { return true; };
        permissionManager = std::make_shared<core::PermissionManager>(std::move(probes));
    }
    ~ModelFixture() {
        // The order matters. The model holds a plain pointer to the defaults and its settings
        // store was built on a reference to them, so the model goes first. Work it left queued
        // then runs while the defaults still exist, and the file is deleted last.
        model.reset();
        processPendingEvents();
        defaults.reset();
        std::filesystem::remove(defaultsFile_);
    }

    // Builds the model and waits for its first environment refresh.
    app::AppModel& build(app::AppModelCollaborators extra = {}) {
        // Collaborators passed in `extra` survive only where the lines below don't set them: the
        // coordinator, permissions, settings store, displays and defaults are always the
        // fixture's, while application discovery is replaced only when absent.
        app::AppModelCollaborators c = std::move(extra);
        c.coordinator = coordinator;
        c.permissionManager = permissionManager;
        c.settingsStore = std::make_shared<core::RecordingSettingsStore>(*defaults);
        c.displayProvider = displays;
        if (!c.applicationDiscovery) c.applicationDiscovery = std::make_shared<NoApplications>();
        c.defaults = defaults.get();
        {
            // As the application builds its model before it declares the GUI thread one that
            // never waits: construction reads the stored settings, and keeps a copy of damaged
            // ones, once.
            const ScopedAllowBlocking launch("the model is built before the window shows, as at launch");
            model = std::make_unique<app::AppModel>(std::move(c));
        }
        // A non-empty display list is the sign that the refresh has landed. If a test empties
        // `displays->list` before building, this waits out the default 10 seconds and still
        // returns the model.
        processEventsUntil([&] { return !model->sources().displays().empty(); });
        return *model;
    }

    // Changes only what the probe will answer. The model learns of it when the probes are next
    // asked, for instance through `refreshEnvironment()`.
    void setScreenGranted(bool granted) { screenGranted_->store(granted); }

    // Reads the environment again through the model (the servers are asked off the GUI thread)
    // and turns the event loop until the answer has landed.
    void refreshEnvironment() {
        app::AppModel* target = model.get();
        // The task runs on the main actor, which is this very thread, so a blocking wait here
        // would never end; the loop below has to be turned for the task to advance.
        const auto refresh = Task<>::spawn([target] { return target->refreshEnvironment(); }, MainActor::shared().executor());
        if (!processEventsUntil([&] { return refresh.isFinished(); })) ADD_FAILURE() << "the environment refresh did not finish";
    }

    // Applies one coordinator event and waits until the model has taken it.
    void send(core::RecordingCoordinatorEvent event) {
        coordinator->send(std::move(event));
        processPendingEvents();
    }
    // Waits for the phase itself, unlike `send()`, which only makes a few passes of the event
    // loop. When the model is already in that phase the wait ends at once, and the final passes
    // give a new message time to arrive.
    void setPhase(core::RecordingPhase phase, std::optional<std::string> message = std::nullopt) {
        coordinator->send({core::RecordingCoordinatorEvent::StateChanged{core::RecordingState(phase, message)}});
        processEventsUntil([&] { return model->session().recordingState().phase == phase; });
        processPendingEvents();
    }
    // Starts a session of the mode through the model, as the Start button does, and brings it
    // to `phase`.
    void startSession(core::RecordingSessionMode mode, core::RecordingPhase phase = core::RecordingPhase::recording) {
        model->setSelectedSessionMode(mode);
        // Compared with the count before the call, so a second session in the same test waits for
        // its own start: with one start behind it, it waits for two.
        const int before = coordinator->starts;
        model->startSession();
        if (!processEventsUntil([&] { return coordinator->starts > before; }, 5000)) {
            ADD_FAILURE() << "the model did not start: "
                          << model->readiness().startDisabledReason().value_or("no reason");
        }
        // The model is taken through preparing even when the test asks for a later phase, so it
        // sees the phases in sequence.
        setPhase(core::RecordingPhase::preparing);
        if (phase != core::RecordingPhase::preparing) setPhase(phase);
    }
    void editSettings(const std::function<void(core::RecordingSettings&)>& edit) {
        // Edits a copy and passes it back whole, so the change goes through the model's own
        // setter.
        auto settings = model->sources().settings();
        edit(settings);
        model->setSettings(settings);
        processPendingEvents();
    }

    std::shared_ptr<FakeCoordinator> coordinator = std::make_shared<FakeCoordinator>();
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<core::PermissionManager> permissionManager;
    std::unique_ptr<platform::UserDefaults> defaults;
    // Null until `build()`. Declared after the defaults it points to, so member destruction would
    // also take it down first.
    std::unique_ptr<app::AppModel> model;

private:
    std::shared_ptr<std::atomic<bool>> screenGranted_;
    std::filesystem::path defaultsFile_;
};

}  // namespace zentavo::test
