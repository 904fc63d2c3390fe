#include "Foundation/Concurrency/CallbackExecutor.h"
#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Concurrency/Task.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

using namespace zentavo;
using namespace std::chrono_literals;

namespace {

// Stands in for a GUI toolkit's event queue, drained by the test thread.
class HostQueue {
public:
    void post(std::function<void()> work) {
        // Notified under the lock: the queue may be destroyed as soon as its last item ran.
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
        ready_.notify_one();
    }
    // Runs queued items until `done` holds; false on the safety time-out.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            std::unique_lock lock(mutex_);
            // `done` may become true on another thread without a queued item, so the wait
            // is sliced to look at it again.
            if (!ready_.wait_for(lock, 10ms, [&] { return !items_.empty(); })) {
                if (std::chrono::steady_clock::now() > deadline) {
                    return false;
                }
                continue;
            }
            auto work = std::move(items_.front());
            items_.pop_front();
            lock.unlock();
            work();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> items_;
};

}  // namespace

TEST(CallbackExecutor, RunsTheMainActorOnTheHostsQueueIncludingTimers) {
    HostQueue host;
    MainActor::install(CallbackExecutor([&host](std::function<void()> work) { host.post(std::move(work)); }));
    const auto hostThread = std::this_thread::get_id();
    std::vector<bool> onHost;  // touched only on the main actor
    auto task = Task<int>::spawn(
        [&]() -> asio::awaitable<int> {
            auto first = [&] { onHost.push_back(std::this_thread::get_id() == hostThread); };
            co_await MainActor::shared().call(std::move(first));
            auto waited = [&]() -> asio::awaitable<void> {
                co_await sleep(5ms);
                onHost.push_back(std::this_thread::get_id() == hostThread);
            };
            co_await MainActor::shared().call(std::move(waited));
            co_return 7;
        },
        sharedExecutor());
    ASSERT_TRUE(host.runUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(onHost, (std::vector<bool>{true, true}));
    MainActor::uninstall();
}

// With a poster that runs work where it is handed over, a timer completes on the helper thread
// of the executor's context; its handler here drops the last copy of the executor there. Ending
// the context on its own helper thread would join that thread from itself and free the
// scheduler under its feet.
TEST(CallbackExecutor, LastCopyDroppedOnTheHelperThreadEndsTheExecutorElsewhere) {
    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::thread::id> handlerThread;
        std::optional<std::thread::id> posterEndedOn;
    };
    // Held only by the poster, so it ends with the executor's state.
    struct RecordsItsEnd {
        explicit RecordsItsEnd(std::shared_ptr<Seen> s) : seen(std::move(s)) {}
        ~RecordsItsEnd() {
            std::lock_guard lock(seen->mutex);
            seen->posterEndedOn = std::this_thread::get_id();
            seen->changed.notify_all();
        }
        std::shared_ptr<Seen> seen;
    };
    auto seen = std::make_shared<Seen>();
    auto record = std::make_shared<RecordsItsEnd>(seen);
    auto* timer = new asio::steady_timer(CallbackExecutor([record](std::function<void()> work) { work(); }));
    record.reset();
    timer->expires_after(1ms);
    timer->async_wait([seen, timer](const asio::error_code&) {
        {
            std::lock_guard lock(seen->mutex);
            seen->handlerThread = std::this_thread::get_id();
        }
        delete timer;
    });
    std::unique_lock lock(seen->mutex);
    ASSERT_TRUE(seen->changed.wait_for(lock, 30s, [&] { return seen->posterEndedOn.has_value(); }));
    ASSERT_TRUE(seen->handlerThread.has_value());
    EXPECT_NE(*seen->posterEndedOn, *seen->handlerThread);
}
