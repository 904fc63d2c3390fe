#include "CaptureTestSupport.h"

#include "Foundation/Time/HostClock.h"
#include "Platform/Capture/CaptureStreamError.h"

#include <thread>

namespace zentavo::core::testing {

// Polls every 2 ms on the calling thread. The condition is tested before the deadline, so one that
// already holds succeeds even with a limit of zero.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void Journal::add(std::string entry) {
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Notifies after the lock is gone, so a woken waiter does not block on it straight away.
    changed_.notify_all();
}

std::vector<std::string> Journal::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool Journal::contains(const std::string& entry) const {
    std::lock_guard lock(mutex_);
    return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}

// Keeps the order of the journal. For a stream named "a", the prefix "a:" gives entries such as
// "a:start" and "a:stop".
std::vector<std::string> Journal::matching(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& entry : entries_) {
        if (entry.starts_with(prefix)) found.push_back(entry);
    }
    return found;
}

// Returns at once if the entry is already there, so an operation that ran before the call is not
// missed. False means 20 seconds passed without it.
bool Journal::waitFor(const std::string& entry) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
        return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
    });
}

// Set the hold before the stream reaches the operation, because perform() looks it up as it runs.
// It stays registered, so later runs of the same operation meet the same hold, and a second call
// for that operation replaces it.
std::shared_ptr<Hold> StreamScript::holdAt(const std::string& operation) {
    auto hold = std::make_shared<Hold>();
    holds[operation] = hold;
    return hold;
}

FakeStream::FakeStream(std::string name, platform::CaptureContentFilter filter,
                       platform::CaptureStreamConfiguration configuration,
                       std::shared_ptr<platform::CaptureStreamOutput> delegate, std::shared_ptr<StreamScript> script,
                       std::shared_ptr<Journal> journal)
    : name_(std::move(name)),
      filter_(std::move(filter)),
      configuration_(std::move(configuration)),
      delegate_(std::move(delegate)),
      script_(std::move(script)),
      journal_(std::move(journal)) {}

void FakeStream::addStreamOutput(std::shared_ptr<platform::CaptureStreamOutput> output, platform::CaptureOutputType type,
                                 std::shared_ptr<const SerialQueue> queue) {
    // Refuses before anything is stored, so a refused output does not show up in outputs().
    if (script_->refusedOutput == type) {
        throw platform::CaptureStreamError("output refused");
    }
    std::lock_guard lock(mutex_);
    outputs_.push_back(Output{type, std::move(output), std::move(queue)});
}

// Journals first, so a test can see that the operation was reached while it is still held.
// Failures are looked up after the hold, so one set during the wait still counts. The parameter is
// a reference, so the call must be awaited in the same statement that creates the string, as the
// callers here do.
asio::awaitable<void> FakeStream::perform(const std::string& operation) {
    journal_->add(name_ + ":" + operation);
    const auto hold = script_->holds.find(operation);
    if (hold != script_->holds.end()) {
        co_await hold->second->pass();
    }
    const auto failure = script_->failures.find(operation);
    if (failure != script_->failures.end()) {
        throw platform::CaptureStreamError(failure->second);
    }
}

asio::awaitable<void> FakeStream::startCapture() { co_await perform("start"); }

asio::awaitable<void> FakeStream::updateContentFilter(platform::CaptureContentFilter filter) {
    // The filter changes only if this succeeds; a scripted failure leaves the old one in place.
    // The lock is taken afterwards, so it is not held while the coroutine is suspended.
    co_await perform("update");
    std::lock_guard lock(mutex_);
    filter_ = std::move(filter);
}

asio::awaitable<void> FakeStream::stopCapture() { co_await perform("stop"); }

void FakeStream::emit(platform::CaptureOutputType type, platform::CaptureSampleBufferRef buffer) const {
    std::lock_guard lock(mutex_);
    for (const auto& output : outputs_) {
        if (output.type == type) {
            // The task holds its own references to the receiver and the buffer, so both stay alive
            // until the queue has run it.
            output.queue->post([receiver = output.receiver, buffer, type] { receiver->receiveSample(buffer, type); });
        }
    }
}

platform::CaptureContentFilter FakeStream::filter() const {
    std::lock_guard lock(mutex_);
    return filter_;
}

// Pairs each type with the label of its queue, in the order added, so a test can check which queue
// serves which output.
std::vector<std::pair<platform::CaptureOutputType, std::string>> FakeStream::outputs() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<platform::CaptureOutputType, std::string>> result;
    for (const auto& output : outputs_) result.emplace_back(output.type, output.queue->label());
    return result;
}

std::shared_ptr<platform::CaptureStream> FakeStreamFactory::makeStream(
    platform::CaptureContentFilter filter, platform::CaptureStreamConfiguration configuration,
    std::shared_ptr<platform::CaptureStreamOutput> delegate) {
    // Copied out first, because configuration is moved into the stream below. script() takes
    // mutex_ itself, so it has to run before this function locks it.
    const std::string name = configuration.streamName;
    auto stream = std::make_shared<FakeStream>(name, std::move(filter), std::move(configuration), std::move(delegate),
                                               script(name), journal_);
    std::lock_guard lock(mutex_);
    // Does not keep the stream alive. A later stream of the same name takes over this place.
    streams_[name] = stream;
    return stream;
}

// Creates the script on first request, so a test can prepare it before the stream exists. Streams
// made under the same name share it.
std::shared_ptr<StreamScript> FakeStreamFactory::script(const std::string& streamName) {
    std::lock_guard lock(mutex_);
    auto& script = scripts_[streamName];
    if (!script) script = std::make_shared<StreamScript>();
    return script;
}

std::shared_ptr<FakeStream> FakeStreamFactory::stream(const std::string& streamName) const {
    std::lock_guard lock(mutex_);
    const auto found = streams_.find(streamName);
    // Null both for a name that was never made and for a stream that has since been destroyed.
    return found == streams_.end() ? nullptr : found->second.lock();
}

asio::awaitable<ShareableContent> FakeContentProvider::shareableContent() {
    std::shared_ptr<Hold> hold;
    {
        std::lock_guard lock(mutex_);
        // Taking the hold out makes it work for one read only. This happens before "content" is
        // journalled, so a hold set after that entry appears applies to the next read.
        hold = std::exchange(hold_, nullptr);
    }
    journal_->add("content");
    if (hold) {
        co_await hold->pass();
    }
    // Failure and content are read after the wait, so changes made while the read was held take
    // effect.
    std::lock_guard lock(mutex_);
    if (failure_) {
        throw platform::CaptureStreamError(*failure_);
    }
    co_return content_;
}

std::string FakeContentProvider::systemPersistentIdentifier(std::uint32_t displayID) {
    std::lock_guard lock(mutex_);
    const auto found = identifiers_.find(displayID);
    // Without a set identifier, display 7 gives "cgdisplay:7".
    return found == identifiers_.end() ? "cgdisplay:" + std::to_string(displayID) : found->second;
}

void FakeContentProvider::setContent(ShareableContent content) {
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
}

// An empty message clears the failure, so later reads succeed again.
void FakeContentProvider::setFailure(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
}

void FakeContentProvider::setIdentifier(std::uint32_t displayID, std::string identifier) {
    std::lock_guard lock(mutex_);
    identifiers_[displayID] = std::move(identifier);
}

std::shared_ptr<Hold> FakeContentProvider::holdNextRead() {
    std::lock_guard lock(mutex_);
    hold_ = std::make_shared<Hold>();
    return hold_;
}

// Destroying the registration ends the observation. It refers to the workspace directly and must
// not outlive it.
struct FakeWorkspace::Registration final : Observation {
    Registration(FakeWorkspace& workspace, std::uint64_t id) : workspace_(workspace), id_(id) {}
    ~Registration() override { workspace_.remove(id_); }
    FakeWorkspace& workspace_;
    std::uint64_t id_;
};

std::vector<TrackedApplication> FakeWorkspace::runningApplications() {
    std::lock_guard lock(mutex_);
    return running_;
}

std::unique_ptr<WorkspaceApplicationLifecycle::Observation> FakeWorkspace::observe(ApplicationFocusEventKind kind,
                                                                                   Observer observer) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    observers_[id] = {kind, std::move(observer)};
    return std::make_unique<Registration>(*this, id);
}

// Both kinds of observer draw ids from the same counter, so an id is in at most one map and the
// other erase does nothing.
void FakeWorkspace::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
    followingObservers_.erase(id);
}

bool FakeWorkspace::followsLaunches() {
    std::lock_guard lock(mutex_);
    return following_;
}

std::unique_ptr<WorkspaceApplicationLifecycle::Observation> FakeWorkspace::observeLaunchFollowing(FollowingObserver observer) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    followingObservers_[id] = std::move(observer);
    return std::make_unique<Registration>(*this, id);
}

void FakeWorkspace::setFollowsLaunches(bool following) {
    std::vector<FollowingObserver> observers;
    {
        std::lock_guard lock(mutex_);
        following_ = following;
        for (const auto& [id, observer] : followingObservers_) observers.push_back(observer);
    }
    // Called without the lock, because an observer may ask followsLaunches() or drop its
    // registration, and both take mutex_. One removed after the copy can still receive this call.
    // Observers are told even if the value did not change.
    for (const auto& observer : observers) observer();
}

// Only replaces the list. It posts no event, just as launch() and terminate() leave the list
// alone, so a test that needs both must do both.
void FakeWorkspace::setRunning(std::vector<TrackedApplication> applications) {
    std::lock_guard lock(mutex_);
    running_ = std::move(applications);
}

void FakeWorkspace::post(ApplicationFocusEventKind kind, const TrackedApplication& application) {
    std::vector<Observer> observers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : observers_) {
            if (entry.first == kind) observers.push_back(entry.second);
        }
    }
    const ApplicationFocusEvent event{kind, application, Date::now()};
    // Works on a copy outside the lock, for the same reason as in setFollowsLaunches().
    for (const auto& observer : observers) observer(event);
}

void FakeWorkspace::launch(const TrackedApplication& application) { post(ApplicationFocusEventKind::launched, application); }

void FakeWorkspace::terminate(const TrackedApplication& application) {
    post(ApplicationFocusEventKind::terminated, application);
}

std::size_t FakeWorkspace::observerCount() const {
    std::lock_guard lock(mutex_);
    return observers_.size() + followingObservers_.size();
}

TrackedApplication trackedApplication(std::optional<std::string> bundleIdentifier, std::string name, std::int32_t pid) {
    std::optional<std::string_view> bundle;
    // A view into the parameter, which lives until the function returns; it stays empty when there
    // is no identifier.
    if (bundleIdentifier) bundle = *bundleIdentifier;
    return TrackedApplication(ApplicationIdentity(bundle, name), name, pid, true, 1, false, false);
}

// Shared between the recorder and the handlers it gives out, so a handler can still record after
// the recorder is gone.
struct SampleRecorderState {
    mutable std::mutex mutex;
    std::vector<CapturedSample> samples;
    std::vector<std::string> messages;
    int droppedVideo = 0;
    std::size_t started = 0;
    std::optional<Completion<void>> gate;
};

SampleRecorder::SampleRecorder() : state_(std::make_shared<SampleRecorderState>()) {}

CapturedSampleHandler SampleRecorder::handler() {
    // The coroutine reaches state through the lambda's capture, so the handler object must stay
    // alive until the awaitable it returned has finished.
    return [state = state_](CapturedSample sample) -> asio::awaitable<void> {
        std::optional<Completion<void>> gate;
        {
            std::lock_guard lock(state->mutex);
            // Counted before the gate, while the sample is stored after it. With three samples
            // held, started() is 3 and sampleCount() is 0.
            ++state->started;
            gate = state->gate;
        }
        if (gate) {
            co_await gate->value();
        }
        std::lock_guard lock(state->mutex);
        state->samples.push_back(std::move(sample));
    };
}

CaptureSignalHandler SampleRecorder::droppedVideoHandler() {
    return [state = state_]() -> asio::awaitable<void> {
        std::lock_guard lock(state->mutex);
        ++state->droppedVideo;
        // Makes the lambda a coroutine; without it the body would be a plain function that returns
        // no awaitable.
        co_return;
    };
}

CaptureMessageHandler SampleRecorder::messageHandler(std::string name) {
    return [state = state_, name](std::string message) -> asio::awaitable<void> {
        std::lock_guard lock(state->mutex);
        state->messages.push_back(name + ": " + message);
        co_return;
    };
}

void SampleRecorder::hold() {
    std::lock_guard lock(state_->mutex);
    // Replaces a gate that is already set, and release() would then no longer reach those waiting
    // on the old one. Release before holding again.
    state_->gate.emplace();
}

void SampleRecorder::release() {
    std::optional<Completion<void>> gate;
    {
        std::lock_guard lock(state_->mutex);
        // Cleared under the lock so that later samples pass freely, then resolved outside it,
        // because the resumed handlers take the same mutex. Does nothing if no hold is set.
        gate = std::exchange(state_->gate, std::nullopt);
    }
    if (gate) gate->resolve();
}

std::vector<CapturedSample> SampleRecorder::samples() const {
    std::lock_guard lock(state_->mutex);
    return state_->samples;
}

std::size_t SampleRecorder::sampleCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->samples.size();
}

int SampleRecorder::droppedVideo() const {
    std::lock_guard lock(state_->mutex);
    return state_->droppedVideo;
}

std::vector<std::string> SampleRecorder::messages() const {
    std::lock_guard lock(state_->mutex);
    return state_->messages;
}

std::size_t SampleRecorder::started() const {
    std::lock_guard lock(state_->mutex);
    return state_->started;
}

// The duration carries the tag that identifies the sample: tag 7 is stored as 7/1000 and read back
// by tagOf().
platform::CaptureSampleBufferRef sampleAt(double seconds, std::int64_t tag) {
    auto buffer = std::make_shared<platform::CaptureSampleBuffer>();
    buffer->presentationTime = RationalTime::fromSeconds(seconds, HostClock::timescale);
    buffer->duration = RationalTime::make(tag, 1000);
    return buffer;
}

// Leaves the presentation time at its default, for samples that arrive without one.
platform::CaptureSampleBufferRef untimedSample(std::int64_t tag) {
    auto buffer = std::make_shared<platform::CaptureSampleBuffer>();
    buffer->duration = RationalTime::make(tag, 1000);
    return buffer;
}

std::int64_t tagOf(const CapturedSample& sample) { return sample.sampleBuffer->duration.value; }

}  // namespace zentavo::core::testing
