#pragma once

// Test doubles of the capture seams: a scripted stream factory whose streams can be held at or
// failed in any operation, a content provider, a workspace whose launches and terminations the
// test posts, and a consumer that records (and can hold) what the engine delivers.

#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Platform/Capture/CaptureStream.h"
#include "ZentavoCore/Capture/CaptureContentProviding.h"
#include "ZentavoCore/Capture/CaptureHandlers.h"
#include "ZentavoCore/Capture/WorkspaceApplicationLifecycle.h"

#include "Support/Await.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::core::testing {

using zentavo::testing::await;

// Waits (with a generous safety limit) until `condition` holds; false if it never did.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60));

// An ordered record of what the doubles were asked to do, shared between threads.
class Journal {
public:
    void add(std::string entry);
    [[nodiscard]] std::vector<std::string> entries() const;
    [[nodiscard]] bool contains(const std::string& entry) const;
    // Entries that start with `prefix`, in order.
    [[nodiscard]] std::vector<std::string> matching(const std::string& prefix) const;
    bool waitFor(const std::string& entry) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> entries_;
};

// A point where a double's operation waits until the test releases it.
class Hold {
public:
    asio::awaitable<void> pass() const { co_await released_.value(); }
    void release() const { released_.resolve(); }

private:
    Completion<void> released_;
};

// What a stream of one name does when asked: hold at, or fail in, any operation.
struct StreamScript {
    std::map<std::string, std::shared_ptr<Hold>> holds;    // "start", "update", "stop"
    std::map<std::string, std::string> failures;           // operation -> error message
    std::optional<platform::CaptureOutputType> refusedOutput;

    std::shared_ptr<Hold> holdAt(const std::string& operation);
};

class FakeStream final : public platform::CaptureStream {
public:
    FakeStream(std::string name, platform::CaptureContentFilter filter, platform::CaptureStreamConfiguration configuration,
               std::shared_ptr<platform::CaptureStreamOutput> delegate, std::shared_ptr<StreamScript> script,
               std::shared_ptr<Journal> journal);

    void addStreamOutput(std::shared_ptr<platform::CaptureStreamOutput> output, platform::CaptureOutputType type,
                         std::shared_ptr<const SerialQueue> queue) override;
    asio::awaitable<void> startCapture() override;
    asio::awaitable<void> updateContentFilter(platform::CaptureContentFilter filter) override;
    asio::awaitable<void> stopCapture() override;

    // Delivers a sample on the output's queue, as the platform would.
    void emit(platform::CaptureOutputType type, platform::CaptureSampleBufferRef buffer) const;
    void reportStop(const std::string& message) const { delegate_->didStopWithError(message); }

    [[nodiscard]] platform::CaptureContentFilter filter() const;
    [[nodiscard]] const std::shared_ptr<platform::CaptureStreamOutput>& delegate() const { return delegate_; }
    [[nodiscard]] const platform::CaptureStreamConfiguration& configuration() const { return configuration_; }
    // Output types with their queue labels, in the order they were added.
    [[nodiscard]] std::vector<std::pair<platform::CaptureOutputType, std::string>> outputs() const;

private:
    asio::awaitable<void> perform(const std::string& operation);

    const std::string name_;
    mutable std::mutex mutex_;
    platform::CaptureContentFilter filter_;
    const platform::CaptureStreamConfiguration configuration_;
    const std::shared_ptr<platform::CaptureStreamOutput> delegate_;
    struct Output {
        platform::CaptureOutputType type;
        std::shared_ptr<platform::CaptureStreamOutput> receiver;
        std::shared_ptr<const SerialQueue> queue;
    };
    std::vector<Output> outputs_;
    const std::shared_ptr<StreamScript> script_;
    const std::shared_ptr<Journal> journal_;
};

class FakeStreamFactory final : public platform::CaptureStreamFactory {
public:
    explicit FakeStreamFactory(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    std::shared_ptr<platform::CaptureStream> makeStream(platform::CaptureContentFilter filter,
                                                        platform::CaptureStreamConfiguration configuration,
                                                        std::shared_ptr<platform::CaptureStreamOutput> delegate) override;

    // The script for streams of this name, made on first use.
    std::shared_ptr<StreamScript> script(const std::string& streamName);
    // The latest stream of that name while anyone still holds it. The factory keeps no stream
    // alive, so a test sees whether the engine let go of everything it built.
    [[nodiscard]] std::shared_ptr<FakeStream> stream(const std::string& streamName) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<StreamScript>> scripts_;
    std::map<std::string, std::weak_ptr<FakeStream>> streams_;
    const std::shared_ptr<Journal> journal_;
};

class FakeContentProvider final : public CaptureContentProviding {
public:
    explicit FakeContentProvider(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    asio::awaitable<ShareableContent> shareableContent() override;
    std::string systemPersistentIdentifier(std::uint32_t displayID) override;

    void setContent(ShareableContent content);
    void setFailure(std::optional<std::string> message);
    void setIdentifier(std::uint32_t displayID, std::string identifier);
    std::shared_ptr<Hold> holdNextRead();

private:
    mutable std::mutex mutex_;
    ShareableContent content_;
    std::optional<std::string> failure_;
    std::map<std::uint32_t, std::string> identifiers_;
    std::shared_ptr<Hold> hold_;
    const std::shared_ptr<Journal> journal_;
};

class FakeWorkspace final : public WorkspaceApplicationLifecycle {
public:
    std::vector<TrackedApplication> runningApplications() override;
    std::unique_ptr<Observation> observe(ApplicationFocusEventKind kind, Observer observer) override;
    bool followsLaunches() override;
    std::unique_ptr<Observation> observeLaunchFollowing(FollowingObserver observer) override;

    void setRunning(std::vector<TrackedApplication> applications);
    // The launch feed is lost (false) or back (true); the following observers are told.
    void setFollowsLaunches(bool following);
    void launch(const TrackedApplication& application);
    void terminate(const TrackedApplication& application);
    // Observers of launches, terminations and the feed.
    [[nodiscard]] std::size_t observerCount() const;

private:
    void post(ApplicationFocusEventKind kind, const TrackedApplication& application);
    void remove(std::uint64_t id);

    struct Registration;
    mutable std::mutex mutex_;
    std::vector<TrackedApplication> running_;
    std::map<std::uint64_t, std::pair<ApplicationFocusEventKind, Observer>> observers_;
    std::map<std::uint64_t, FollowingObserver> followingObservers_;
    bool following_ = true;
    std::uint64_t nextId_ = 1;
};

// A running application as the workspace reports it.
TrackedApplication trackedApplication(std::optional<std::string> bundleIdentifier, std::string name, std::int32_t pid);

struct SampleRecorderState;

// Records what a consumer receives; while held, each handling waits until released.
class SampleRecorder {
public:
    [[nodiscard]] CapturedSampleHandler handler();
    [[nodiscard]] CaptureSignalHandler droppedVideoHandler();
    [[nodiscard]] CaptureMessageHandler messageHandler(std::string name);

    void hold();
    void release();

    [[nodiscard]] std::vector<CapturedSample> samples() const;
    [[nodiscard]] std::size_t sampleCount() const;
    [[nodiscard]] int droppedVideo() const;
    [[nodiscard]] std::vector<std::string> messages() const;  // "<name>: <message>"
    // Handlings that have begun (also those waiting while held).
    [[nodiscard]] std::size_t started() const;

private:
    std::shared_ptr<SampleRecorderState> state_;

public:
    SampleRecorder();
};

// A buffer presented at `seconds` on the host clock, holding a tag in its duration's value.
platform::CaptureSampleBufferRef sampleAt(double seconds, std::int64_t tag = 0);
// A buffer without a presentation time.
platform::CaptureSampleBufferRef untimedSample(std::int64_t tag = 0);
std::int64_t tagOf(const CapturedSample& sample);

}  // namespace zentavo::core::testing
