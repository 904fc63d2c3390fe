#include "Foundation/Concurrency/Blocking.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/ThreadName.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <thread>
#include <vector>

namespace zentavo {

namespace {

// The blocking work of the process is short and rare (connecting to the servers, stopping a
// capture, reading the window list, one download): a few threads keep it off the executors
// without a thread started for every call.
constexpr std::size_t threadCount = 4;

class BlockingPool {
public:
    BlockingPool() : guard_(context_.get_executor()) {
        threads_.reserve(threadCount);
        for (std::size_t i = 0; i < threadCount; ++i) {
            threads_.emplace_back([this] {
                nameCurrentThread("zentavo-block");
                context_.run();
            });
        }
    }
    // At exit: work already running finishes (it is bounded in time); queued work is dropped.
    ~BlockingPool() {
        guard_.reset();
        context_.stop();
        for (auto& thread : threads_) thread.join();
    }
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    [[nodiscard]] asio::io_context::executor_type executor() { return context_.get_executor(); }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
};

BlockingPool& blockingPool() {
    static BlockingPool pool;
    return pool;
}

}  // namespace

std::size_t blockingThreadCount() { return threadCount; }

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
