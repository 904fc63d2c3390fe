#include "Foundation/Concurrency/Blocking.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/NamedThreadPool.h"

#include <asio/post.hpp>

namespace zentavo {

namespace {

// The blocking work of the process is short and rare (connecting to the servers, stopping a
// capture, reading the window list, one download): a few threads keep it off the executors
// without a thread started for every call.
constexpr std::size_t blockingPoolThreadCount = 4;

NamedThreadPool& blockingPool() {
    static NamedThreadPool pool("zentavo-block", blockingPoolThreadCount);
    return pool;
}

}  // namespace

std::size_t blockingThreadCount() { return blockingPoolThreadCount; }

asio::any_io_executor blockingExecutor() { return blockingPool().executor(); }

asio::awaitable<void> runBlockingVoid(std::function<void(std::stop_token)> work) {
    const auto context = co_await currentTaskContext();
    Completion<void> completion;
    // Shared with the worker, which may outlive this frame only until it resolves.
    auto source = std::make_shared<std::stop_source>();
    TaskContext::Registration registration;
    if (context) {
        registration = context->onCancel([source] { source->request_stop(); });
    }
    asio::post(blockingPool().executor(), [work = std::move(work), token = source->get_token(), completion]() mutable {
        try {
            work(std::move(token));
            completion.resolve();
        } catch (...) {
            completion.fail(std::current_exception());
        }
    });
    co_await completion.value();
}

}  // namespace zentavo
