/*
 * Lets a test stop the coordinator half way through an operation and look at what it has done.
 * Several doubles share one Gates object: a test closes a named point, starts the operation, waits
 * for the visit, reads or changes the doubles, and opens the point again. Where a double has both
 * a gate and a mutex, the gate comes first, so a held operation leaves the fields free for the
 * test. What the coordinator sends out is gathered by EventLog, whose waits end at a time limit.
 */
#pragma once

// Doubles of the coordinator's collaborators, a main actor on a thread of its own (as the GUI
// thread would be) and a reader of the coordinator's events.

#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Concurrency/Task.h"
#include "Foundation/Time/Date.h"
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

#include "Support/Await.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zentavo::core::testing {

using zentavo::testing::await;

// Waits with a generous limit until `condition` holds.
inline bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    // The condition is checked before the clock, so one that already holds returns true even with
    // a limit of zero. It runs on the caller's thread without a lock, so it has to take those it
    // needs itself.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// True inside an operation of the main actor (the GUI thread in the application).
inline bool onMainActor() { return MainActor::isInstalled() && MainActor::shared().isCurrent(); }

// The main actor on a thread of its own.
class MainActorThread {
public:
    // The work guard keeps run() from returning while nothing is queued; without it the thread
    // could end before the first operation is posted.
    MainActorThread() : guard_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {
        MainActor::install(context_.get_executor());
    }
    // The order matters. The actor is uninstalled first, so that it is no longer handed out while
    // its context shuts down. stop() then makes run() return even if handlers are still queued,
    // and those are not run. The join comes last, because the thread uses context_ until run()
    // returns and destroying a joinable std::thread ends the program.
    ~MainActorThread() {
        MainActor::uninstall();
        guard_.reset();
        context_.stop();
        thread_.join();
    }
    MainActorThread(const MainActorThread&) = delete;
    MainActorThread& operator=(const MainActorThread&) = delete;

private:
    // Members are built in the order of declaration: the guard needs the context, and the thread
    // needs both in place before it calls run().
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

// Named points where a double stops until the test lets it go; every visit is journalled.
class Gates {
public:
    // For synchronous doubles: blocks the calling thread while the point is closed. The visit is
    // recorded before the wait, so waitForVisit() returns while the double is still held.
    void note(const std::string& point) {
        std::unique_lock lock(mutex_);
        visits_.push_back(point);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !closed_.contains(point); });
    }
    // The counterpart of note() for coroutines: it suspends and leaves the thread free. The point
    // is taken by value, because a reference could dangle once the coroutine is suspended.
    asio::awaitable<void> pass(std::string point) {
        std::shared_ptr<Completion<void>> hold;
        {
            const std::lock_guard lock(mutex_);
            visits_.push_back(point);
            changed_.notify_all();
            if (closed_.contains(point)) {
                // Coroutines held at the same point share one completion, so a single open()
                // releases them together. The local copy keeps it alive after open() has removed
                // it from the map.
                auto& entry = holds_[point];
                if (!entry) entry = std::make_shared<Completion<void>>();
                hold = entry;
            }
        }
        // Awaited after the block has released the mutex; otherwise open() could not take it to
        // let this coroutine go.
        if (hold) co_await hold->value();
    }
    // Holds later visits only; an operation that has already gone past the point carries on.
    // Closing twice is the same as closing once, and one open() undoes both.
    void close(const std::string& point) {
        const std::lock_guard lock(mutex_);
        closed_.insert(point);
    }
    // Releases both kinds of visitor: the notification wakes threads blocked in note(), and the
    // completion resumes coroutines held in pass(). Opening a point that is not closed releases
    // nobody.
    void open(const std::string& point) {
        std::shared_ptr<Completion<void>> hold;
        {
            const std::lock_guard lock(mutex_);
            closed_.erase(point);
            if (auto it = holds_.find(point); it != holds_.end()) {
                hold = it->second;
                // Removed so that closing the point again starts with a new completion; one
                // already resolved would no longer hold anyone.
                holds_.erase(it);
            }
            changed_.notify_all();
        }
        // Resolved outside the lock, so that a resumed coroutine can visit the next gate, which
        // takes the same mutex.
        if (hold) hold->resolve();
    }
    // Any visit since the Gates object was made counts, even one before this call. To wait for a
    // further visit, compare visits() with an earlier value. Returns false after 30 seconds
    // without a visit.
    bool waitForVisit(const std::string& point) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count(point) > 0; });
    }
    [[nodiscard]] std::size_t visits(const std::string& point) const {
        const std::lock_guard lock(mutex_);
        return count(point);
    }

private:
    // The caller must hold mutex_. It is not taken here because both callers already have it, and
    // locking it twice on one thread is not allowed.
    [[nodiscard]] std::size_t count(const std::string& point) const {
        return static_cast<std::size_t>(std::count(visits_.begin(), visits_.end(), point));
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> visits_;
    std::set<std::string> closed_;
    // Has an entry only for a closed point that a coroutine has reached; open() takes it out
    // again.
    std::map<std::string, std::shared_ptr<Completion<void>>> holds_;
};

// Records what the coordinator asks of a capture engine and captures nothing itself. Tests call
// the stored handlers to play samples and failures.
class FakeCaptureEngine final : public ScreenCaptureControlling {
public:
    explicit FakeCaptureEngine(std::shared_ptr<Gates> gates) : gates_(std::move(gates)) {}

    asio::awaitable<void> start(DisplayIdentity displayIdentity, Size, RecordingSettings, CapturedSampleHandler handler,
                                CaptureSignalHandler, CaptureMessageHandler liveAudioFailure,
                                CaptureMessageHandler failure) override {
        co_await gates_->pass("engine.start");
        const std::lock_guard lock(mutex_);
        // Thrown before any field changes, so after a failed start running and startedOn keep
        // their earlier values and no new handler is stored.
        if (startFailure) throw std::runtime_error(*startFailure);
        running = true;
        startedOn = displayIdentity;
        sampleHandler = std::move(handler);
        failureHandler = std::move(failure);
        liveAudioFailureHandler = std::move(liveAudioFailure);
    }
    asio::awaitable<void> switchDisplay(DisplayIdentity, bool) override { co_return; }
    asio::awaitable<CaptureFilterTransitionResult> updateCaptureFilter(CaptureFilterRecipe recipe) override {
        co_await gates_->pass("engine.update");
        const std::lock_guard lock(mutex_);
        recipes.push_back(recipe);
        AppliedCaptureFilter applied;
        // Counts up before use, so the first applied filter has generation 1. Result and filter
        // carry the same number.
        applied.generation = ++generation;
        applied.protectedProcessIdentifiers = appliedProtected;
        bound = appliedProtected;
        co_return TransitionApplied<AppliedCaptureFilter>{applied.generation, applied, {}};
    }
    asio::awaitable<std::optional<ProcessIdentifierSet>> currentProtectedProcessIdentifiers() override {
        co_await gates_->pass("engine.protected");
        const std::lock_guard lock(mutex_);
        // Empty until the first filter update, and whenever the test has reset it.
        co_return bound;
    }
    asio::awaitable<void> stop() override {
        co_await gates_->pass("engine.stop");
        const std::lock_guard lock(mutex_);
        // Changes after the gate, so while "engine.stop" is closed the engine still counts as
        // running. Calls are counted even if the engine was never started.
        running = false;
        ++stops;
    }

    // Public, so a test can hold it while it reads or sets the fields below during a running
    // operation.
    std::mutex mutex_;
    bool running = false;
    int stops = 0;
    std::uint64_t generation = 0;
    std::optional<std::string> startFailure;
    std::optional<DisplayIdentity> startedOn;
    std::vector<CaptureFilterRecipe> recipes;
    // The protected processes the stream's filter is bound to (none: a launch invalidated it),
    // and those an applied filter reports it excludes, which it is bound to afterwards.
    std::optional<ProcessIdentifierSet> bound;
    ProcessIdentifierSet appliedProtected;
    CapturedSampleHandler sampleHandler;
    CaptureMessageHandler failureHandler;
    CaptureMessageHandler liveAudioFailureHandler;

private:
    std::shared_ptr<Gates> gates_;
};

class FakeDisplays final : public DisplayProviding, public CursorPositionProviding {
public:
    explicit FakeDisplays(std::shared_ptr<Gates> gates) : gates_(std::move(gates)) {}
    std::vector<DisplayDescriptor> displays() override {
        // Counted before the gate, so a read that is held there already shows in the counters.
        ++displayReads;
        if (onMainActor()) ++mainActorReads;
        gates_->note("displays");
        // Locked after the gate: set() stays possible while a read is held, and that read then
        // returns the new list.
        const std::lock_guard lock(mutex_);
        return list;
    }
    // Has no gate, so the pointer can still be read while "displays" is closed.
    Point positionWithBottomLeftOrigin() override {
        ++pointerReads;
        if (onMainActor()) ++mainActorReads;
        const std::lock_guard lock(mutex_);
        return pointer;
    }
    // Changes the list and the pointer under one lock. The two are read by separate calls, though,
    // so a change may fall between them. The point counts y from the bottom left, as it is
    // returned unchanged above.
    void set(std::vector<DisplayDescriptor> displays, Point at) {
        const std::lock_guard lock(mutex_);
        list = std::move(displays);
        pointer = at;
    }

    std::mutex mutex_;
    std::vector<DisplayDescriptor> list;
    Point pointer;
    // Each read is one poll of the follow-pointer loop; polls are at least its interval apart.
    std::atomic<int> pointerReads = 0;
    std::atomic<int> displayReads = 0;
    // Reads made on the main actor: round trips to the display server the GUI thread waited for.
    std::atomic<int> mainActorReads = 0;

private:
    std::shared_ptr<Gates> gates_;
};

class FakePermissions final : public PermissionChecking {
public:
    explicit FakePermissions(std::shared_ptr<Gates> gates) : gates_(std::move(gates)) {}
    PermissionSnapshot status() const override {
        if (!onMainActor()) ++offMainActorCalls;
        // On the main actor this blocks its only thread, so while "permissions" is closed nothing
        // else queued there runs either.
        gates_->note("permissions");
        return snapshot;
    }
    PermissionSnapshot snapshot{PermissionStatus::granted, PermissionStatus::granted};
    // The permission checker is the application's and is asked on the main actor only.
    mutable std::atomic<int> offMainActorCalls = 0;

private:
    std::shared_ptr<Gates> gates_;
};

class FakeWatermark final : public TopDonorWatermarkProviding {
public:
    explicit FakeWatermark(std::shared_ptr<Gates> gates) : gates_(std::move(gates)) {}
    asio::awaitable<TopDonorWatermark> currentWatermark() override {
        co_await gates_->pass("watermark");
        // The answer is the fallback each time, so no donor logo is involved; the gate lets a test
        // delay it.
        co_return TopDonorZentavoFallback{};
    }
    asio::awaitable<void> refresh() override { co_return; }

private:
    std::shared_ptr<Gates> gates_;
};

// Application discovery and protected-application geometry, scripted by the test.
class FakeDiscovery final : public ApplicationDiscovering, public ProtectedApplicationMaskDiscovering {
public:
    asio::awaitable<std::vector<TrackedApplication>> discoverApplications(bool) override { co_return std::vector<TrackedApplication>{}; }
    asio::awaitable<std::optional<ApplicationCaptureSnapshot>> captureSnapshot(ApplicationIdentity identity,
                                                                               std::optional<std::int32_t>,
                                                                               std::optional<std::uint32_t>,
                                                                               std::optional<std::uint32_t>) override {
        const std::lock_guard lock(mutex_);
        // The first snapshot with the same identity wins. The other arguments are ignored, and an
        // application the test has not listed gives nullopt.
        for (const auto& snapshot : applications) {
            if (snapshot.application.identity == identity) co_return snapshot;
        }
        co_return std::nullopt;
    }
    asio::awaitable<std::optional<SelectedWindowCaptureSnapshot>> captureWindowSnapshot(
        SelectedWindowReference reference, std::optional<std::uint32_t>, std::optional<std::uint32_t>) override {
        const std::lock_guard lock(mutex_);
        // Matched by window id alone; a window set to nullopt plays one that has been closed.
        if (window && window->window.id == reference.windowID) co_return window;
        co_return std::nullopt;
    }
    asio::awaitable<ProtectedApplicationMaskSnapshot> protectedApplicationMask(ApplicationIdentitySet, DisplayDescriptor display,
                                                                               Size) override {
        const std::lock_guard lock(mutex_);
        // Counted before the failure is thrown, so failed reads are included.
        ++maskReads;
        if (maskFailure) throw std::runtime_error("no geometry");
        // Holds no regions and no full-canvas flag; what a test can vary is the set of protected
        // processes.
        co_return ProtectedApplicationMaskSnapshot::withCanvasRegions(display.id, {}, false, protectedProcesses);
    }

    std::mutex mutex_;
    std::vector<ApplicationCaptureSnapshot> applications;
    std::optional<SelectedWindowCaptureSnapshot> window;
    std::set<std::int32_t> protectedProcesses;
    bool maskFailure = false;
    int maskReads = 0;
};

// A focus provider whose frontmost application and events the test sets.
class FakeFocus final : public ApplicationFocusProviding {
public:
    std::optional<TrackedApplication> currentFrontmostApplication() override {
        const std::lock_guard lock(mutex_);
        return frontmost;
    }
    AsyncStream<ApplicationFocusEvent> events() override {
        // Each call opens a stream of its own. The buffer keeps the newest 64 events, so a reader
        // that falls further behind loses the oldest ones.
        auto [stream, continuation] = AsyncStream<ApplicationFocusEvent>::make(BufferingPolicy::bufferingNewest(64));
        const std::lock_guard lock(mutex_);
        continuations.push_back(continuation);
        // A structured binding is not moved from implicitly on return, so the move has to be
        // written out.
        return std::move(stream);
    }
    // Sets the frontmost application before it sends the event, so a reader that reacts by asking
    // for it gets the new one. A stream opened later does not receive this event.
    void activate(const TrackedApplication& application) {
        std::vector<AsyncStream<ApplicationFocusEvent>::Continuation> targets;
        {
            const std::lock_guard lock(mutex_);
            frontmost = application;
            // Copied so that the events are sent without the lock; a reader woken by one can then
            // call back into this object.
            targets = continuations;
        }
        for (const auto& continuation : targets) {
            (void)continuation.yield(ApplicationFocusEvent{ApplicationFocusEventKind::activated, application, Date::now()});
        }
    }

    std::mutex mutex_;
    std::optional<TrackedApplication> frontmost;
    std::vector<AsyncStream<ApplicationFocusEvent>::Continuation> continuations;
};

// Reads the coordinator's one event stream on a task of its own, as the application model does.
class EventLog {
public:
    explicit EventLog(RecordingCoordinating& coordinator) {
        // Taken in the constructor, before the reader task runs, so the log does not depend on how
        // soon that task starts. The shared pointer keeps the stream alive with the closure.
        auto stream = std::make_shared<AsyncStream<RecordingCoordinatorEvent>>(coordinator.events());
        auto read = [this, stream]() -> asio::awaitable<void> {
            // Ends when next() yields no event. The lock lives inside the loop body and is
            // released before the next co_await.
            while (auto event = co_await stream->next()) {
                const std::lock_guard lock(mutex_);
                events_.push_back(std::move(*event));
                changed_.notify_all();
            }
            const std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        };
        // The closure is handed over with the task, because a lambda coroutine reaches its
        // captures through the closure and not through its own frame.
        reader_ = Task<void>::spawn(std::move(read));
    }
    // The reader writes to this object's members, so destruction waits until it reports its end.
    // The limit of 10 seconds keeps a reader that does not stop from hanging the test run.
    ~EventLog() {
        reader_->cancel();
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_; });
    }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Returns a copy, so callers can walk through it while the reader goes on adding events.
    [[nodiscard]] std::vector<RecordingCoordinatorEvent> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    // Keeps the order of arrival and covers the whole time since the log was made.
    template <class Case>
    [[nodiscard]] std::vector<Case> all() const {
        std::vector<Case> found;
        for (const auto& event : events()) {
            if (const auto* value = std::get_if<Case>(&event.value)) found.push_back(*value);
        }
        return found;
    }
    // Waits (generously) until `count` events of the case have arrived: the reader runs on a
    // task of its own, so an event sent before an operation returned may still be on its way.
    template <class Case>
    bool waitForCount(std::size_t count) {
        // Counts in the list it is given; calling events() or all() here would lock the mutex that
        // waitFor() already holds.
        return waitFor([count](const auto& events) {
            std::size_t found = 0;
            for (const auto& event : events) found += std::holds_alternative<Case>(event.value) ? 1 : 0;
            return found >= count;
        });
    }
    [[nodiscard]] std::vector<RecordingPhase> phases(std::size_t atLeast) {
        (void)waitForCount<RecordingCoordinatorEvent::StateChanged>(atLeast);
        // Also reached when the wait ran out; the list is then shorter than asked for, and the
        // test's own comparison shows it.
        return phases();
    }
    [[nodiscard]] std::vector<std::string> warnings(std::size_t atLeast) {
        (void)waitForCount<RecordingCoordinatorEvent::Warning>(atLeast);
        return warnings();
    }
    [[nodiscard]] std::vector<RecordingPhase> phases() const {
        std::vector<RecordingPhase> found;
        for (const auto& change : all<RecordingCoordinatorEvent::StateChanged>()) found.push_back(change.state.phase);
        return found;
    }
    [[nodiscard]] std::vector<std::string> warnings() const {
        std::vector<std::string> found;
        for (const auto& warning : all<RecordingCoordinatorEvent::Warning>()) found.push_back(warning.message);
        return found;
    }
    // Checks at once and again after each event, with mutex_ held during the check. Returns what
    // the condition gives when the limit is reached.
    bool waitFor(const std::function<bool(const std::vector<RecordingCoordinatorEvent>&)>& condition,
                 std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return condition(events_); });
    }
    bool waitForPhase(RecordingPhase phase, std::chrono::seconds limit = std::chrono::seconds(30)) {
        return waitFor(
            [phase](const auto& events) {
                // Looks through the whole history, so a phase that was reached and left again
                // still counts. To wait for its second appearance, use phases() with a count.
                for (const auto& event : events) {
                    const auto* change = std::get_if<RecordingCoordinatorEvent::StateChanged>(&event.value);
                    if (change && change->state.phase == phase) return true;
                }
                return false;
            },
            limit);
    }
    [[nodiscard]] bool ended() const {
        const std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordingCoordinatorEvent> events_;
    bool ended_ = false;
    // Optional because the task is spawned at the end of the constructor, when the mutex, the list
    // and the flag it uses already exist.
    std::optional<Task<void>> reader_;
};

}  // namespace zentavo::core::testing
