/*
 * Lets a test script the application model's surroundings and read back what the model did to
 * them. ModelFixture holds the doubles in shared pointers and hands the same objects to the model,
 * so a field set by the test is what the model sees, and a recorded call is there for the test to
 * read. Events go to the model through ScriptedCoordinator::send, FakePreviews::publish and the
 * continuations kept by FakeFocus. Doubles that are read from other threads guard their state with
 * a mutex or an atomic counter.
 */
#pragma once

// The application model over scripted collaborators: a coordinator double whose events the
// test sends and whose calls it reads back, and doubles of every other collaborator.

#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoApp/Model/AppModel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zentavo::app::testing {

using namespace zentavo::core;

// Each call records its arguments or returns a preset field and finishes without suspending.
// Nothing follows from a call by itself: after start() or stop() the test must send the events a
// real session would produce.
class ScriptedCoordinator final : public RecordingCoordinating {
public:
    ScriptedCoordinator() {
        // The stream is made here, not in events(), so events sent before the model subscribes are
        // kept. The buffer holds the newest 64; if 65 are sent unread, the first is lost.
        auto [stream, continuation] = AsyncStream<RecordingCoordinatorEvent>::make(BufferingPolicy::bufferingNewest(64));
        stream_.emplace(std::move(stream));
        continuation_.emplace(std::move(continuation));
    }
    void send(RecordingCoordinatorEvent event) { continuation_->yield(std::move(event)); }
    // Sends the event only. The `state` field that currentState() returns is separate and must be
    // set by the test if both are to agree.
    void sendState(RecordingPhase phase, std::optional<std::string> message = std::nullopt,
                   std::optional<std::string> liveAudienceMessage = std::nullopt) {
        send({RecordingCoordinatorEvent::StateChanged{RecordingState(phase, std::move(message)),
                                                      std::move(liveAudienceMessage)}});
    }

    AsyncStream<RecordingCoordinatorEvent> events() override {
        // The stream is moved out and its holder emptied, so events() can be called once per
        // coordinator.
        auto stream = std::move(*stream_);
        stream_.reset();
        return stream;
    }
    asio::awaitable<void> start(RecordingSettings settings, RecordingSessionMode mode,
                                std::optional<LiveOutputDestination> liveOutput,
                                std::optional<LiveAudioOutputDestination> liveAudioOutput) override {
        // The flags are taken from the arguments before the lines below move them away. Every
        // start is kept in order, but only the latest destinations are.
        starts.push_back({std::move(settings), mode, liveOutput.has_value(), liveAudioOutput.has_value()});
        lastLiveOutput = std::move(liveOutput);
        lastLiveAudioOutput = std::move(liveAudioOutput);
        co_return;
    }
    // An asio awaitable does not run until it is awaited or spawned, so these counters show calls
    // that were really carried out, not just made.
    asio::awaitable<void> pause() override { ++pauses; co_return; }
    asio::awaitable<void> resume() override { ++resumes; co_return; }
    asio::awaitable<void> stop() override { ++stops; co_return; }
    asio::awaitable<CaptureLockState> toggleCaptureLock() override { co_return toggleResult; }
    asio::awaitable<bool> recoverFixedDisplay(std::uint32_t displayID) override {
        recoveries.push_back(displayID);
        co_return recoverResult;
    }
    asio::awaitable<void> updateAudioSettings(float systemGain, float microphoneGain, bool muted) override {
        audioUpdates.push_back({systemGain, microphoneGain, muted});
        co_return;
    }
    asio::awaitable<RecordingState> currentState() override { co_return state; }
    asio::awaitable<DiagnosticsSnapshot> diagnosticsSnapshot() override { co_return DiagnosticsSnapshot(); }
    asio::awaitable<std::string> diagnosticsReport() override { co_return report; }
    asio::awaitable<std::vector<std::filesystem::path>> abandonedRecordings() override { co_return abandoned; }
    asio::awaitable<void> refreshTopDonorWatermark() override { co_return; }

    // Says only whether live destinations were given; the destinations themselves are in
    // lastLiveOutput and lastLiveAudioOutput.
    struct Start {
        RecordingSettings settings;
        RecordingSessionMode mode;
        bool hasLiveOutput;
        bool hasLiveAudio;
    };
    struct AudioUpdate {
        float systemGain;
        float microphoneGain;
        bool muted;
    };
    std::vector<Start> starts;
    std::optional<LiveOutputDestination> lastLiveOutput;
    std::optional<LiveAudioOutputDestination> lastLiveAudioOutput;
    int pauses = 0, resumes = 0, stops = 0;
    std::vector<std::uint32_t> recoveries;
    std::vector<AudioUpdate> audioUpdates;
    // Preset answers for the calls above; a test changes them before the model asks.
    CaptureLockState toggleResult = CaptureLockState::unlocked();
    bool recoverResult = true;
    RecordingState state;
    std::string report = "report";
    std::vector<std::filesystem::path> abandoned;

private:
    // Optional so that the constructor body can fill it and events() can empty it.
    std::optional<AsyncStream<RecordingCoordinatorEvent>> stream_;
    std::optional<AsyncStream<RecordingCoordinatorEvent>::Continuation> continuation_;
};

// Asked from a blocking-work thread. A test can hold the answers back (hold()), standing for a
// server that is slow to answer; a held read gives up after two seconds, so a model that asks on
// the thread that should release it comes back (and fails its test) instead of waiting for ever.
struct FakeDisplays final : DisplayProviding {
    std::vector<DisplayDescriptor> list;  // written by the test while no read is in flight

    std::vector<DisplayDescriptor> displays() override {
        // The lock covers noting the read and copying the answer, but the wait below gives it up,
        // so hold(), release() and further reads can go on while this one is held.
        std::unique_lock lock(mutex);
        // The answer is what the server had when asked.
        std::vector<DisplayDescriptor> answer = list;
        readThreads.push_back(std::this_thread::get_id());
        // Wakes waitForReads(), which shares this condition variable with the held reads. Since
        // the waiters look for different things, all of them have to be woken.
        changed.notify_all();
        // Returns at once when nothing is held. The answer was copied before the wait: if the list
        // is A, a read is held and release(B) follows, that read still returns A and the next one
        // returns B.
        changed.wait_for(lock, std::chrono::seconds(2), [this] { return !held; });
        return answer;
    }
    // Affects reads that begin from now on, until release() is called.
    void hold() {
        const std::lock_guard lock(mutex);
        held = true;
    }
    // Lets the held reads answer; reads from now on find `next`.
    void release(std::vector<DisplayDescriptor> next) {
        // The new list and the end of the hold change under one lock, so no read can see the one
        // without the other.
        const std::lock_guard lock(mutex);
        list = std::move(next);
        held = false;
        changed.notify_all();
    }
    // Waits (at most ten seconds) until `count` reads have begun.
    bool waitForReads(std::size_t count) {
        std::unique_lock lock(mutex);
        // Counts reads that have begun, held ones included, so a test can wait for a read to be in
        // flight before it releases it. False means the time ran out.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return readThreads.size() >= count; });
    }
    std::vector<std::thread::id> reads() {
        // Returns a copy, because another thread may add to the vector as soon as the lock is
        // gone.
        const std::lock_guard lock(mutex);
        return readThreads;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    std::vector<std::thread::id> readThreads;
};

// The pointer, where the test puts it; every read notes its thread.
struct FakeCursor final : CursorPositionProviding {
    Point positionWithBottomLeftOrigin() override {
        const std::lock_guard lock(mutex);
        readThreads.push_back(std::this_thread::get_id());
        return location;
    }
    // Takes the lock because the model may read the pointer on another thread while the test moves
    // it.
    void moveTo(Point next) {
        const std::lock_guard lock(mutex);
        location = next;
    }
    std::vector<std::thread::id> reads() {
        const std::lock_guard lock(mutex);
        return readThreads;
    }

private:
    std::mutex mutex;
    Point location;
    std::vector<std::thread::id> readThreads;
};

// Answers each discovery with the list the test has set, whatever the flag says, and never has a
// capture snapshot to give.
struct FakeDiscovery final : ApplicationDiscovering {
    std::vector<TrackedApplication> applications;
    asio::awaitable<std::vector<TrackedApplication>> discoverApplications(bool) override { co_return applications; }
    asio::awaitable<std::optional<ApplicationCaptureSnapshot>> captureSnapshot(ApplicationIdentity, std::optional<std::int32_t>,
                                                                               std::optional<std::uint32_t>,
                                                                               std::optional<std::uint32_t>) override {
        co_return std::nullopt;
    }
};

// Reports no frontmost application. Focus changes reach the model only if the test yields them
// through a stored continuation.
struct FakeFocus final : ApplicationFocusProviding {
    std::optional<TrackedApplication> current() { return std::nullopt; }
    std::optional<TrackedApplication> currentFrontmostApplication() override { return std::nullopt; }
    AsyncStream<ApplicationFocusEvent> events() override {
        auto [stream, continuation] = AsyncStream<ApplicationFocusEvent>::make();
        // Each subscription gets its own stream, and its continuation is kept in order of
        // subscription so that the test can send to it later.
        continuations.push_back(std::move(continuation));
        return std::move(stream);
    }
    std::vector<AsyncStream<ApplicationFocusEvent>::Continuation> continuations;
};

// Counts suspends and resumes, and serves a window catalog that the test replaces through
// publish().
struct FakePreviews final : SourcePreviewControlling {
    asio::awaitable<void> suspendForSession() override { ++suspends; co_return; }
    void resumeAfterSession() override { ++resumes; }
    void stop() override {}
    std::vector<SourcePreviewWindowDescriptor> windows() const override { return catalog; }
    std::uint64_t windowCatalogGeneration() const override { return generation; }
    // Holds a single observer; a later call replaces the earlier one.
    void observeWindowCatalog(std::function<void(std::uint64_t)> o) override { observer = std::move(o); }
    void publish(std::vector<SourcePreviewWindowDescriptor> next) {
        catalog = std::move(next);
        // The generation moves on only together with a notification. With no observer, the catalog
        // changes and the number stays as it was.
        if (observer) observer(++generation);
    }
    int suspends = 0, resumes = 0;
    std::vector<SourcePreviewWindowDescriptor> catalog;
    std::uint64_t generation = 0;
    std::function<void(std::uint64_t)> observer;
};

// Writes each call down as text in order, so a test can compare a whole session at once;
// beginSession(3), for example, becomes "begin 3".
struct FakeLiveWindow final : LiveOutputWindowControlling {
    // Throws away what it receives, as these tests look at window calls and not at live output
    // content.
    struct DropSink final : LiveOutputSink {
        void receive(const LiveOutputEvent&) override {}
    };
    std::shared_ptr<LiveOutputSink> sink() override { return std::make_shared<DropSink>(); }
    asio::awaitable<void> beginSession(std::uint64_t epoch) override { calls.push_back("begin " + std::to_string(epoch)); co_return; }
    asio::awaitable<void> presentPaused() override { calls.push_back("paused"); co_return; }
    asio::awaitable<void> presentResuming(RationalTime) override { calls.push_back("resuming"); co_return; }
    asio::awaitable<void> presentEnded() override { calls.push_back("ended"); co_return; }
    asio::awaitable<void> presentFailure(std::string m) override { calls.push_back("failure " + m); co_return; }
    void showWindow() override { calls.push_back("show"); }
    std::vector<std::string> calls;
};

struct FakeOverlay final : OverlayPanelControlling {
    void show() override { visible = true; }
    void hide() override { visible = false; }
    // Keeps the id alone, which is enough to tell which display the overlay was sent to.
    void moveToDisplay(const DisplayDescriptor& d) override { display = d.id; }
    WindowSharingType sharingType() const override { return sharing; }
    void setSharingType(WindowSharingType t) override { sharing = t; }
    bool visible = false;
    std::uint32_t display = 0;
    WindowSharingType sharing = WindowSharingType::readOnly;
};

struct FakeShortcuts final : GlobalShortcutRegistering {
    std::optional<std::string> registerShortcuts(const ShortcutSettings& settings,
                                                 std::function<void(ShortcutAction)> h) override {
        // Settings are recorded even when they are invalid; the caller learns of that from the
        // returned validation error.
        registered = settings;
        handler = std::move(h);
        // Must stay after the two writes above. A test that sees the new count through the atomic
        // is then sure to see the settings and handler stored before it.
        ++registrations;
        return settings.validationError();
    }
    // Registrations arrive from a blocking-work thread; a test reads the fields once this counts
    // the one it waits for.
    std::atomic<int> registrations = 0;
    ShortcutSettings registered;
    std::function<void(ShortcutAction)> handler;
};

// Its stops are counted outside the object, since the relay owns the transport and may have
// destroyed it by the time a test looks.
struct FakeTransport final : DiscordAudioTransport {
    explicit FakeTransport(bool fails_, std::atomic<int>* stopped_) : fails(fails_), stopped(stopped_) {}
    void start() override;
    void stop() override { ++*stopped; }
    bool fails;
    // Not owned; it points at the fixture's transportStops, which has to outlive the transport.
    std::atomic<int>* stopped;
};

// Everything the probes read, changeable by the test.
struct Machine {
    bool displayOpens = true;
    // An empty optional means the sound server does not answer, while an empty vector means it
    // answers but has no sources. The default is one microphone.
    std::optional<std::vector<PermissionManager::Probes::Source>> sources =
        std::vector<PermissionManager::Probes::Source>{{"mic-1", "Microphone 1", false, true}};
};

struct FakeResetLauncher final : PermissionResetLaunching {
    asio::awaitable<void> launch(PermissionResetScope, std::string bundleIdentifier) override {
        // Recorded before the failure is thrown, so an attempt that fails can be seen too.
        launched.push_back(bundleIdentifier);
        if (failure) throw std::runtime_error(*failure);
        co_return;
    }
    std::optional<std::string> failure;
    std::vector<std::string> launched;
};

DisplayDescriptor display(std::uint32_t id, std::string name, bool main = false);

// Owns the loop, the doubles and the model of one test. Doubles and values the model receives
// directly, such as `cursor`, must be in place before makeModel(); fields its hooks look up, such
// as `chosenFolder` or `bundleIdentifier`, may change at any time.
class ModelFixture {
public:
    ModelFixture();
    ~ModelFixture();
    // The reference is valid until the fixture is destroyed or makeModel() is called again, since
    // the fixture owns the model.
    AppModel& makeModel();
    // Runs the main actor until `done` holds.
    void runUntil(const std::function<bool()>& done);
    // Runs what is already due and returns when the loop is idle; use runUntil() to wait for work
    // on another thread.
    void settle() { loop.runUntilIdle(); }

    // Declared first and so destroyed last, after the members whose work runs on it.
    DrivenLoop loop;
    std::filesystem::path folder;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<Machine> machine = std::make_shared<Machine>();
    std::shared_ptr<ScriptedCoordinator> coordinator = std::make_shared<ScriptedCoordinator>();
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<FakeCursor> cursor;  // no pointer provider unless a test sets one
    std::shared_ptr<FakeDiscovery> discovery = std::make_shared<FakeDiscovery>();
    std::shared_ptr<FakeFocus> focus = std::make_shared<FakeFocus>();
    std::shared_ptr<FakePreviews> previews = std::make_shared<FakePreviews>();
    std::shared_ptr<FakeLiveWindow> liveWindow = std::make_shared<FakeLiveWindow>();
    std::shared_ptr<FakeOverlay> overlay = std::make_shared<FakeOverlay>();
    std::shared_ptr<FakeShortcuts> shortcuts = std::make_shared<FakeShortcuts>();
    bool relayFails = false;
    // Added up over all transports the relay makes, not per transport.
    std::atomic<int> transportStops = 0;
    std::shared_ptr<ExperimentalDiscordAudioRelayController> relay;
    std::vector<std::filesystem::path> opened;
    std::shared_ptr<FakeResetLauncher> resetLauncher = std::make_shared<FakeResetLauncher>();
    std::optional<std::string> bundleIdentifier = std::string("com.zentavo.recorder");
    int terminations = 0;
    // Empty, as it is by default, stands for a user who cancels the save panel.
    std::optional<std::filesystem::path> saveTarget;
    std::optional<std::filesystem::path> chosenFolder;
    std::vector<std::filesystem::path> trashed;
    // Called on the thread that reads each application icon, before it is read; shared, since
    // a read may still run while the fixture goes.
    std::shared_ptr<std::function<void()>> iconRead = std::make_shared<std::function<void()>>();
    // How far the session clock runs ahead of the monotonic clock: a test moves time on by
    // raising it instead of waiting.
    std::chrono::steady_clock::duration clockAhead{0};
    // Declared last, so the model is destroyed before anything it uses even without the explicit
    // reset in the destructor.
    std::unique_ptr<AppModel> modelHolder;
};

}  // namespace zentavo::app::testing
