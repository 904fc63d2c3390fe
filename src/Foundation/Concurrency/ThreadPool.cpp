#include "Foundation/Concurrency/ThreadPool.h"

#include <asio/thread_pool.hpp>

#include <algorithm>
#include <thread>

namespace zentavo {

namespace {

std::size_t chosenThreadCount() {
    const std::size_t hardware = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(hardware, 4, 16);
}

asio::thread_pool& sharedPool() {
    static asio::thread_pool pool(chosenThreadCount());
    return pool;
}

}  // namespace

asio::any_io_executor sharedExecutor() {
    return sharedPool().get_executor();
}

std::size_t sharedThreadCount() {
    return chosenThreadCount();
}

}  // namespace zentavo
