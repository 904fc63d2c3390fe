#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace zentavo {

// A fixed number of threads that run what is posted to its executor, each named `name`, so a
// profile or a debugger tells them from the capture, encoder and sound server threads. On
// destruction work already running finishes and queued work is dropped.
class NamedThreadPool {
public:
    NamedThreadPool(std::string name, std::size_t threadCount);
    ~NamedThreadPool();
    NamedThreadPool(const NamedThreadPool&) = delete;
    NamedThreadPool& operator=(const NamedThreadPool&) = delete;

    [[nodiscard]] asio::io_context::executor_type executor() { return context_.get_executor(); }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
};

}  // namespace zentavo
