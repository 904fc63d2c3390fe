/*
 * Runs a task's cancel handlers and passes its context from one executor to another. The cancelled
 * flag is set and the handler list changed under one mutex, so a handler is either stored in time
 * for cancel() to take it, or onCancel() sees the flag and runs it itself. A Registration refers
 * to the context weakly and removes its handler by id.
 */
#include "Foundation/Concurrency/TaskContext.h"

#include <algorithm>
#include <typeinfo>

namespace zentavo {

void TaskContext::cancel() {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> toRun;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_.exchange(true, std::memory_order_acq_rel)) {
            return;
        }
        // The swap empties the shared list, so the handlers run without the mutex and one that
        // resets a Registration can lock it again without deadlock.
        toRun.swap(handlers_);
    }
    for (auto& entry : toRun) {
        entry.second();
    }
}

TaskContext::Registration TaskContext::onCancel(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_.load(std::memory_order_acquire)) {
            const std::uint64_t id = nextId_++;
            handlers_.emplace_back(id, std::move(handler));
            return Registration(weak_from_this(), id);
        }
    }
    handler();
    return {};
}

void TaskContext::unregister(std::uint64_t id) noexcept {
    std::lock_guard lock(mutex_);
    std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
}

TaskContext::Registration& TaskContext::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        context_ = std::move(other.context_);
        // Id 0 marks an empty registration; nextId_ starts at 1, so no stored handler has it.
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void TaskContext::Registration::reset() noexcept {
    if (id_ != 0) {
        if (auto context = context_.lock()) {
            context->unregister(id_);
        }
        id_ = 0;
    }
    context_.reset();
}

std::shared_ptr<TaskContext> taskContextOf(const asio::any_io_executor& executor) {
    // target<T>() of this Asio version does not check the type itself.
    if (!executor || executor.target_type() != typeid(TaskExecutor)) {
        return nullptr;
    }
    return executor.target<TaskExecutor>()->context();
}

asio::any_io_executor withTaskContextOf(const asio::any_io_executor& current, asio::any_io_executor target) {
    if (auto context = taskContextOf(current)) {
        return TaskExecutor(std::move(target), std::move(context));
    }
    return target;
}

}  // namespace zentavo
