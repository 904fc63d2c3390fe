/*
 * Runs one shared io_context on several threads, which the destructor stops and joins.
 */
#include "Foundation/Concurrency/NamedThreadPool.h"

#include "Foundation/Concurrency/ThreadName.h"

namespace zentavo {

// The guard keeps run() from returning while nothing is queued, so idle threads stay available.
NamedThreadPool::NamedThreadPool(std::string name, std::size_t threadCount) : guard_(context_.get_executor()) {
    threads_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) {
        threads_.emplace_back([this, name] {
            nameCurrentThread(name);
            context_.run();
        });
    }
}

NamedThreadPool::~NamedThreadPool() {
    guard_.reset();
    context_.stop();
    for (auto& thread : threads_) thread.join();
}

}  // namespace zentavo
