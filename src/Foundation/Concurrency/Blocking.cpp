#include "Foundation/Concurrency/Blocking.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/Completion.h"

#include <thread>

namespace zentavo {

asio::awaitable<void> runBlockingVoid(std::function<void(std::stop_token)> work) {
    const auto context = co_await currentTaskContext();
    Completion<void> completion;
    // Shared with the thread, which may outlive this frame only until it resolves.
    auto source = std::make_shared<std::stop_source>();
    TaskContext::Registration registration;
    if (context) {
        registration = context->onCancel([source] { source->request_stop(); });
    }
    std::thread([work = std::move(work), token = source->get_token(), completion]() mutable {
        try {
            work(std::move(token));
            completion.resolve();
        } catch (...) {
            completion.fail(std::current_exception());
        }
    }).detach();
    co_await completion.value();
}

}  // namespace zentavo
